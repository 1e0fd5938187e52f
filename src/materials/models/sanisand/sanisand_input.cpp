// Input checks of the controls of the modular SANISAND models (run once per material after the
// deck is read).
#include <string>

#include "materials/models/sanisand/sanisand.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide::sanisand {

// Models without traits are passed over, so this can be called for any mechanical keyword.
void check_controls(std::string_view keyword, std::span<const double> values, std::span<const std::string> names,
                    std::string_view material_name) {
  const traits* t = traits_of(keyword);
  if (t == nullptr) return;
  const std::string where = "material " + std::string(material_name) + " (*MECHANICAL=" + std::string(keyword) + ")";
  const int start = control_block_start(*t, names);
  // The start index must be known good before the controls are read, since the collection uses it
  // as its position in the values.
  if (start < 0) report_error("The optional mechanical parameters of " + where + " do not contain TOL_YIELD.");
  controls_rec c;
  controls_collect_properties(*t, c, values, start);
  if (c.update_alpha < 1 || c.update_alpha > 3) {
    write_unknown_update_alpha(*t, c.update_alpha);
    report_error("The optional mechanical parameter UPDATE_ALPHA of " + where + " is " +
                 integer4_to_string(c.update_alpha) + ". Valid are 1, 2 and 3.");
  }
  // The negated comparison also rejects NaN. The explicit sub-stepping divides the strain norm by
  // MINIMUM_DH to get its step count, so zero would leave no finite count.
  if (!(c.minimum_dh > 0.0))
    report_error("The optional mechanical parameter MINIMUM_DH of " + where + " is " +
                 real8_to_string(c.minimum_dh) + ". It has to be positive.");
}

}  // namespace radide::sanisand
