// Reading a GeoJSON file's `crs` members and making each a reference system as GDAL does.
#include "kel_parsers/gdal_based/geojson_crs.hpp"

#include <cpl_error.h>
#include <fmt/format.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <istream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <vector>

#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/reference_system_sources.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::ErrorReport;

// A served file read from its start, a block at a time, leaving the descriptor's offset to GDAL.
class ServedStreamBuffer final : public std::streambuf {
 public:
  explicit ServedStreamBuffer(const confinement::ServedFile& file) : file_(file) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got = -1;
    do {
      got = ::pread(file_.descriptor.get(), block_.data(), block_.size(), offset_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    offset_ += got;
    setg(block_.data(), block_.data(), block_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const confinement::ServedFile& file_;
  std::array<char, 64 * 1024> block_{};
  off_t offset_ = 0;
};

// GDAL finds a GeoJSON object's members by their names in any letter case ("CRS", "Properties").
bool is_member(std::string_view key, std::string_view lower) {
  return equals_ascii_no_case(key, lower);
}

// Whether the file's bytes could hold a `crs` key: the word itself in any letter case, or an
// escape, with which a key can spell it in other bytes.
bool may_name_crs(const confinement::ServedFile& file) {
  ServedStreamBuffer buffer(file);
  constexpr std::array<std::string_view, 2> kSigns = {"crs", "\\u"};
  std::string carried;
  std::array<char, 64 * 1024> block{};
  for (;;) {
    const std::streamsize got = buffer.sgetn(block.data(), block.size());
    if (got <= 0) return false;
    // The last bytes of the block before, so that a sign across the border is seen.
    std::ranges::transform(std::string_view(block.data(), static_cast<std::size_t>(got)),
                           std::back_inserter(carried), ascii_lower);
    for (std::string_view sign : kSigns) {
      if (carried.find(sign) != std::string::npos) return true;
    }
    carried.erase(0, carried.size() - 2);
  }
}

// A `crs` member as GDAL reads it: the object's type, and the members of its properties that
// GDAL takes for each type.
struct CrsMember {
  // False for a `crs` that is no object (a string, a number, an array).
  bool object = true;
  std::optional<std::string> type{};
  std::optional<std::string> name{};
  std::optional<std::string> url{};
  std::optional<std::string> href{};
  std::optional<std::string> urn{};
  std::optional<std::string> code{};
  bool operator==(const CrsMember&) const = default;
};

// The members of a `crs` object's properties that GDAL takes, for one type or another.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> CrsMember::*>, 5>
    kPropertyFields = {{{"name", &CrsMember::name},
                        {"url", &CrsMember::url},
                        {"href", &CrsMember::href},
                        {"urn", &CrsMember::urn},
                        {"code", &CrsMember::code}}};

// Features in a row that give the same `crs` members: from `first` to the next run.
struct FeatureRun {
  std::size_t first = 0;
  // Indices of the members among all a file gives, in order; none for features without `crs`.
  std::vector<std::size_t> members;
  // Whether the features have a geometry, whose coordinates a reference system is of.
  bool located = false;
  bool operator==(const FeatureRun& other) const {
    return members == other.members && located == other.located;
  }
};

// One open object or array of the document, and what it is to GeoJSON.
struct Frame {
  bool object = false;
  // The document's top-level object, a feature, or a geometry: the `crs` of these is read.
  bool crs_holder = false;
  // A feature: an object of the top-level object's `features`, or a text of a sequence.
  bool feature = false;
  // An array of the top-level object's features.
  bool features = false;
  // An array of geometries of a geometry collection.
  bool geometries = false;
  // Inside a feature's properties, which are values, not GeoJSON.
  bool in_properties = false;
  // 1 for a `crs` object, 2 for its properties, more below those; 0 elsewhere.
  int crs_depth = 0;
  // The object's member whose value comes next.
  std::string key{};
};

// Walks the document and collects each distinct `crs` member that GDAL reads.
class CrsFinder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Values are made into texts only where a `crs` member is read: coordinates and properties,
  // nearly all of a file, pass by untouched.
  bool null() { return !wanted() || scalar(std::nullopt, false); }
  bool boolean(bool value) { return !wanted() || scalar(value ? "true" : "false", false); }
  bool number_integer(number_integer_t value) {
    return !wanted() || scalar(std::to_string(value), false);
  }
  bool number_unsigned(number_unsigned_t value) {
    return !wanted() || scalar(std::to_string(value), false);
  }
  bool number_float(number_float_t /*value*/, const string_t& text) {
    return !wanted() || scalar(text, false);
  }
  bool string(string_t& value) { return !wanted() || scalar(value, true); }
  bool binary(binary_t& /*value*/) { return !wanted() || scalar(std::nullopt, false); }

  explicit CrsFinder(bool sequence) : sequence_(sequence) {}

  bool start_object(std::size_t /*size*/) {
    Frame frame{.object = true};
    if (frames_.empty()) {
      frame.crs_holder = true;
      frame.feature = true;
      feature_members_.clear();
      located_ = false;
    } else if (frames_.back().features) {
      frame.crs_holder = true;
      frame.feature = true;
      feature_members_.clear();
      located_ = false;
    } else {
      const Frame& parent = frames_.back();
      const std::string_view key = parent.object ? std::string_view(parent.key) : "";
      frame.in_properties = parent.in_properties || (parent.object && parent.crs_depth == 0 &&
                                                     is_member(key, "properties"));
      if (parent.crs_depth > 0) {
        frame.crs_depth = parent.crs_depth + 1;
      } else if (!frame.in_properties && parent.object && parent.crs_holder &&
                 is_member(key, "crs")) {
        frame.crs_depth = 1;
        member_ = CrsMember{};
        spellings_.clear();
      } else if (!frame.in_properties) {
        frame.crs_holder = (parent.object && is_member(key, "geometry")) || parent.geometries;
        located_ = located_ || frame.crs_holder;
      }
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool key(string_t& key) {
    frames_.back().key = key;
    return true;
  }

  bool end_object() {
    const Frame& frame = frames_.back();
    if (frame.crs_depth == 1) keep(member_);
    // The top-level object of a collection is no feature of its own.
    if (frame.feature && (frames_.size() > 1 || sequence_ || !collection_)) end_feature();
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t /*size*/) {
    Frame frame;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      frame.in_properties = parent.in_properties;
      frame.crs_depth = parent.crs_depth > 0 ? parent.crs_depth + 1 : 0;
      if (parent.object && parent.crs_holder && parent.crs_depth == 0) {
        if (is_member(parent.key, "crs")) keep(CrsMember{.object = false});
        frame.geometries = is_member(parent.key, "geometries");
      }
      if (frames_.size() == 1 && !sequence_ && parent.object && is_member(parent.key, "features")) {
        frame.features = true;
        collection_ = true;
      }
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  [[nodiscard]] const std::vector<CrsMember>& members() const { return members_; }
  // The `crs` of the file's top-level object, unless that object is a feature of a sequence; none
  // for a null one.
  [[nodiscard]] const std::optional<std::size_t>& file_member() const { return file_member_; }
  [[nodiscard]] const std::vector<FeatureRun>& feature_runs() const { return runs_; }
  [[nodiscard]] std::size_t feature_count() const { return features_; }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  // Whether the next value that is no object or array is read: one of a `crs` member, or one.
  [[nodiscard]] bool wanted() const {
    return !frames_.empty() && frames_.back().object &&
           (frames_.back().crs_depth > 0 || is_member(frames_.back().key, "crs"));
  }

  // A value that is no object or array, `text` being its text (none for null) and `is_string`
  // telling a JSON string from the text of another value.
  bool scalar(std::optional<std::string> text, bool is_string) {
    const Frame& frame = frames_.back();
    if (frame.crs_depth == 0) {
      // A null `crs` names no reference system: the format's own, WGS 84, holds.
      if (frame.crs_holder && !frame.in_properties && is_member(frame.key, "crs")) {
        if (text) {
          keep(CrsMember{.object = false});
        } else if (is_file_level()) {
          file_named_null_ = true;
        }
      }
    } else if (frame.crs_depth == 1 && is_member(frame.key, "type")) {
      if (is_string) set(&CrsMember::type, frame.key, std::move(text));
    } else if (frame.crs_depth == 2) {
      // GDAL reads a code as a number or a text, the others as texts.
      for (const auto& [name, field] : kPropertyFields) {
        if (is_member(frame.key, name) && (is_string || field == &CrsMember::code)) {
          set(field, frame.key, text);
        }
      }
    }
    return true;
  }

  // Sets a field of the member read under `key`, as GDAL would see it: the JSON reader it uses
  // keeps the last value of a key given twice, and GDAL takes the first of the keys that differ
  // only in letter case.
  void set(std::optional<std::string> CrsMember::*field, const std::string& key,
           std::optional<std::string> text) {
    const auto spelled = std::ranges::find(spellings_, field, &Spelling::field);
    if (spelled == spellings_.end()) {
      spellings_.push_back({field, key});
    } else if (spelled->key != key) {
      return;
    }
    member_.*field = std::move(text);
  }

  // Keeps a `crs` member that the innermost holder frame gives: the file's, or the current
  // feature's.
  void keep(const CrsMember& member) {
    auto found = std::ranges::find(members_, member);
    if (found == members_.end()) found = members_.insert(members_.end(), member);
    const auto index = static_cast<std::size_t>(found - members_.begin());
    if (is_file_level()) {
      if (!file_member_ && !file_named_null_) file_member_ = index;
    } else if (std::ranges::find(feature_members_, index) == feature_members_.end()) {
      feature_members_.push_back(index);
    }
  }

  // Whether the `crs` being read is the top-level object's of a file that is no sequence.
  [[nodiscard]] bool is_file_level() const {
    const std::size_t holder =
        frames_.back().crs_depth > 0
            ? frames_.size() - 1 - static_cast<std::size_t>(frames_.back().crs_depth)
            : frames_.size() - 1;
    return !sequence_ && holder == 0;
  }

  // Ends a feature: its members join the runs, a new run where they differ from the run before.
  void end_feature() {
    std::ranges::sort(feature_members_);
    FeatureRun run{features_, feature_members_, located_};
    if (runs_.empty() || !(runs_.back() == run)) runs_.push_back(std::move(run));
    ++features_;
    feature_members_.clear();
    located_ = false;
  }

  struct Spelling {
    std::optional<std::string> CrsMember::*field;
    std::string key;
  };

  std::vector<Frame> frames_;
  CrsMember member_;
  // The key each field of `member_` was read under.
  std::vector<Spelling> spellings_;
  std::vector<CrsMember> members_;
  std::optional<std::string> error_;
  bool sequence_ = false;
  // Whether the top-level object holds a `features` array.
  bool collection_ = false;
  std::optional<std::size_t> file_member_;
  bool file_named_null_ = false;
  // The members of the feature being read, by their index in `members_`.
  std::vector<std::size_t> feature_members_;
  bool located_ = false;
  std::vector<FeatureRun> runs_;
  std::size_t features_ = 0;
};

// Reads every JSON text of `stream`: one, or for a sequence each after record separators or
// white space. Fails with the parser's message where one is no JSON.
std::expected<void, std::string> find_members(std::istream& stream, bool sequence,
                                              CrsFinder& finder) {
  constexpr auto kEnd = std::istream::traits_type::eof();
  const auto between_records = [](int c) {
    return c == '\x1e' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  for (;;) {
    if (sequence) {
      while (stream.peek() != kEnd && between_records(stream.peek())) stream.get();
      if (stream.peek() == kEnd) return {};
    }
    bool read = false;
    try {
      read = nlohmann::json::sax_parse(stream, &finder, nlohmann::json::input_format_t::json,
                                       !sequence, true);
    } catch (const std::exception& error) {
      return std::unexpected(std::string(error.what()));
    }
    if (!read) return std::unexpected(finder.error().value_or("no JSON"));
    if (!sequence) return {};
  }
}

using SpatialReferenceBuilder = OGRErr (*)(OGRSpatialReferenceH srs, const std::string& text);

// Whether GDAL's reading of `text` into a reference system succeeds, and what the library
// switches refused while it tried.
struct Reading {
  // The reference system made; none when GDAL makes none.
  SpatialRef srs;
  std::vector<confinement::RefusedAccess> refused;
};

Reading read_reference_system(const std::string& text, SpatialReferenceBuilder build) {
  const confinement::RefusedAccessWatch watch;
  SpatialRef srs(OSRNewSpatialReference(nullptr));
  if (srs && build(srs.get(), text) != OGRERR_NONE) srs.reset();
  CPLErrorReset();
  return {std::move(srs), watch.refused()};
}

bool is_address(std::string_view name) {
  const std::size_t scheme_end = name.find("://");
  return scheme_end != std::string_view::npos && scheme_end > 0 &&
         !equals_ascii_no_case(name.substr(0, scheme_end), "file");
}

bool is_path(std::string_view name) {
  return starts_with_ascii_no_case(name, "file://") ||
         name.find_first_of("/\\") != std::string_view::npos;
}

ErrorReport crs_reference_refusal(std::string_view naming, std::string_view name, bool linked) {
  using Kind = confinement::RefusedAccess::Kind;
  if (is_address(name)) {
    return confinement::refused_access_error(naming, {Kind::Address, std::string(name)});
  }
  if (linked || is_path(name)) {
    return confinement::refused_access_error(naming, {Kind::File, std::string(name)});
  }
  return ErrorReport::message(fmt::format("{} names {}, which is no reference system GDAL knows",
                                          naming, utf8_lossy(name)));
}

ErrorReport no_reference_system(std::string_view naming) {
  return ErrorReport::message(fmt::format("{} gives no reference system GDAL reads", naming));
}

using MemberReading = std::expected<SpatialRef, ErrorReport>;

// The reference system GDAL makes of `text` read with `build`, without reaching for anything the
// switches refuse now or refused before (proj_refusal_named_in); else the refusal of `text` as a
// `crs` of `naming` names it (as `shown`, when the member gives it otherwise).
MemberReading check_reading(std::string_view naming, const std::string& text,
                            SpatialReferenceBuilder build,
                            std::optional<std::string> shown = std::nullopt) {
  Reading reading = read_reference_system(text, build);
  if (!reading.refused.empty()) {
    return std::unexpected(reference_refusal(naming, reading.refused.front()));
  }
  if (auto earlier = confinement::proj_refusal_named_in(text)) {
    return std::unexpected(confinement::refused_access_error(naming, *earlier));
  }
  if (reading.srs) return std::move(reading.srs);
  return std::unexpected(crs_reference_refusal(naming, shown.value_or(text), false));
}

// GDAL reads a name with file and network access off, and the name GeoJSON gives to WGS 84 in
// longitude, latitude order as EPSG 4326, whose axes GDAL then takes in that order.
OGRErr from_name(OGRSpatialReferenceH srs, const std::string& name) {
  const bool crs84 = equals_ascii_no_case(name, "urn:ogc:def:crs:ogc:1.3:crs84");
  return OGRSpatialReference::FromHandle(srs)->SetFromUserInput(
      crs84 ? "EPSG:4326" : name.c_str(),
      OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
}

// GDAL takes a code as JSON's integer reading of it: a number's integer part, or a text that is
// a whole integer, else 0.
int epsg_code(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return static_cast<int>(std::clamp<double>(number, -2147483648.0, 2147483647.0));
}

std::string epsg_text(const std::string& code) {
  return fmt::format("EPSG:{}", epsg_code(code));
}

OGRErr from_epsg(OGRSpatialReferenceH srs, const std::string& code) {
  return OSRImportFromEPSG(srs, epsg_code(code));
}

OGRErr from_urn(OGRSpatialReferenceH srs, const std::string& urn) {
  return OGRSpatialReference::FromHandle(srs)->importFromURN(urn.c_str());
}

// WGS 84 in longitude, latitude order: the reference system of a GeoJSON file that names none.
SpatialRef wgs84() {
  SpatialRef srs(OSRNewSpatialReference(nullptr));
  if (srs && from_name(srs.get(), "urn:ogc:def:crs:ogc:1.3:crs84") != OGRERR_NONE) srs.reset();
  return srs;
}

// The reference system of a `crs` member, which GDAL makes of it; else its refusal.
MemberReading read_member(const CrsMember& member, std::string_view naming) {
  const auto none = [&] { return std::unexpected(no_reference_system(naming)); };
  if (!member.object || !member.type) return none();
  const std::string_view type = *member.type;
  if (starts_with_ascii_no_case(type, "name")) {
    if (!member.name) return none();
    // GDAL does not read this short form of WGS 84 in longitude, latitude order, but its
    // fallback is that very reference system.
    if (equals_ascii_no_case(*member.name, "ogc:1.3:crs84")) return wgs84();
    return check_reading(naming, *member.name, from_name);
  }
  if (starts_with_ascii_no_case(type, "epsg")) {
    if (!member.code) return none();
    return check_reading(naming, *member.code, from_epsg, epsg_text(*member.code));
  }
  if (starts_with_ascii_no_case(type, "url") || starts_with_ascii_no_case(type, "link")) {
    // GDAL fetches a link from an address only, and no address is fetched.
    const std::optional<std::string>& link = member.url ? member.url : member.href;
    if (!link) return none();
    return std::unexpected(crs_reference_refusal(naming, *link, true));
  }
  if (equals_ascii_no_case(type, "ogc")) {
    if (!member.urn) return none();
    return check_reading(naming, *member.urn, from_urn);
  }
  return none();
}

// How a member names its reference system, for the texts.
std::string member_text(const CrsMember& member) {
  if (member.type && starts_with_ascii_no_case(*member.type, "epsg") && member.code) {
    return epsg_text(*member.code);
  }
  return utf8_lossy(member.name.value_or(member.urn.value_or("")));
}

// A reference system as a file's `crs` members give it: the member's index, or none for WGS 84,
// which a GeoJSON file or feature without `crs` is in.
using GivenSystem = std::optional<std::size_t>;

// The features' reference systems, compared: `systems` are those of the finder's members.
class FeatureSystems {
 public:
  FeatureSystems(const CrsFinder& finder, const std::vector<SpatialRef>& systems, std::string file)
      : finder_(finder), systems_(systems), wgs84_(wgs84()), file_(std::move(file)) {}

  // The system every feature is in where the file names none and each feature names the same;
  // none where the layer's own holds; the refusal where two differ.
  std::expected<SpatialRef, ErrorReport> common() const {
    const GivenSystem file = finder_.file_member();
    std::optional<std::pair<std::size_t, GivenSystem>> first;
    for (const FeatureRun& run : finder_.feature_runs()) {
      if (!run.located) continue;
      const GivenSystem given =
          run.members.empty() ? GivenSystem{} : GivenSystem{run.members.front()};
      for (const std::size_t other : run.members) {
        if (!same(given, other)) return differ(feature(run.first), given, "", other);
      }
      if (file) {
        if (given && !same(file, given)) {
          return differ("the file", file, feature(run.first), given);
        }
      } else if (!first) {
        first.emplace(run.first, given);
      } else if (!same(first->second, given)) {
        return differ(feature(first->first), first->second, feature(run.first), given);
      }
    }
    if (file || !first || !first->second) return SpatialRef{};
    return SpatialRef(OSRClone(system(first->second)));
  }

 private:
  [[nodiscard]] OGRSpatialReferenceH system(GivenSystem given) const {
    return given ? systems_[*given].get() : wgs84_.get();
  }
  [[nodiscard]] bool same(GivenSystem one, GivenSystem other) const {
    return one == other || OSRIsSame(system(one), system(other)) != 0;
  }
  [[nodiscard]] std::string text(GivenSystem given) const {
    return given ? member_text(finder_.members()[*given]) : "WGS 84 (it names none)";
  }
  static std::string feature(std::size_t index) { return fmt::format("feature {}", index); }

  // "the reference systems of x.geojson differ: feature 0 is in EPSG:25832, feature 1 in
  // EPSG:3857"; an empty `other` is `one` again.
  [[nodiscard]] std::unexpected<ErrorReport> differ(const std::string& one, GivenSystem one_system,
                                                    const std::string& other,
                                                    GivenSystem other_system) const {
    const std::string second = other.empty() ? fmt::format(" and in {}", text(other_system))
                                             : fmt::format(", {} in {}", other, text(other_system));
    return std::unexpected(
        ErrorReport::message(fmt::format("the reference systems of {} differ: {} is in {}{}", file_,
                                         one, text(one_system), second)));
  }

  const CrsFinder& finder_;
  const std::vector<SpatialRef>& systems_;
  const SpatialRef wgs84_;
  std::string file_;
};

std::expected<SpatialRef, ErrorReport> features_system(const CrsFinder& finder,
                                                       const std::vector<SpatialRef>& systems,
                                                       std::string file) {
  return FeatureSystems(finder, systems, std::move(file)).common();
}

}  // namespace

std::expected<SpatialRef, ErrorReport> check_crs_members(const confinement::ServedFile& file,
                                                         std::string_view naming, bool sequence) {
  if (!may_name_crs(file)) return SpatialRef{};
  ServedStreamBuffer buffer(file);
  std::istream stream(&buffer);
  CrsFinder finder(sequence);
  if (auto found = find_members(stream, sequence, finder); !found) {
    return std::unexpected(ErrorReport::message(
        fmt::format("{} is not JSON that can be checked for its `crs` members ({})",
                    utf8_lossy(file.name), found.error())));
  }
  std::vector<SpatialRef> systems;
  for (const CrsMember& member : finder.members()) {
    auto read = read_member(member, naming);
    if (!read) return std::unexpected(std::move(read.error()));
    systems.push_back(std::move(*read));
  }
  return features_system(finder, systems, utf8_lossy(file.name));
}

}  // namespace kel_parsers::gdal_based
