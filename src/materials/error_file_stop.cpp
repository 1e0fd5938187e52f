#include "materials/error_file_stop.h"

#include "report/report.h"

namespace radide {

void begin_error_file_stop() { report_error_enter(); }

}  // namespace radide
