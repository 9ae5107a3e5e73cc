// Texts of error reports: the carried error's words for users, its form and place for diagnosis.
#include "kel_helper/error_report.hpp"

#include <fmt/format.h>

namespace kel_helper {

// Turns errors into the texts and places a report hands out. Display and debug texts are fixed
// when a report is built, while the place is worked out on each request, so relayed_from can still
// change it afterwards. A wrapper copies its cause's debug text and place into its own, so a
// relayed place must be set on the cause before wrapping.
std::string quoted_for_debug(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string display_text(const OsError& error) {
  return fmt::format("{} (os error {})", error.code.message(), error.code.value());
}

std::string debug_text(const OsError& error) {
  return fmt::format("Os {{ code: {}, message: {} }}", error.code.value(),
                     quoted_for_debug(error.code.message()));
}

ErrorReport::ErrorReport(std::string text, std::string debug, std::source_location where,
                         std::shared_ptr<const ErrorReport> cause)
    : text_(std::move(text)), debug_(std::move(debug)), where_(where), cause_(std::move(cause)) {}

ErrorReport ErrorReport::message(std::string text, std::source_location where) {
  // Copied before `text` is moved from; a plain message has the same words in both forms, without
  // added quotes.
  std::string debug = text;
  return ErrorReport(std::move(text), std::move(debug), where, nullptr);
}

ErrorReport ErrorReport::relayed(std::string text, std::string debug, std::string where) {
  ErrorReport report(std::move(text), std::move(debug), std::source_location::current(), nullptr);
  report.relayed_where_ = std::move(where);
  return report;
}

ErrorReport ErrorReport::relayed_from(std::string where) && {
  relayed_where_ = std::move(where);
  return std::move(*this);
}

std::string ErrorReport::place() const {
  // An empty relayed place counts as none and falls back to the local source location.
  if (!relayed_where_.empty()) return relayed_where_;
  return fmt::format("{}:{}:{}", where_.file_name(), where_.line(), where_.column());
}

ErrorReport ErrorReport::wrap_with_message(std::string text, std::source_location where) && {
  // The typed error moves along into the cause, so error_as on the new report finds nothing;
  // callers reach it through cause().
  auto cause = std::make_shared<const ErrorReport>(std::move(*this));
  // Wrapping message b from x.cpp:3:5 with text a gives: Error { msg: "a", source: b (at
  // x.cpp:3:5) }.
  std::string debug = fmt::format("Error {{ msg: {}, source: {} }}", quoted_for_debug(text),
                                  report_debug_text(*cause));
  return ErrorReport(std::move(text), std::move(debug), where, std::move(cause));
}

std::vector<std::string> ErrorReport::chain() const {
  std::vector<std::string> texts;
  for (const ErrorReport* report = this; report != nullptr; report = report->cause()) {
    texts.push_back(report->text());
  }
  return texts;
}

std::string report_debug_text(const ErrorReport& report) {
  return fmt::format("{} (at {})", report.error_debug_text(), report.place());
}

}  // namespace kel_helper
