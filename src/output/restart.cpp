#include "output/restart.h"

namespace radide {

restart_obj restart;

}  // namespace radide
