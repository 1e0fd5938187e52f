#include "database/settings.h"

namespace radide {

settings_obj settings;

}  // namespace radide
