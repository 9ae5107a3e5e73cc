// Reading scenario files: strict about unknown keys and wrong types, so that a typo in a test's
// scenario fails loudly instead of silently changing what the server does.
#include "kel_testing/scenario.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "hex_text.hpp"
#include "wire_enum_names.hpp"

namespace kel_testing {
namespace {

using nlohmann::json;

// Carries a located message from deep inside the reader to `parse_scenario`.
struct ScenarioFailure {
  // Text of the form "place: problem", for example `users[1].id: expected an integer`.
  // `parse_scenario` copies it unchanged into the `ScenarioError`, and `load_scenario` later puts
  // the file path in front.
  std::string message;
};

// The position in this array is the numeric gRPC code: "OK" is 0, "NOT_FOUND" is 5 and
// "UNAUTHENTICATED" is 16. `parse_status_code` returns the index and uses the array's size as its
// upper bound, so reordering the names would change the codes that scenarios inject.
constexpr std::array<std::string_view, 17> kStatusCodeNames{
    "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED"};

// Pairs a JSON value with its place in the document, so that a failure found deep in the tree can
// say where it is. The value is held by reference and child nodes refer into the same tree, so a
// `Node` must not outlive the `json` document that `parse_scenario` keeps on its stack.
class Node {
 public:
  Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

  // The root has an empty path and is reported as "scenario". This throws and never returns, so
  // the checks that call it need no `return` after the call.
  [[noreturn]] void fail(std::string_view what) const {
    throw ScenarioFailure{fmt::format("{}: {}", path_.empty() ? "scenario" : path_, what)};
  }

  // Checks that this is an object holding no other keys than `allowed`.
  void expect_object(std::initializer_list<std::string_view> allowed) const {
    if (!value_.is_object()) fail("expected an object");
    // A misspelt optional key would otherwise be taken for an absent one and replaced by its
    // default, so the record parsers run this check before they read a field.
    for (const auto& [key, ignored] : value_.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        fail(fmt::format("unknown key \"{}\"", key));
      }
    }
  }

  // A key whose value is `null` counts as present. `"name": null` therefore does not fall back to
  // a default but fails the type check in `get`.
  bool has(std::string_view key) const { return value_.contains(key); }

  // For required keys. The presence check must come before `child`, because `json::at` would
  // otherwise throw the library's own exception, which `parse_scenario` does not catch.
  Node at(std::string_view key) const {
    if (!has(key)) fail(fmt::format("missing key \"{}\"", key));
    return child(key);
  }

