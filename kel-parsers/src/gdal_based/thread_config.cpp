// Thread-local GDAL configuration options.
#include "kel_parsers/gdal_based/thread_config.hpp"

#include <cpl_conv.h>

namespace kel_parsers::gdal_based {

ThreadConfigOption::ThreadConfigOption(const char* key, const char* value) : key_(key) {
  if (const char* previous = CPLGetThreadLocalConfigOption(key, nullptr)) previous_ = previous;
  CPLSetThreadLocalConfigOption(key, value);
}

ThreadConfigOption::~ThreadConfigOption() {
  // A null value unsets the option again where the thread had none before. Objects for one key
  // must end in reverse order, or an older value comes back.
  CPLSetThreadLocalConfigOption(key_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

}  // namespace kel_parsers::gdal_based
