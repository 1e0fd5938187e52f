// Soil-water retention curves: the effective saturation Se of a point as a function of the
// capillary pressure pc (suction: pore-air minus pore-water pressure, positive when the water is
// in tension) and, for the hysteretic curve, of the void ratio. The curves are selected by the
// name in the point's retention record: "VANGENUCHTEN", "BROOKS_COREY", "EXPONENTIAL",
// "FREDLUND-XING" and "KARLSRUHE-MODEL". The record's Jacobian option chooses how dSe/dpc is
// formed: "ANALYTICAL" (the curve's derivative at pc), "TIME-STEP-CENTERED" (the mean of the
// derivatives at both ends of the increment), "SMOOTHED" (the mean over ten points of the
// increment) or "CHORD-SLOPE" (the secant of the increment when |dpc| > 1).
#pragma once
#include <span>

namespace radide {

struct saturation_ty;

// Updates the retention record for the capillary pressure pc at the end of the increment, its
// increment dpc, the void ratio e and its increment de (e, de only used by KARLSRUHE-MODEL):
// moves Se, Sw into Se0, Sw0, evaluates the curve, caps Se at 1, sets Sw = Sres + (1 - Sres) Se,
// the increments and the derivatives by suction and by void ratio. A saturated point (Se0 = 1)
// without a change of pc and e keeps Se = 1 and zero derivatives. An unknown curve name leaves Se
// unchanged. NaN results are reported on standard output (noel, npt: element label and point)
// and kept. Call it once per evaluation; a caller that evaluates an increment again restores Se
// and Sw first when Se0 is to mean the start of the increment.
void soil_water_retention_curve(saturation_ty& self, int noel, int npt, int kstep, int kinc, double pc, double dpc,
                                double e, double de);

// The Fredlund-Xing curve with the parameters (psi_r, a, n, m, N): Se at pc and its derivative,
// averaged over N points of the increment when N >= 2 (N truncated to an integer). No saturated
// cut-off (Se may exceed 1 only through round-off; the caller caps it).
void swrc_fredlund_xing(int nparams, std::span<const double> parameters, double pc, double dpc, double& Se,
                        double& dSe_ds);

}  // namespace radide
