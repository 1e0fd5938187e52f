/*
 * Turns the working state of a failed integration into one text and writes it to the error file of
 * the element. The text is built completely in memory by a small line collector, and the error
 * lock is taken just for the file access, so formatting does not hold up other threads. Tensors
 * are flattened with the first index fastest, which fixes the reading order of the printed
 * numbers.
 */
#include "materials/models/avhp/avhp_report.h"

#include <cstdio>
#include <string>

#include "materials/material_error_file.h"
#include "report/report.h"
#include "tools/fformat.h"

namespace radide::avhp {

namespace {

struct lines {
  std::string s;
  void text(const std::string& t) { s += " " + t + "\n"; }
  // Values in a repeated edit descriptor, `per_line` values per line.
  template <class F>
  void values(const double* v, int n, int per_line, F field) {
    // Starts a new line after per_line values and lets the last line be shorter: 4 stress
    // components at 3 per line give lines of 3 and 1.
    for (int i = 0; i < n; i += per_line) {
      for (int j = i; j < i + per_line && j < n; ++j) s += field(v[j]);
      s += "\n";
    }
  }
  void es(const double* v, int n, int per_line) {
    values(v, n, per_line, [](double x) { return ff::ES(x, 13, 4, 3); });
  }
  void tensor(const mat33& a) {
    double v[9];
    // The first index runs fastest, so a printed row holds a[0][j], a[1][j], a[2][j]. This matters
    // for a tensor that is not symmetric.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) v[i + 3 * j] = a[i][j];
    es(v, 9, 3);
  }
  void tensor(const mat3333& a, int per_line) {
    double v[81];
    // Position i + 3j + 9k + 27l: at 6 values per line the 81 values fill 13 full lines and one of
    // 3.
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) v[i + 3 * j + 9 * k + 27 * l] = a[i][j][k][l];
    es(v, 81, per_line);
  }
};

std::string free_list(std::initializer_list<double> v) {
  std::string s;
  for (double x : v) s += " " + ff::list(x);
  return s;
}

}  // namespace

void write_report(const report_data& w) {
  const call_args& a = *w.args;
  // The Newton system holds ntens equations for the stress and ntens for Omega, so N is 8 for 4
  // components and 12 for 6.
  const int ntens = a.ntens, N = 2 * ntens;
  const state& sv = w.sv;
  const derivatives& der = w.der;
  lines t;
  t.text(std::string(w.msg.text, 80));
  t.text("kstep,noel,npt,kinc,isubi,iiter=" + ff::list(a.kstep) + " " + ff::list(a.noel) + " " + ff::list(a.npt) + " " +
         ff::list(a.kinc) + " " + ff::list(w.isubi) + " " + ff::list(w.iiter));
  const voigt6& d = *w.dstran;
  t.text("dstran=" + free_list({d[0], d[1], d[2], d[3]}) + " dt=" + ff::list(a.dtime) + " ntens=" + ff::list(ntens));
  t.text("depsb=");
  {
    std::string s;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) s += " " + ff::list(w.depsb[i][j]);
    t.text(s);
  }
  t.text("dtsubi= " + ff::list(w.dtsubi));
  t.text("stress=");
  t.es(w.stress->data(), ntens, 3);
  t.text("T=");
  t.tensor(w.T);
  t.text("Omega=");
  t.tensor(sv.Omega);
  t.text("mb=");
  t.tensor(sv.mb);
  const material_constants& m = w.mat;
  t.text("materials (mat%): " + free_list({m.epor0, m.Cc, m.Cs, m.Iv, m.Dr, m.phic, m.C1, m.C2, m.C3, m.Kwater}));
  t.text("state variables (sv%): epor,pBp,OCR,uwater,AA");
  const double s1[] = {sv.epor, sv.pBp, sv.OCR, sv.uwater, sv.AA};
  t.es(s1, 5, 3);
  t.text("--------------- (sv%): Mcur, cos3theta");
  const double s2[] = {sv.Mcur, sv.cos3theta};
  t.es(s2, 2, 3);
  t.text("LL=");
  // Prints the block that links normal strains to normal stresses; the shear terms of LL are left
  // out.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.s += ff::F(sv.LL[i][i][j][j], 15, 5);
    t.s += "\n";
  }
  t.text("ddsdde");
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) t.s += ff::F((*w.ddsdde)[i][j], 15, 5);
    t.s += "\n";
  }
  t.text("dtime" + ff::list(a.dtime));
  t.text("rT=");
  t.tensor(sv.rT);
  t.text("rO=");
  t.tensor(sv.rO);
  t.text("cT=");
  t.tensor(sv.cT);
  t.text("cO=");
  t.tensor(sv.cO);
  t.text("drTdT=");
  t.tensor(der.drTdT, 6);
  t.text("drTdO=");
  t.tensor(der.drTdO, 3);
  t.text("drOdT=");
  t.tensor(der.drOdT, 6);
  t.text("drOdO=");
  t.tensor(der.drOdO, 6);
  t.text("drOdO(3,3,3,3)=");
  t.s += ff::ES(der.drOdO[2][2][2][2], 13, 4, 3) + "\n";
  t.text("amatrix(12,12)=");
  // The last diagonal entry of the system in use, which is row and column 12 for 6 stress
  // components and 8 for 4.
  t.s += ff::ES(w.amatrix[N - 1][N - 1], 13, 4, 3) + "\n";
  t.text("amatrix");
  for (int i = 0; i < N; ++i) t.es(w.amatrix[i].data(), N, 12);
  t.text("rhs");
  t.es(w.rhs.data(), N, 12);
  t.text("statev");
  const int nstatv = static_cast<int>(w.statev.size());
  // Integer division counts full groups of ten: 40 state variables give four lines, labelled 1-10
  // to 31-40.
  for (int k = 1; k <= nstatv / 10; ++k) {
    t.s += ff::I(10 * k - 9, 3) + "-" + ff::I(10 * k, 3) + ": ";
    for (int i = 10 * k - 9; i <= 10 * k; ++i) t.s += ff::G(w.statev[static_cast<std::size_t>(i - 1)], 12, 4);
    t.s += "\n";
  }
  t.text(std::string(50, '-'));

  // Under the error stop's lock: one writer at a time, and no stop of the run halfway through.
  report_error_enter();
  // If the file cannot be opened the text is dropped without a further error, and the lock is
  // still released below.
  if (std::FILE* f = std::fopen(material_error_file_name(a.noel).c_str(), "w")) {
    std::fwrite(t.s.data(), 1, t.s.size(), f);
    std::fclose(f);
  }
  report_error_leave();
}

}  // namespace radide::avhp
