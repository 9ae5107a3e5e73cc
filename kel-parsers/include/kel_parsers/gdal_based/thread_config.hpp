// A GDAL configuration option set for the calling thread only, for as long as its owner lives.
#pragma once

#include <optional>
#include <string>

namespace kel_parsers::gdal_based {

// Other threads, and this thread after the owner ends, see the option as before: the reader
// that needs a different setting does not change GDAL's behaviour for anyone else.
class ThreadConfigOption {
 public:
  ThreadConfigOption(const char* key, const char* value);
  ~ThreadConfigOption();
  ThreadConfigOption(const ThreadConfigOption&) = delete;
  ThreadConfigOption& operator=(const ThreadConfigOption&) = delete;

 private:
  std::string key_;
  std::optional<std::string> previous_;
};

}  // namespace kel_parsers::gdal_based
