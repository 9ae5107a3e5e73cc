// The one error value that fallible operations of every subsystem return: a typed error (or a
// plain message) with the place in the source where it was raised and, when it wraps another
// report, that report as its cause.
//
// A typed error takes part by offering `display_text(const E&)` in its own namespace (found by
// argument-dependent lookup); a `debug_text(const E&)` there gives its diagnostic form. A family
// of error cases that should be kept as one type (the cases of a variant) names that type by
// specialising `ReportedErrorOf`.
#pragma once

#include <any>
#include <concepts>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace kel_helper {

// Which type a report keeps for an error of type E; E itself unless specialised.
template <typename E>
struct ReportedErrorOf {
  using type = E;
};

template <typename E>
using reported_error_t = typename ReportedErrorOf<std::remove_cvref_t<E>>::type;

template <typename E>
concept ReportableError = requires(const E& error) {
  { display_text(error) } -> std::convertible_to<std::string>;
};

namespace error_report_detail {
template <typename E>
concept HasDebugText = requires(const E& error) {
  { debug_text(error) } -> std::convertible_to<std::string>;
};
}  // namespace error_report_detail

// The text in double quotes with '"' and '\' escaped: how debug texts show the texts an error
// carries.
std::string quoted_for_debug(std::string_view text);

// An error of the operating system, e.g. a file that cannot be opened.
struct OsError {
  std::error_code code;
};
// "No such file or directory (os error 2)".
std::string display_text(const OsError& error);
std::string debug_text(const OsError& error);

class ErrorReport;
// Templates so that lookup never tries to turn another error into a report to call them.
template <std::same_as<ErrorReport> Report>
std::string debug_text(const Report& report);

class ErrorReport {
 public:
  template <typename E>
  requires(!std::same_as<std::remove_cvref_t<E>, ErrorReport> &&
           ReportableError<reported_error_t<E>>)
      ErrorReport(E&& error, std::source_location where = std::source_location::current())
      : ErrorReport(reported_error_t<E>(std::forward<E>(error)), where, Typed{}) {}

  // A report that carries only its text.
  [[nodiscard]] static ErrorReport message(
      std::string text, std::source_location where = std::source_location::current());

  // The same as constructing from the error; reads better where an error changes hands.
  template <typename E>
  [[nodiscard]] static ErrorReport wrap(
      E&& error, std::source_location where = std::source_location::current()) {
    return ErrorReport(std::forward<E>(error), where);
  }

  // A report raised in another process of this program and sent here as its texts: what users
  // read, its diagnostic text, and the place that process named.
  [[nodiscard]] static ErrorReport relayed(std::string text, std::string debug, std::string where);

  // The same report, placed where another process of this program raised it: its diagnostic text
  // names that place instead of the one here that rebuilt it.
  [[nodiscard]] ErrorReport relayed_from(std::string where) &&;

  // A new report whose display text is `text` alone and whose cause is this report; the cause
  // shows only in the diagnostic text.
  [[nodiscard]] ErrorReport wrap_with_message(
      std::string text, std::source_location where = std::source_location::current()) &&;

  // The text users read: the carried error's display text.
  [[nodiscard]] const std::string& text() const { return text_; }

  template <typename E>
  [[nodiscard]] const E* error_as() const {
    return std::any_cast<E>(&error_);
  }
  // True when the report carries no typed error: a plain message, or a message around a cause.
  [[nodiscard]] bool is_message() const { return !error_.has_value(); }
  [[nodiscard]] const std::source_location& where() const { return where_; }
  // The place as "file:line:column", of this process's source or as another process named it.
  [[nodiscard]] std::string place() const;

  // The wrapped report, or nullptr.
  [[nodiscard]] const ErrorReport* cause() const { return cause_.get(); }
  // Display texts of this report and of every report beneath it, outermost first.
  [[nodiscard]] std::vector<std::string> chain() const;

  // The carried error's diagnostic form, without the location.
  [[nodiscard]] const std::string& error_debug_text() const { return debug_; }

 private:
  struct Typed {};

  template <typename E>
  ErrorReport(E error, std::source_location where, Typed)
      : text_(display_text(error)), where_(where) {
    if constexpr (error_report_detail::HasDebugText<E>) {
      debug_ = debug_text(error);
    } else {
      debug_ = text_;
    }
    error_ = std::move(error);
  }
  ErrorReport(std::string text, std::string debug, std::source_location where,
              std::shared_ptr<const ErrorReport> cause);

  std::any error_;
  std::string text_;
  std::string debug_;
  std::source_location where_;
  // Where another process of this program raised the report; empty for a report raised here.
  std::string relayed_where_;
  // Shared so that a report stays copyable for callers that keep one in several places.
  std::shared_ptr<const ErrorReport> cause_;
};

template <std::same_as<ErrorReport> Report>
const std::string& display_text(const Report& report) {
  return report.text();
}

// The carried error's diagnostic form and the place it was raised: "form (at file:line:column)".
std::string report_debug_text(const ErrorReport& report);

template <std::same_as<ErrorReport> Report>
std::string debug_text(const Report& report) {
  return report_debug_text(report);
}

}  // namespace kel_helper
