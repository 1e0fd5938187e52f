#include "materials/error_file_stop.h"

#include <mutex>

namespace radide {

namespace {

std::mutex error_file_mutex;

}  // namespace

void begin_error_file_stop() { error_file_mutex.lock(); }

}  // namespace radide
