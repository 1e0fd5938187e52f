#include "database/settings.h"

namespace radide {

settings_obj settings;
channel chan;

}  // namespace radide
