// GDAL's own error and warning messages, turned into tracing events.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel_parsers::gdal_based {

// GDAL's error classes (CPLErr); values outside 0..4 are read as None.
enum class GdalErrorClass : std::uint8_t {
  None = 0,
  Debug = 1,
  Warning = 2,
  Failure = 3,
  Fatal = 4
};

GdalErrorClass gdal_error_class(int value);
// "None", "Debug", "Warning", "Failure", "Fatal".
std::string_view name_of(GdalErrorClass error_class);

// Registers log_gdal_error as GDAL's process-wide error handler. Safe to call from any thread and
// any number of times: the registration happens once, so a handler installed for one reader is
// never swapped out while another reader's thread is inside GDAL.
void set_gdal_error_handler();

// Emits the information-level event "Gdal error" with the fields tpe, a and msg. Only logs:
// whether a GDAL call failed is decided by that call's return value.
void log_gdal_error(GdalErrorClass error_class, std::int32_t number, std::string_view message);

}  // namespace kel_parsers::gdal_based
