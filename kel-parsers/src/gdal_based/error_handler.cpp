// One process-wide GDAL error handler that forwards every message to tracing.
#include "kel_parsers/gdal_based/error_handler.hpp"

#include <cpl_error.h>

#include <bit>
#include <mutex>
#include <string>
#include <type_traits>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {

void CPL_STDCALL forward_gdal_error(CPLErr error_class, CPLErrorNum number, const char* message) {
  // GDAL calls this on the thread of the failing call; nothing here may throw back into C code.
  try {
    // GDAL may pass a class outside the enum's values: copy the bits, never load it as CPLErr.
    log_gdal_error(
        gdal_error_class(std::bit_cast<std::underlying_type_t<CPLErr>>(error_class)), number,
        message == nullptr ? std::string() : confinement::with_real_paths(utf8_lossy(message)));
  } catch (...) {
  }
}
}  // namespace

GdalErrorClass gdal_error_class(int value) {
  return value >= 0 && value <= 4 ? static_cast<GdalErrorClass>(value) : GdalErrorClass::None;
}

std::string_view name_of(GdalErrorClass error_class) {
  switch (error_class) {
    case GdalErrorClass::Debug:
      return "Debug";
    case GdalErrorClass::Warning:
      return "Warning";
    case GdalErrorClass::Failure:
      return "Failure";
    case GdalErrorClass::Fatal:
      return "Fatal";
    case GdalErrorClass::None:
      break;
  }
  return "None";
}

void set_gdal_error_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] { CPLSetErrorHandlerEx(forward_gdal_error, nullptr); });
}

void log_gdal_error(GdalErrorClass error_class, std::int32_t number, std::string_view message) {
  kel_helper::tracing::event(kel_helper::tracing::Level::info, reader_trace_target,
                             "Gdal error tpe={} a={} msg={}", name_of(error_class), number,
                             message);
}

}  // namespace kel_parsers::gdal_based
