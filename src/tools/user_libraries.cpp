#include "tools/user_libraries.h"

namespace radide::user_ {

user_obj user;

}  // namespace radide::user_
