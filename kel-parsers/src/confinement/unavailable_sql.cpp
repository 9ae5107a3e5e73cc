// SQLite's refusals of a function or virtual table, read from its error messages.
#include "kel_parsers/confinement/unavailable_sql.hpp"

#include <array>

namespace kel_parsers::confinement {
namespace {

// SQLite's messages for them, as its sources write them: the name follows the start and precedes
// the end.
struct MessageForm {
  std::string_view start;
  std::string_view end;
  UnavailableSql::Kind kind;
  bool refused;
};

constexpr std::array kMessageForms = {
    MessageForm{"no such function: ", "", UnavailableSql::Kind::Function, false},
    MessageForm{"unsafe use of virtual table \"", "\"", UnavailableSql::Kind::VirtualTable, true},
    MessageForm{"unsafe use of ", "()", UnavailableSql::Kind::Function, true},
    MessageForm{"no such module: ", "", UnavailableSql::Kind::Module, false},
};

}  // namespace

std::optional<UnavailableSql> unavailable_sql_in(std::string_view message) {
  for (const MessageForm& form : kMessageForms) {
    if (!message.starts_with(form.start)) continue;
    std::string_view name = message.substr(form.start.size());
    if (!name.ends_with(form.end) || name.size() == form.end.size()) return std::nullopt;
    name.remove_suffix(form.end.size());
    return UnavailableSql{form.kind, std::string(name), form.refused};
  }
  return std::nullopt;
}

}  // namespace kel_parsers::confinement
