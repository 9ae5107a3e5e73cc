// The client's own records of what the server holds: users, reference systems, commits, feature
// classes with their attributes, properties and sub-features, and feature descriptions.
#pragma once

#include <cstdint>
#include <kel_geometry/records.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kel3_api {

// On the wire: Integer, Double, Boolean, Text, ColorAttribute, Constrained with the same numbers.
enum class AttributeDatatype : std::uint8_t {
  Int = 0,
  Float = 1,
  Bool = 2,
  String = 3,
  Color = 4,
  Constrained = 5,
};

enum class GeometryType : std::uint8_t {
  PointSet = 0,
  Tin = 1,
  MultiLine = 2,
  Tetrahedral = 3,
  Voxet = 4,
  SubdividedGeometry = 5,
  SGrid = 6,
  Profile = 7,
};

// One flag per user; the server's Right numbers differ (Admin is 4 there).
enum class UserRights : std::uint8_t {
  Blacklist = 1,
  Read = 2,
  Write = 4,
  Admin = 8,
};

// The wire's Default (0) has been given up and has no client value.
enum class FeatureClassTag : std::uint8_t {
  Segy2D = 1,
  Segy3D = 2,
  TexturedGeometry = 3,
  ElevationGrid = 4,
  ShpCollection = 5,
};

// Numbered like the wire except VecBool and VecFloat64, which swap; convert by member.
enum class PropertyDatatype : std::uint8_t {
  Int = 0,
  Float64 = 1,
  Bool = 2,
  String = 3,
  Float32 = 4,
  VecInt = 5,
  VecBool = 6,
  VecFloat64 = 7,
  VecFloat32 = 8,
};

// Passed on as the server sent it; the client gives the states no meaning.
enum class LockState : std::uint8_t { State0 = 0, State1 = 1, State2 = 2 };

struct UserRecord {
  std::int32_t id = 0;
  std::string name;
  UserRights rights = UserRights::Read;
  bool operator==(const UserRecord&) const = default;
};

struct SrsRecord {
  std::int32_t id = 0;
  std::string name;
  std::string proj_4_param;
  std::string code_type;
  std::string code_name;
  bool operator==(const SrsRecord&) const = default;
};

struct CommitRecord {
  std::int64_t id = 0;
  std::string commit_message;
  std::string created_at;  // as the server formats it
  std::optional<std::int32_t> user_id;
  bool operator==(const CommitRecord&) const = default;
};

struct FeatureClassRecord {
  std::int64_t id = 0;
  std::string name;
  GeometryType geometry_type = GeometryType::PointSet;
  UserRecord owner;
  SrsRecord srs;
  std::int32_t coordinate_system = 0;
  std::vector<FeatureClassTag> tags;
  bool is_protected = false;
  bool operator==(const FeatureClassRecord&) const = default;
};

struct FeatureClassWithCount {
  FeatureClassRecord feature_class;
  std::uint64_t feature_count = 0;
  bool operator==(const FeatureClassWithCount&) const = default;
};

struct ConstrainedField {
  std::string column_name;
  bool is_nullable = false;
  AttributeDatatype datatype = AttributeDatatype::Int;
  std::int64_t id = 0;
  // The wire's `info`, read with the data type numbering.
  AttributeDatatype info = AttributeDatatype::Int;
  bool operator==(const ConstrainedField&) const = default;
};

struct ConstrainedRecord {
  std::string table_name;
  std::string schema_name;
  std::int32_t database_id = 0;
  std::string key_column_name;
  AttributeDatatype key_datatype = AttributeDatatype::Int;
  std::vector<ConstrainedField> fields;
  bool operator==(const ConstrainedRecord&) const = default;
};

struct AttributeRecord {
  std::int64_t id = 0;
  std::string name;
  AttributeDatatype datatype = AttributeDatatype::Int;
  // Only for the datatype Constrained.
  std::optional<ConstrainedRecord> constrained;
  bool operator==(const AttributeRecord&) const = default;
};

struct PropertyRecord {
  std::int64_t id = 0;
  std::string name;
  PropertyDatatype datatype = PropertyDatatype::Int;
  std::uint64_t dimension = 0;
  bool kind = false;  // the wire's 1; passed on without meaning
  bool operator==(const PropertyRecord&) const = default;
};

struct SubFeatureAttributes {
  std::string sub_feature_kind;
  std::vector<AttributeRecord> attributes;
  bool operator==(const SubFeatureAttributes&) const = default;
};

struct SubFeatureRecord {
  std::string name;
  GeometryType geometry_type = GeometryType::PointSet;
  bool is_required = false;
  bool is_position_line = false;
  bool operator==(const SubFeatureRecord&) const = default;
};

struct FeatureClassDetails {
  std::int64_t id = 0;
  std::string name;
  GeometryType geometry_type = GeometryType::PointSet;
  UserRecord owner;
  SrsRecord srs;
  std::int32_t coordinate_system = 0;
  std::vector<FeatureClassTag> tags;
  bool is_protected = false;
  std::vector<AttributeRecord> attributes;
  std::vector<PropertyRecord> properties;
  std::vector<SubFeatureAttributes> subfeature_attributes;
  std::vector<SubFeatureRecord> subfeatures;
  bool operator==(const FeatureClassDetails&) const = default;
};

struct AdditionalMetadata {
  std::int64_t feature_id = 0;
  bool is_up_to_date = false;
  std::int64_t vertex_count = 0;
  bool operator==(const AdditionalMetadata&) const = default;
};

struct TextureMetadata {
  std::int64_t stored_file_size = 0;
  std::string original_file_name;
  bool operator==(const TextureMetadata&) const = default;
};

// A created feature as the create stream's reply describes it.
struct FeatureRecord {
  std::int64_t id = 0;
  std::string name;
  GeometryType geometry_type = GeometryType::PointSet;
  kel_geometry::BoundingBox bbox;
  std::int64_t feature_class_id = 0;
  LockState lock_state = LockState::State0;
  bool feature_is_linked = false;
  std::optional<AdditionalMetadata> additional_metadata;
  std::optional<TextureMetadata> texture_metadata;
  bool operator==(const FeatureRecord&) const = default;
};

struct NewConstrainedData {
  std::string table_name;
  std::string schema_name;
  std::int32_t database_id = 0;
  AttributeDatatype key_datatype = AttributeDatatype::Int;
  std::vector<std::pair<std::string, AttributeDatatype>> fields;  // column name, data type
};

// An attribute the client asks the server to add to a feature class.
struct NewAttribute {
  std::string name;
  std::optional<std::string> extra_text;  // the sub-feature kind; sent only when present
  AttributeDatatype datatype = AttributeDatatype::Int;
  std::optional<NewConstrainedData> constrained;
};

// The spatial reference system asked for a new feature.
namespace srs_choice {
struct EsriWkt {
  std::string text;
};
struct Wkt {
  std::string text;
};
struct Proj4 {
  std::string text;
};
// The code number as text; it is checked when the request is made.
struct Epsg {
  std::string code;
};
// A reference system the server knows, by its id.
struct Id {
  std::int32_t id = 0;
};
}  // namespace srs_choice
using SrsChoice = std::variant<srs_choice::EsriWkt, srs_choice::Wkt, srs_choice::Proj4,
                               srs_choice::Epsg, srs_choice::Id>;

}  // namespace kel3_api
