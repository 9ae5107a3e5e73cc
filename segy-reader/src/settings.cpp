// SegySettings: limits, filters and the JSON and debug texts.
#include "segy/settings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "segy/debug_float.hpp"

namespace segy {
namespace {

using Json = nlohmann::ordered_json;

// Limits how much is read, filters traces by line number, checks the settings and prints them in
// two forms. validate reports the first broken rule and is called by no other method here, so
// max_traces and in_line_ranges also answer for settings that were not checked. to_json and
// debug_text go through the same fields in the same order, each with its own helpers: an empty
// optional becomes null in one and None in the other. A new setting has to be added to both by
// hand.
constexpr std::size_t kLastFieldStart = kTraceHeaderSize - 4;
// Inclusive upper bound of override_dim_z: 65535 passes and 65536 is refused.
constexpr std::int32_t kMaxSamplesPerTrace = 65535;

// The converter runs only when there is a value. Both branches are spelled as Json because the
// conditional needs one common type.
template <class T, class F>
Json optional_json(const std::optional<T>& value, F&& convert) {
  return value ? Json(convert(*value)) : Json(nullptr);
}

// Enums are written by name rather than by number.
template <class E>
Json optional_name(const std::optional<E>& value) {
  return optional_json(value, [](E e) { return std::string(name(e)); });
}

// For values that the JSON library converts itself; a range of 100 to 200 becomes the array
// [100,200].
template <class T>
Json optional_plain(const std::optional<T>& value) {
  return optional_json(value, [](const T& v) { return v; });
}

// A plain function wins over a template on an equal match, so a bool comes here and not to the
// overload for integers.
std::string debug_value(bool value) {
  return value ? "true" : "false";
}
std::string debug_value(double value) {
  return segy::debug_double(value);
}
template <class E>
requires std::is_enum_v<E> std::string debug_value(E value) {
  return std::string(name(value));
}
template <class I>
requires std::is_integral_v<I> std::string debug_value(I value) {
  return fmt::format("{}", value);
}
// Calls the overload of the element type, so {100, 200} gives "[100, 200]".
template <class T, std::size_t N>
std::string debug_value(const std::array<T, N>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < N; ++i) text += (i ? ", " : "") + debug_value(values[i]);
  return text + "]";
}
// Has to stay below the other overloads: built-in and std types do not bring this namespace into
// the lookup, so only overloads declared above are found for them. An optional range gives
// "Some([100, 200])".
template <class T>
std::string debug_value(const std::optional<T>& value) {
  return value ? "Some(" + debug_value(*value) + ")" : "None";
}

}  // namespace

std::uint64_t SegySettings::max_traces() const {
  // One dimension alone sets no limit; both are needed for a product.
  if (!override_dim_x_ || !override_dim_y_) return std::numeric_limits<std::uint64_t>::max();
  // One factor is widened before the multiplication, so 100000 × 100000 gives 10000000000 instead
  // of overflowing 32 bits.
  const std::int64_t product = static_cast<std::int64_t>(*override_dim_x_) * *override_dim_y_;
  // Settings that passed validation give a positive product; anything else reads nothing.
  return product > 0 ? static_cast<std::uint64_t>(product) : 0;
}

// Both ends of a range belong to it, and a missing range admits any number. With inlines 10 to 20
// and no crossline range, inline 20 passes and inline 21 does not, whatever the crossline.
bool SegySettings::in_line_ranges(std::int32_t inline_no, std::int32_t crossline_no) const {
  const auto within = [](const std::optional<MinMax>& range, std::int32_t value) {
    return !range || ((*range)[0] <= value && value <= (*range)[1]);
  };
  return within(inline_min_max_, inline_no) && within(crossline_min_max_, crossline_no);
}

// Stops at the first broken rule, so a caller who mends one setting may next hear about another.
std::expected<void, SegyError> SegySettings::validate() const {
  const auto fail = [](std::string msg) {
    return std::unexpected(SegyError(errors::SEGYSettingsError{std::move(msg)}));
  };
  const std::pair<const char*, std::size_t> positions[] = {
      {"inline_no_bidx", inline_no_bidx_},
      {"crossline_no_bidx", crossline_no_bidx_},
      {"x_ensemble_bidx", x_ensemble_bidx_},
      {"y_ensemble_bidx", y_ensemble_bidx_},
  };
  for (const auto& [field, position] : positions) {
    // Positions count from 0. With a 240-byte header the limit is 236: such a field takes bytes
    // 236 to 239, and one byte later it would reach past the header.
    if (position > kLastFieldStart) {
      return fail(fmt::format(
          "{} is {}, but a 4-byte field of the 240-byte trace header must start at byte {} or "
          "earlier",
          field, position, kLastFieldStart));
    }
  }
  // A loop that advances by 0, as decode_many would with such a step, never ends.
  if (step_by_ < 1) return fail("step_by must be at least 1");
  if (override_dim_x_ && *override_dim_x_ < 1) {
    return fail(fmt::format("override_dim_x must be positive, but is {}", *override_dim_x_));
  }
  if (override_dim_y_ && *override_dim_y_ < 1) {
    return fail(fmt::format("override_dim_y must be positive, but is {}", *override_dim_y_));
  }
  // Unlike the x and y dimensions, this one may be 0.
  if (override_dim_z_ && (*override_dim_z_ < 0 || *override_dim_z_ > kMaxSamplesPerTrace)) {
    return fail(fmt::format("override_dim_z must lie between 0 and {}, but is {}",
                            kMaxSamplesPerTrace, *override_dim_z_));
  }
  return {};
}