  // Converts without coercion: 1 is no boolean, "5" is no integer and neither is 5.0. Integers are
  // also checked against the range of `T` before the cast, so a value is refused rather than
  // wrapped.
  template <typename T>
  T get() const {
    if constexpr (std::is_same_v<T, bool>) {
      if (!value_.is_boolean()) fail("expected true or false");
      return value_.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value_.is_string()) fail("expected a text");
      return value_.get<std::string>();
    } else {
      static_assert(std::is_integral_v<T>);
      if (!value_.is_number_integer()) fail("expected an integer");
      // The JSON library stores a parsed integer without a minus sign as unsigned. Comparing as
      // 64-bit unsigned keeps numbers above the signed 64-bit maximum from turning negative first.
      // With `T` = `std::int32_t`, 2147483647 passes and 2147483648 is "too large".
      if (value_.is_number_unsigned()) {
        const auto number = value_.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail("too large");
        return static_cast<T>(number);
      }
      // Parsed numbers with a minus sign arrive here. For an unsigned `T`, -1 fails as negative;
      // for `std::int32_t`, -2147483648 still fits and -2147483649 is out of range.
      const auto number = value_.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (number < 0) fail("must not be negative");
      } else if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        fail("out of range");
      }
      return static_cast<T>(number);
    }
  }

  // The fallback covers only an absent key; a present value of the wrong type still fails. `T` can
  // be deduced from a fallback such as `false`, but a text needs `get_or<std::string>`, since a
  // plain literal would deduce a character pointer, which `get` does not support.
  template <typename T>
  T get_or(std::string_view key, T fallback) const {
    return has(key) ? child(key).template get<T>() : fallback;
  }

  // A wire enumeration, by member name or by number.
  std::int32_t enumeration(const wire_enums::Table& table) const {
    if (value_.is_string()) {
      const auto name = value_.get<std::string>();
      // An unknown name fails and the message gives the enumeration's name from the table, so a
      // member of the wrong enumeration is easy to recognise.
      if (auto number = wire_enums::find(table, name)) return *number;
      fail(fmt::format("\"{}\" is no {}", name, table.enumeration));
    }
    // A number is checked only for fitting into 32 bits, not against the table. A scenario can
    // therefore set a value for which the enumeration has no member.
    return get<std::int32_t>();
  }

  // An absent key yields 0 unless the caller passes another fallback; a present one must be a
  // valid name or number.
  std::int32_t enumeration_or(std::string_view key, const wire_enums::Table& table,
                              std::int32_t fallback = 0) const {
    return has(key) ? child(key).enumeration(table) : fallback;
  }

  // Applies `parse` to the elements in file order. An absent key gives an empty list, while a
  // present value that is not an array, `null` included, is an error.
  template <typename Parse>
  auto list(std::string_view key, Parse parse) const {
    // The element type is whatever `parse` returns, so the same function serves records and the
    // plain enumeration numbers of `tags`.
    std::vector<decltype(parse(std::declval<Node>()))> items;
    if (!has(key)) return items;
    const auto& array = value_.at(key);
    if (!array.is_array()) child(key).fail("expected a list");
    for (std::size_t i = 0; i < array.size(); ++i) {
      // The index becomes part of the path: the second entry of `sub_features` in the first
      // feature class is `feature_classes[0].sub_features[1]`.
      items.push_back(parse(Node(array[i], fmt::format("{}[{}]", join(key), i))));
    }
    return items;
  }

  // Gives the raw JSON for decisions `get` does not cover: whether a status code is a text or a
  // number, and whether an error's detail is an object.
  const json& value() const { return value_; }

 private:
  // Leaves out the dot below the root: `users` there, but `users[0].name` further down.
  std::string join(std::string_view key) const {
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
  }
  // Requires that the key exists. Callers check with `has` first, as a missing key would raise the
  // JSON library's exception instead of a located failure.
  Node child(std::string_view key) const { return Node(value_.at(key), join(key)); }

  const json& value_;
  std::string path_;
};

// `id` and `name` must be given. The values are listed in the member order of `User`, because this
// is aggregate initialisation; reordering the struct's members means reordering this list too.
User parse_user(const Node& node) {
  node.expect_object({"id", "name", "password", "right"});
  return {node.at("id").get<std::int32_t>(), node.at("name").get<std::string>(),
          node.get_or<std::string>("password", ""),
          node.enumeration_or("right", wire_enums::kRight)};
}

ReferenceSystem parse_reference_system(const Node& node) {
  node.expect_object({"id", "name", "proj4", "code_type", "code_name"});
  return {node.at("id").get<std::int32_t>(), node.get_or<std::string>("name", ""),
          node.get_or<std::string>("proj4", ""), node.get_or<std::string>("code_type", ""),
          node.get_or<std::string>("code_name", "")};
}

// No key is required, so an empty object is a valid table with empty texts and zeros.
TableDescription parse_table(const Node& node) {
  node.expect_object(
      {"table_name", "schema_name", "database_id", "key_column_name", "key_datatype"});
  return {node.get_or<std::string>("table_name", ""), node.get_or<std::string>("schema_name", ""),
          node.get_or<std::int32_t>("database_id", 0),
          node.get_or<std::string>("key_column_name", ""),
          node.enumeration_or("key_datatype", wire_enums::kAttributeType)};
}

ConstrainedColumn parse_constrained_column(const Node& node) {
  node.expect_object({"id", "column_name", "is_nullable", "datatype", "info"});
  return {node.get_or<std::int64_t>("id", 0), node.get_or<std::string>("column_name", ""),
          node.get_or("is_nullable", false),
          node.enumeration_or("datatype", wire_enums::kAttributeType),
          node.enumeration_or("info", wire_enums::kConstrainedInfo)};
}

// `id` and `name` are required; the type defaults to 0.
Attribute parse_attribute(const Node& node) {
  node.expect_object({"id", "name", "type", "constrained_data"});
  Attribute attribute{node.at("id").get<std::int64_t>(), node.at("name").get<std::string>(),
                      node.enumeration_or("type", wire_enums::kAttributeType), std::nullopt};
  // Presence of the key decides, not its content: `"constrained_data": {}` sets the optional to a
  // value with no columns, while leaving the key out keeps it unset.
  if (node.has("constrained_data")) {
    const Node data = node.at("constrained_data");
    data.expect_object({"table", "fields"});
    ConstrainedData constrained;
    if (data.has("table")) constrained.table = parse_table(data.at("table"));
    constrained.fields = data.list("fields", parse_constrained_column);
    attribute.constrained_data = std::move(constrained);
  }
  return attribute;
}

