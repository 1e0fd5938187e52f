// A user boundary-condition library for the tests: U3 = -0.001 * node label * time (the
// velocity its rate, acceleration 0); every other degree of freedom keeps its value.
extern "C" void user_boundary_conditions(const char* dof, const int* node, const int* kstep, const double* time,
                                         const double* coords, double* values) {
  (void)kstep;
  (void)coords;
  if (dof[0] == 'U' && dof[1] == '3' && dof[3] == '\0') {
    values[0] = -0.001 * *node * *time;
    values[1] = -0.001 * *node;
    values[2] = 0.0;
  }
}