// Exceptions of the JSON library do not leave this method; they become a SerdeError that carries
// their text.
SegyResult<std::string> SegySettings::to_json() const {
  try {
    Json json;
    // An ordered_json keeps keys in the order of insertion, so the order of these statements is
    // the order in the text.
    json["order_trace_by"] = std::string(name(order_trace_by_));
    json["override_to_le"] = optional_plain(override_to_le_);
    json["override_trace_format"] = optional_name(override_trace_format_);
    json["override_coordinate_format"] = optional_name(override_coordinate_format_);
    json["override_trace_id_code"] = optional_name(override_trace_id_code_);
    json["override_trace_depth_units"] = optional_name(override_trace_depth_units_);
    json["override_coordinate_units"] = optional_name(override_coordinate_units_);
    json["override_coordinate_scaling"] = optional_plain(override_coordinate_scaling_);
    json["inline_no_bidx"] = inline_no_bidx_;
    json["crossline_no_bidx"] = crossline_no_bidx_;
    json["x_ensemble_bidx"] = x_ensemble_bidx_;
    json["y_ensemble_bidx"] = y_ensemble_bidx_;
    json["step_by"] = step_by_;
    json["inline_min_max"] = optional_plain(inline_min_max_);
    json["crossline_min_max"] = optional_plain(crossline_min_max_);
    json["origin"] = optional_plain(origin_);
    json["override_dim_x"] = optional_plain(override_dim_x_);
    json["override_dim_y"] = optional_plain(override_dim_y_);
    json["override_dim_z"] = optional_plain(override_dim_z_);
    json["override_u"] = optional_plain(override_u_);
    json["override_v"] = optional_plain(override_v_);
    // JSON has no notation for NaN or infinity, so a non-finite interval is written as null, just
    // like a missing one. The presence test comes first because the value may only be read when
    // there is one.
    json["override_sample_interval"] =
        override_sample_interval_ && std::isfinite(*override_sample_interval_)
            ? Json(*override_sample_interval_)
            : Json(nullptr);
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(SegyError(errors::SerdeError{e.what()}));
  }
}

// Arguments match the placeholders by position alone. Each is already a string, so two swapped
// ones would still compile and show up under the wrong names. Doubled braces print as single ones.
std::string SegySettings::debug_text() const {
  return fmt::format(
      "SegySettings {{ order_trace_by: {}, override_to_le: {}, override_trace_format: {}, "
      "override_coordinate_format: {}, override_trace_id_code: {}, override_trace_depth_units: "
      "{}, override_coordinate_units: {}, override_coordinate_scaling: {}, inline_no_bidx: {}, "
      "crossline_no_bidx: {}, x_ensemble_bidx: {}, y_ensemble_bidx: {}, step_by: {}, "
      "inline_min_max: {}, crossline_min_max: {}, origin: {}, override_dim_x: {}, "
      "override_dim_y: {}, override_dim_z: {}, override_u: {}, override_v: {}, "
      "override_sample_interval: {} }}",
      debug_value(order_trace_by_), debug_value(override_to_le_),
      debug_value(override_trace_format_), debug_value(override_coordinate_format_),
      debug_value(override_trace_id_code_), debug_value(override_trace_depth_units_),
      debug_value(override_coordinate_units_), debug_value(override_coordinate_scaling_),
      debug_value(inline_no_bidx_), debug_value(crossline_no_bidx_), debug_value(x_ensemble_bidx_),
      debug_value(y_ensemble_bidx_), debug_value(step_by_), debug_value(inline_min_max_),
      debug_value(crossline_min_max_), debug_value(origin_), debug_value(override_dim_x_),
      debug_value(override_dim_y_), debug_value(override_dim_z_), debug_value(override_u_),
      debug_value(override_v_), debug_value(override_sample_interval_));
}

}  // namespace segy
