/*
 * Runs one record through its life: initialize loads the state and the curve settings, erase
 * clears the state but keeps the settings, and a copy owns its own parameters and strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "materials/saturation.h"

using namespace radide;

TEST(SaturationRecord, InitializeEraseAndDeepCopies) {
  hydraulic_ty h;
  h.curve = "VAN-GENUCHTEN   ";
  h.jacobian = "SMOOTHED";
  h.nprops = 3;
  h.props = {1.0, 2.0, 3.0};
  h.s_res = 0.2;

  saturation_ty s;
  s.initialize(1.0, h);
  EXPECT_EQ(s.Se, 1.0);
  EXPECT_EQ(s.Se0, 1.0);
  EXPECT_DOUBLE_EQ(s.Sw, 1.0);
  EXPECT_DOUBLE_EQ(s.Sw0, 1.0);
  EXPECT_EQ(s.dSe_ds + s.dSw_ds + s.dSe_de + s.dSw_de + s.dSe + s.dSw, 0.0);
  EXPECT_EQ(s.model, "VAN-GENUCHTEN");
  EXPECT_EQ(s.nparams, 3);

  s.dSe_ds = 4.0;
  s.Se_aux = 5.0;
  // The residual 0.2 leaves 0.8 to scale, so Se = 0.5 gives Sw = 0.2 + 0.5 * 0.8 = 0.6; the
  // derivative and auxiliary value set just above must not survive a second initialize.
  s.initialize(0.5, h);
  EXPECT_DOUBLE_EQ(s.Sw, 0.6);
  EXPECT_DOUBLE_EQ(s.Sw0, 0.6);
  EXPECT_EQ(s.dSe_ds, 0.0);
  EXPECT_EQ(s.Se_aux, 0.0);

  s.dSw_de = 7.0;
  s.erase();
  EXPECT_EQ(s.Se + s.Se0 + s.dSe + s.Sw + s.Sw0 + s.dSw + s.dSe_ds + s.dSw_ds + s.dSe_de + s.dSw_de + s.Se_aux +
                s.Sw_aux,
            0.0);
  EXPECT_EQ(s.Sres, 0.2);
  EXPECT_EQ(s.nparams, 3);
  EXPECT_EQ(s.parameters, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(s.model, "VAN-GENUCHTEN");
  EXPECT_EQ(s.jacobian, "SMOOTHED");

  saturation_ty copy = s;
  copy.parameters[0] = -1.0;
  copy.model = "OTHER";
  EXPECT_EQ(s.parameters[0], 1.0);
  EXPECT_EQ(s.model, "VAN-GENUCHTEN");
}