// The dimension defaults to 1 rather than 0, so a property listed without it has a single
// component.
PropertyDescription parse_property(const Node& node) {
  node.expect_object({"id", "name", "type", "dimension", "kind"});
  return {node.at("id").get<std::int64_t>(), node.at("name").get<std::string>(),
          node.enumeration_or("type", wire_enums::kPropertyDatatype),
          node.get_or<std::uint64_t>("dimension", 1),
          node.enumeration_or("kind", wire_enums::kPropertyLocation)};
}

SubFeature parse_sub_feature(const Node& node) {
  node.expect_object({"name", "feature_type", "is_required", "is_position_line"});
  return {node.at("name").get<std::string>(),
          node.enumeration_or("feature_type", wire_enums::kGeometryType),
          node.get_or("is_required", false), node.get_or("is_position_line", false)};
}

SubFeatureAttributes parse_sub_feature_attributes(const Node& node) {
  node.expect_object({"sub_feature_kind", "attributes"});
  return {node.at("sub_feature_kind").get<std::string>(), node.list("attributes", parse_attribute)};
}

// Only `id` and `name` are required, so a test can list just the parts of a class it depends on.
FeatureClass parse_feature_class(const Node& node) {
  node.expect_object({"id", "name", "type", "owner_id", "srs_id", "coordinatesystem", "attributes",
                      "properties", "tags", "is_protected", "sub_feature_attributes",
                      "sub_features"});
  FeatureClass feature_class;
  feature_class.id = node.at("id").get<std::int64_t>();
  feature_class.name = node.at("name").get<std::string>();
  feature_class.type = node.enumeration_or("type", wire_enums::kGeometryType);
  feature_class.owner_id = node.get_or<std::int32_t>("owner_id", 0);
  feature_class.srs_id = node.get_or<std::int32_t>("srs_id", 0);
  feature_class.coordinatesystem = node.get_or<std::int32_t>("coordinatesystem", 0);
  feature_class.attributes = node.list("attributes", parse_attribute);
  feature_class.properties = node.list("properties", parse_property);
  // Tags are bare names or numbers, not objects, hence the direct call to `enumeration` in place
  // of a record parser.
  feature_class.tags = node.list(
      "tags", [](const Node& tag) { return tag.enumeration(wire_enums::kFeatureClassTag); });
  feature_class.is_protected = node.get_or("is_protected", false);
  feature_class.sub_feature_attributes =
      node.list("sub_feature_attributes", parse_sub_feature_attributes);
  feature_class.sub_features = node.list("sub_features", parse_sub_feature);
  return feature_class;
}

// The class id is required but not looked up in `feature_classes`. A feature whose class is absent
// loads, and asking for its class description is then answered with "FeatureClassNotFound".
Feature parse_feature(const Node& node) {
  node.expect_object({"id", "name", "feature_class_id"});
  return {node.at("id").get<std::int64_t>(), node.get_or<std::string>("name", ""),
          node.at("feature_class_id").get<std::int64_t>()};
}

PirkElement parse_pirk_element(const Node& node) {
  node.expect_object({"id", "label", "owner_id"});
  return {node.at("id").get<std::int64_t>(), node.get_or<std::string>("label", ""),
          node.get_or<std::int32_t>("owner_id", 0)};
}

// Only `id` is required. Unlike links made through `CreateLinkAdjacency`, listed links are not
// checked for an existing parent or target.
NodeLink parse_pirk_link(const Node& node) {
  node.expect_object({"id", "ref_id", "target_type", "parent_id", "owner_id", "sibling_rank"});
  return {node.at("id").get<std::int64_t>(),
          node.get_or<std::int64_t>("ref_id", 0),
          node.enumeration_or("target_type", wire_enums::kLinkTargetType),
          node.get_or<std::int64_t>("parent_id", 0),
          node.get_or<std::int32_t>("owner_id", 0),
          node.get_or<std::int64_t>("sibling_rank", 0)};
}

