// Reading a command's arguments from the page's argument record, with the texts of
// the JSON reader for a missing, mistyped or out-of-range member.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace quenby::args {

// Each kind reads one present member; a missing key is handled by `ArgumentRecord`,
// which knows the command's name for the missing-key text.
struct Text {
  using value_type = std::string;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

struct Port {
  using value_type = std::uint16_t;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

struct Index {
  using value_type = std::uint64_t;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

struct Flag {
  using value_type = bool;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

// An absent key gives an empty value instead of an error, because `optional` below steers
// `ArgumentRecord::read`. A member that is present, even as null, still goes through `read`, whose
// error rejects the call.
struct OptionalIndex {
  using value_type = std::optional<std::uint64_t>;
  static constexpr bool optional = true;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

struct OptionalNumber {
  using value_type = std::optional<double>;
  static constexpr bool optional = true;
  std::string_view key;
  static std::expected<value_type, std::string> read(const nlohmann::json& member);
};

// A kind that declares no `optional` member does not satisfy this concept rather than failing to
// compile, so required kinds need no flag of their own.
template <typename Kind>
concept OptionalKind = Kind::optional;

// "invalid args `key` for command `name`: reason"
[[nodiscard]] std::string invalid_args_text(std::string_view command, std::string_view key,
                                            std::string_view reason);

// Holds a view of the command's name and a reference to the JSON record, copying neither; both
// must outlive this object, so a temporary record must not be passed.
class ArgumentRecord {
 public:
  ArgumentRecord(std::string_view command, const nlohmann::json& record)
      : command_(command), record_(record) {}

  template <typename Kind>
  [[nodiscard]] std::expected<typename Kind::value_type, std::string> read(Kind kind) const {
    const nlohmann::json* member = find(kind.key);
    if (member == nullptr) {
      if constexpr (OptionalKind<Kind>) {
        return typename Kind::value_type{};
      } else {
        return std::unexpected(invalid_args_text(command_, kind.key, missing_text(kind.key)));
      }
    }
    auto value = Kind::read(*member);
    if (!value) {
      return std::unexpected(invalid_args_text(command_, kind.key, value.error()));
    }
    return value;
  }

  // Reads the members in the order given; the first failure ends the reading.
  template <typename... Kinds>
  [[nodiscard]] std::expected<std::tuple<typename Kinds::value_type...>, std::string> read_all(
      Kinds... kinds) const {
    // Each value gets an outer optional because the slots are filled one by one and a failure
    // leaves the rest empty.
    std::tuple<std::optional<typename Kinds::value_type>...> slots;
    std::optional<std::string> failure;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (read_into(std::get<I>(std::tie(kinds...)), std::get<I>(slots), failure), ...);
    }
    (std::index_sequence_for<Kinds...>{});
    if (failure) {
      return std::unexpected(std::move(*failure));
    }
    // Without a failure every slot is filled, so the dereference is valid. It strips only the
    // outer optional: an absent `OptionalIndex` arrives as an empty
    // `std::optional<std::uint64_t>`.
    return std::apply(
        [](auto&... slot) {
          return std::tuple<typename Kinds::value_type...>(std::move(*slot)...);
        },
        slots);
  }

 private:
  template <typename Kind>
  void read_into(Kind kind, std::optional<typename Kind::value_type>& slot,
                 std::optional<std::string>& failure) const {
    // The fold cannot break off early, so later kinds return here, which keeps the first error
    // text.
    if (failure) {
      return;
    }
    auto value = read(kind);
    if (value) {
      slot = std::move(*value);
    } else {
      failure = std::move(value.error());
    }
  }

  // Null stands for an absent key; `read` relies on this to choose between the empty value and the
  // missing-key text.
  const nlohmann::json* find(std::string_view key) const;
  std::string missing_text(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& record_;
};

}  // namespace quenby::args