// Takes the exact upper-case name or the number: both "NOT_FOUND" and 5 give 5.
int parse_status_code(const Node& node) {
  if (node.value().is_string()) {
    const auto name = node.get<std::string>();
    for (std::size_t code = 0; code < kStatusCodeNames.size(); ++code) {
      if (kStatusCodeNames[code] == name) return static_cast<int>(code);
    }
    node.fail(fmt::format("\"{}\" is no gRPC status code", name));
  }
  const int code = node.get<int>();
  // `get<int>` lets negative numbers through, so both ends are checked here.
  if (code < 0 || code >= static_cast<int>(kStatusCodeNames.size())) {
    node.fail("a gRPC status code runs from 0 to 16");
  }
  return code;
}

// Only `method` is required. It is read first because three later keys are accepted for
// `create_feature2` alone and are checked against it. Settings kept as optionals stay unset when
// their key is absent, which keeps "not given" apart from a given 0.
Fault parse_fault(const Node& node) {
  node.expect_object({"method", "times", "delay_ms", "invalid_session", "status", "error",
                      "end_stream_after", "reply_hex", "no_reply_message", "headers_first",
                      "extra_reply_messages", "reply_size", "compress_reply", "read_interval_ms",
                      "flag_compressed_without_encoding", "hold_until_answered"});
  Fault fault;
  const auto method_text = node.at("method").get<std::string>();
  const auto method = method_from_name(method_text);
  if (!method) node.at("method").fail(fmt::format("unknown method \"{}\"", method_text));
  fault.method = *method;
  // Zero is accepted and is not the same as leaving the key out, which keeps `times` unset.
  if (node.has("times")) {
    fault.times = node.at("times").get<int>();
    if (*fault.times < 0) node.at("times").fail("must not be negative");
  }
  // Read as unsigned, so a negative delay is refused before it becomes a duration.
  fault.delay = std::chrono::milliseconds(node.get_or<std::uint32_t>("delay_ms", 0));
  fault.invalid_session = node.get_or("invalid_session", false);
  if (node.has("status")) {
    const Node status = node.at("status");
    status.expect_object({"code", "message"});
    fault.status = StatusFault{parse_status_code(status.at("code")),
                               status.get_or<std::string>("message", "")};
    // `parse_status_code` accepts OK as a valid code, so it is excluded here, whether written as
    // "OK" or as 0.
    if (fault.status->code == 0) status.fail("an injected status must not be OK");
  }
  if (node.has("error")) {
    const Node error = node.at("error");
    error.expect_object({"kind", "message", "detail"});
    fault.error = ErrorEnvelope{error.get_or<std::string>("kind", ""),
                                error.get_or<std::string>("message", ""), ""};
    if (error.has("detail")) {
      const Node detail = error.at("detail");
      if (!detail.value().is_object()) detail.fail("expected an object");
      // The detail is kept as JSON text written anew by `dump`, so spacing from the scenario file
      // is not preserved. Without the key the text stays empty, and `{}` becomes the text "{}".
      fault.error->detail_json = detail.value().dump();
    }
  }
  if (node.has("end_stream_after")) {
    if (fault.method != Method::create_feature2) {
      node.at("end_stream_after").fail("only the upload stream of create_feature2 can end early");
    }
    fault.end_stream_after = node.at("end_stream_after").get<std::size_t>();
  }
  if (node.has("read_interval_ms")) {
    if (fault.method != Method::create_feature2) {
      node.at("read_interval_ms").fail("only the upload stream of create_feature2 is read slowly");
    }
    fault.read_interval =
        std::chrono::milliseconds(node.at("read_interval_ms").get<std::uint32_t>());
  }
  if (node.has("hold_until_answered")) {
    const Node held = node.at("hold_until_answered");
    if (fault.method != Method::create_feature2) {
      held.fail("only the upload stream of create_feature2 is held");
    }
    // The lookup result is stored first and tested afterwards; an unknown name leaves it unset and
    // fails here, so no fault with a half-read hold is returned.
    const auto held_text = held.get<std::string>();
    fault.hold_until_answered = method_from_name(held_text);
    if (!fault.hold_until_answered) held.fail(fmt::format("unknown method \"{}\"", held_text));
  }
  if (node.has("reply_hex")) {
    fault.reply_bytes = from_hex(node.at("reply_hex").get<std::string>());
    if (!fault.reply_bytes) node.at("reply_hex").fail("expected hexadecimal digits in pairs");
  }
  fault.no_reply_message = node.get_or("no_reply_message", false);
  // Only a true `no_reply_message` conflicts with the bytes; writing it as `false` beside
  // `reply_hex` is fine. This must follow both reads, as it compares their results.
  if (fault.reply_bytes && fault.no_reply_message) {
    node.fail("a reply cannot have bytes and no message at once");
  }
  fault.headers_first = node.get_or("headers_first", false);
  fault.extra_reply_messages = node.get_or<std::size_t>("extra_reply_messages", 0);
  if (node.has("reply_size")) fault.reply_size = node.at("reply_size").get<std::size_t>();
  fault.compress_reply = node.get_or("compress_reply", false);
  fault.flag_compressed_without_encoding = node.get_or("flag_compressed_without_encoding", false);
  return fault;
}

// Takes the id as a pointer to member, so one function serves 32-bit and 64-bit ids. It stops at
// the first repeat, and having no `Node`, it builds the located message itself, for example
// `users: the id 7 occurs twice`.
template <typename Item, typename Id>
void require_unique_ids(const std::vector<Item>& items, Id Item::*id, std::string_view list) {
  std::set<Id> seen;
  for (const auto& item : items) {
    if (!seen.insert(item.*id).second) {
      throw ScenarioFailure{fmt::format("{}: the id {} occurs twice", list, item.*id)};
    }
  }
}

// No key is required at the root: `{}` gives an empty scenario with the default version.
Scenario parse_root(const Node& root) {
  root.expect_object({"version", "users", "reference_systems", "feature_classes", "features",
                      "pirk_elements", "pirk_links", "faults"});
  Scenario scenario;
  scenario.version = root.get_or<std::string>("version", std::string(kDefaultServerVersion));
  scenario.users = root.list("users", parse_user);
  scenario.reference_systems = root.list("reference_systems", parse_reference_system);
  scenario.feature_classes = root.list("feature_classes", parse_feature_class);
  scenario.features = root.list("features", parse_feature);
  scenario.pirk_elements = root.list("pirk_elements", parse_pirk_element);
  scenario.pirk_links = root.list("pirk_links", parse_pirk_link);
  scenario.faults = root.list("faults", parse_fault);

  // These checks look across whole lists, so they run after parsing. A malformed entry is
  // therefore reported before a repeated id.
  require_unique_ids(scenario.users, &User::id, "users");
  require_unique_ids(scenario.feature_classes, &FeatureClass::id, "feature_classes");
  require_unique_ids(scenario.features, &Feature::id, "features");
  require_unique_ids(scenario.pirk_elements, &PirkElement::id, "pirk_elements");
  require_unique_ids(scenario.pirk_links, &NodeLink::id, "pirk_links");
  // Names must be unique as well, since the server looks users up by name and a second user of the
  // same name would make that ambiguous.
  std::set<std::string> names;
  for (const auto& user : scenario.users) {
    if (!names.insert(user.name).second) {
      throw ScenarioFailure{fmt::format("users: the name \"{}\" occurs twice", user.name)};
    }
  }
  return scenario;
}

}  // namespace

// With exceptions turned off, malformed text yields a discarded value that is tested at once. The
// document stays alive until `parse_root` returns, and the scenario keeps copies, so nothing
// refers to it afterwards. Valid JSON of the wrong shape, such as `[]`, fails later with
// "scenario: expected an object".
std::expected<Scenario, ScenarioError> parse_scenario(std::string_view json_text) {
  const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::unexpected(ScenarioError{"scenario: not valid JSON"});
  try {
    return parse_root(Node(document, ""));
  } catch (const ScenarioFailure& failure) {
    return std::unexpected(ScenarioError{failure.message});
  }
}

std::expected<Scenario, ScenarioError> load_scenario(const std::filesystem::path& path) {
  // Binary mode hands the bytes to the parser without line-end translation.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::unexpected(ScenarioError{fmt::format("Could not read {}", path.string())});
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto scenario = parse_scenario(text.str());
  // Puts the file in front of the place, as in `slow.json: faults[0].times: must not be negative`,
  // so that a test using several files shows which one is wrong.
  if (!scenario)
    scenario.error().message = fmt::format("{}: {}", path.string(), scenario.error().message);
  return scenario;
}

}  // namespace kel_testing
