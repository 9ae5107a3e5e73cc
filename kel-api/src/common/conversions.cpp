// Conversions between wire records and client records. Enumerations are mapped by member, never by
// number; a number that names no member is refused with "Bad value." instead of stopping.
#include "kel_api/conversions.hpp"

#include <charconv>
#include <kel_network/geometry_conversions.hpp>
#include <limits>

#include "kel_upload_stream.pb.h"

namespace kel3_api {
namespace {

// Turns server messages into client records, and client choices into request messages. The
// converters that can fail return either a complete record or the first error met, so a caller
// never sees a half-filled one. Those for replies own their message and move the strings out of
// it, which makes the order of checks and moves matter. The number checks at the top feed the
// record converters, and common_fields and convert_all hold the steps that several of them share.
// Nothing is kept between calls.
constexpr const char* kBadValue = "Bad value.";

// Returning the unexpected itself, not a Result, lets the same call end functions with different
// Result types.
std::unexpected<ErrorReport> fail(const char* text) {
  return std::unexpected(ErrorReport::message(text));
}

// Numbers 0 to 7 are cast unchanged, so GeometryType must keep the wire numbering and the bound
// must grow with it; 8 is refused.
Result<GeometryType> geometry_type_from(int number) {
  if (number < 0 || number > 7) return fail(kBadValue);
  return static_cast<GeometryType>(number);
}

// The mapping goes through named cases, so UserRights may number its members differently from the
// wire. A new wire member is refused until it gets a case here.
Result<UserRights> rights_from(int right) {
  switch (right) {
    case proto::Blacklist:
      return UserRights::Blacklist;
    case proto::Read:
      return UserRights::Read;
    case proto::Write:
      return UserRights::Write;
    case proto::Admin:
      return UserRights::Admin;
    default:
      return fail(kBadValue);
  }
}

// Zero gets a message of its own and is no valid tag; 1 to 5 are cast unchanged, while -1 and 6
// are invalid.
Result<FeatureClassTag> tag_from(int number) {
  if (number == 0) return fail("Tag Default has been deprecated");
  if (number < 0 || number > 5) return fail("Invalid number");
  return static_cast<FeatureClassTag>(number);
}

// Attribute types and key data types: a number outside 1..5 reads as Int.
AttributeDatatype attribute_type_or_int(int number) {
  // This never fails, so callers need no error path, but they can't tell an unknown number from a
  // real Int: 0 and 9 both give Int.
  if (number < 1 || number > 5) return AttributeDatatype::Int;
  return static_cast<AttributeDatatype>(number);
}

// Stricter than attribute_type_or_int: 6 is an error here, not Int. Zero is let through as it
// stands, so a record can hold the value 0.
Result<AttributeDatatype> constrained_type_from(int number) {
  if (number < 0 || number > 5) return fail(kBadValue);
  return static_cast<AttributeDatatype>(number);
}

// The two vector members return before the range check, so they pass whatever their wire numbers
// are. Any other number must lie in 0 to 8 and is cast unchanged, which ties those members to the
// wire numbering.
Result<PropertyDatatype> property_type_from(int number) {
  switch (number) {
    case proto::PropertyDatatype::VecFloat64:
      return PropertyDatatype::VecFloat64;
    case proto::PropertyDatatype::VecBool:
      return PropertyDatatype::VecBool;
    default:
      if (number < 0 || number > 8) return fail(kBadValue);
      return static_cast<PropertyDatatype>(number);
  }
}

// Only 0, 1 and 2 pass, cast unchanged; a further lock state needs a higher bound here.
Result<LockState> lock_state_from(int number) {
  if (number < 0 || number > 2) return fail(kBadValue);
  return static_cast<LockState>(number);
}

// One bad tag refuses the whole list. Order and duplicates are kept, and an empty list gives an
// empty vector, not an error.
Result<std::vector<FeatureClassTag>> tags_from(const google::protobuf::RepeatedField<int>& tags) {
  std::vector<FeatureClassTag> converted;
  converted.reserve(static_cast<std::size_t>(tags.size()));
  for (int tag : tags) {
    auto value = tag_from(tag);
    if (!value) return std::unexpected(std::move(value.error()));
    converted.push_back(*value);
  }
  return converted;
}

// The fields the short and the full description share, checked in the order geometry type,
// owner, owner's right, srs, tags.
template <class Description>
Result<FeatureClassRecord> common_fields(Description& description) {
  // The description is taken by reference and emptied as it is read: owner, name and srs are moved
  // out. The caller must not read those three afterwards, whether this succeeds or fails.
  auto type = geometry_type_from(description.type());
  if (!type) return std::unexpected(std::move(type.error()));
  // Without this check mutable_owner would create an empty user, and the missing owner would be
  // judged by its default right instead of being reported. The srs check below works the same way,
  // except that an empty srs would pass unnoticed.
  if (!description.has_owner()) return fail("owner field is set");
  auto owner = user_from_proto(std::move(*description.mutable_owner()));
  if (!owner) return std::unexpected(std::move(owner.error()));
  if (!description.has_srs()) return fail("srs field is set");
  auto tags = tags_from(description.tags());
  if (!tags) return std::unexpected(std::move(tags.error()));
  return FeatureClassRecord{
      .id = description.id(),
      .name = std::move(*description.mutable_name()),
      .geometry_type = *type,
      .owner = std::move(*owner),
      .srs = copy_srs_definition(std::move(*description.mutable_srs())),
      .coordinate_system = description.coordinatesystem(),
      .tags = std::move(*tags),
      .is_protected = description.is_protected(),
  };
}

Result<PropertyRecord> property_from_proto(proto::FeaturePropertyDescription property) {
  auto datatype = property_type_from(property.type());
  if (!datatype) return std::unexpected(std::move(datatype.error()));
  // The kind becomes a bool, 0 for false and 1 for true. A 2 is refused so that it can't be folded
  // into either.
  if (property.kind() != 0 && property.kind() != 1) return fail(kBadValue);
  return PropertyRecord{
      .id = property.id(),
      .name = std::move(*property.mutable_name()),
      .datatype = *datatype,
      .dimension = property.dimension(),
      .kind = property.kind() == 1,
  };
}

// The table is required, while a list without fields is accepted. An unknown key type falls back
// to Int, but an unknown number in a field refuses the whole record.
Result<ConstrainedRecord> constrained_from_proto(proto::ConstrainedData data) {
  if (!data.has_table()) return fail("Field `table` must be Some.");
  auto& table = *data.mutable_table();
  ConstrainedRecord record{
      .table_name = std::move(*table.mutable_table_name()),
      .schema_name = std::move(*table.mutable_schema_name()),
      .database_id = table.database_id(),
      .key_column_name = std::move(*table.mutable_key_column_name()),
      .key_datatype = attribute_type_or_int(table.key_datatype()),
      .fields = {},
  };
  record.fields.reserve(static_cast<std::size_t>(data.fields_size()));
  for (auto& field : *data.mutable_fields()) {
    auto datatype = constrained_type_from(field.datatype());
    if (!datatype) return std::unexpected(std::move(datatype.error()));
    // The info number passes the same 0 to 5 check as the datatype and is stored as the same
    // enumeration.
    auto info = constrained_type_from(field.info());
    if (!info) return std::unexpected(std::move(info.error()));
    record.fields.push_back(ConstrainedField{
        .column_name = std::move(*field.mutable_column_name()),
        .is_nullable = field.is_nullable(),
        .datatype = *datatype,
        .id = field.id(),
        .info = *info,
    });
  }
  return record;
}

// Converts a repeated field in order and stops at the first failure, dropping what was converted
// so far. Each entry is handed over as an rvalue, so the wire list must not be read again. The
// convert argument has to return a Result of Record.
template <class Record, class Wire, class Convert>
Result<std::vector<Record>> convert_all(google::protobuf::RepeatedPtrField<Wire>& entries,
                                        Convert convert) {
  std::vector<Record> converted;
  converted.reserve(static_cast<std::size_t>(entries.size()));
  for (auto& entry : entries) {
    auto record = convert(std::move(entry));
    if (!record) return std::unexpected(std::move(record.error()));
    converted.push_back(std::move(*record));
  }
  return converted;
}

// Pointers to the has and get accessors let one body serve the u, v and w axes, each with its own
// error text.
Result<kel_geometry::Vec3> axis_from(const proto::BoundingBox& box,
                                     bool (proto::BoundingBox::*has)() const,
                                     const proto::Point& (proto::BoundingBox::*get)() const,
                                     const char* missing) {
  // Reading an unset point yields the default message, so a missing axis would pass as the vector
  // 0, 0, 0.
  if (!(box.*has)()) return fail(missing);
  const auto& point = (box.*get)();
  return kel_geometry::Vec3{point.x(), point.y(), point.z()};
}

// An unsigned 32-bit decimal number: an optional "+", then digits only.
std::optional<std::uint32_t> parse_epsg_code(std::string_view text) {
  // from_chars takes no leading plus, so one is removed here: "+4326" is read as 4326.
  if (text.starts_with('+')) text.remove_prefix(1);
  // This refuses "", "+", "++1", "-1" and " 4326" before any number is read.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  // Digits alone can still overflow: 4294967295 is the largest code accepted, and 4294967296 makes
  // from_chars report out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

}  // namespace

// The right is the only part that can refuse a user; id and name are taken over unchecked.
Result<UserRecord> user_from_proto(schema::User user) {
  auto rights = rights_from(user.right());
  if (!rights) return std::unexpected(std::move(rights.error()));
  return UserRecord{.id = user.id(), .name = std::move(*user.mutable_name()), .rights = *rights};
}

// Nothing here can fail, so a plain record is returned; strings the server left unset arrive
// empty.
SrsRecord copy_srs_definition(proto::SrsDefinition srs) {
  return SrsRecord{
      .id = srs.id(),
      .name = std::move(*srs.mutable_name()),
      .proj_4_param = std::move(*srs.mutable_proj_4_param()),
      .code_type = std::move(*srs.mutable_code_type()),
      .code_name = std::move(*srs.mutable_code_name()),
  };
}

// The user id is a wrapper message, so its presence tells a commit without a user (nullopt) from
// one whose user id is 0.
CommitRecord commit_from_proto(proto::CommitDesc commit) {
  return CommitRecord{
      .id = commit.id(),
      .commit_message = std::move(*commit.mutable_commit_message()),
      .created_at = std::move(*commit.mutable_created_at()),
      .user_id = commit.has_user_id() ? std::optional(commit.user_id().value()) : std::nullopt,
  };
}

Result<FeatureClassRecord> feature_class_from_proto(
    proto::SimpleFeatureClassDescription description) {
  return common_fields(description);
}

Result<FeatureClassWithCount> feature_class_with_count_from_proto(
    proto::SimpleFeatureClassDescriptionWithFeatureCount entry) {
  // The description must be present, but the count has no such check: an unset count reads as 0.
  if (!entry.has_feature_class_description()) {
    return fail("feature_class_description field is set");
  }
  auto feature_class =
      feature_class_from_proto(std::move(*entry.mutable_feature_class_description()));
  if (!feature_class) return std::unexpected(std::move(feature_class.error()));
  return FeatureClassWithCount{std::move(*feature_class), entry.feature_count()};
}

// The parts are converted in a fixed order: common fields, attributes, properties, subfeature
// attributes, subfeatures. When several are bad, the earliest decides the error returned.
Result<FeatureClassDetails> feature_class_description_from_proto(
    proto::FeatureClassDescription description) {
  // This empties the name, owner and srs of the description; the steps below touch only its other
  // fields and take the common values from the record.
  auto common = common_fields(description);
  if (!common) return std::unexpected(std::move(common.error()));
  auto attributes = convert_all<AttributeRecord>(
      *description.mutable_feature_attribute_descriptions(), attribute_description_from_proto);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  auto properties = convert_all<PropertyRecord>(
      *description.mutable_feature_property_descriptions(), property_from_proto);
  if (!properties) return std::unexpected(std::move(properties.error()));
  // Each group holds an attribute list of its own, so convert_all runs again inside the lambda. A
  // bad attribute fails its group, and through it the whole description.
  auto subfeature_attributes = convert_all<SubFeatureAttributes>(
      *description.mutable_sub_feature_attribute_descriptions(),
      [](proto::SubFeatureAttributeDescription group) -> Result<SubFeatureAttributes> {
        auto attributes = convert_all<AttributeRecord>(
            *group.mutable_feature_attribute_descriptions(), attribute_description_from_proto);
        if (!attributes) return std::unexpected(std::move(attributes.error()));
        return SubFeatureAttributes{std::move(*group.mutable_sub_feature_kind()),
                                    std::move(*attributes)};
      });
  if (!subfeature_attributes) return std::unexpected(std::move(subfeature_attributes.error()));
  auto subfeatures = convert_all<SubFeatureRecord>(
      *description.mutable_subfeatures(),
      [](proto::SubFeatureDefinition definition) -> Result<SubFeatureRecord> {
        // A subfeature's type passes the same 0 to 7 check as the class itself, so one unknown
        // type refuses the class.
        auto type = geometry_type_from(definition.feature_type());
        if (!type) return std::unexpected(std::move(type.error()));
        return SubFeatureRecord{std::move(*definition.mutable_name()), *type,
                                definition.is_required(), definition.is_position_line()};
      });
  if (!subfeatures) return std::unexpected(std::move(subfeatures.error()));
  return FeatureClassDetails{
      .id = common->id,
      .name = std::move(common->name),
      .geometry_type = common->geometry_type,
      .owner = std::move(common->owner),
      .srs = std::move(common->srs),
      .coordinate_system = common->coordinate_system,
      .tags = std::move(common->tags),
      .is_protected = common->is_protected,
      .attributes = std::move(*attributes),
      .properties = std::move(*properties),
      .subfeature_attributes = std::move(*subfeature_attributes),
      .subfeatures = std::move(*subfeatures),
  };
}

// An unknown attribute type turns into Int, so only the constrained data can make this fail.
Result<AttributeRecord> attribute_description_from_proto(
    proto::FeatureAttributeDescription description) {
  AttributeRecord record{
      .id = description.id(),
      .name = std::move(*description.mutable_name()),
      .datatype = attribute_type_or_int(description.type()),
      .constrained = std::nullopt,
  };
  // Both conditions count: a Constrained attribute without data keeps nullopt and is no error, and
  // data sent with another datatype is ignored. In the other direction,
  // attribute_description_to_proto refuses a Constrained attribute without data.
  if (record.datatype == AttributeDatatype::Constrained && description.has_constrained_data()) {
    auto constrained = constrained_from_proto(std::move(*description.mutable_constrained_data()));
    if (!constrained) return std::unexpected(std::move(constrained.error()));
    record.constrained = std::move(*constrained);
  }
  return record;
}

// Type, lock state, box, origin and the three axes are checked in this order before the name is
// moved out. A record therefore has a complete box, whereas the two metadata parts may be absent.
Result<FeatureRecord> feature_description_from_proto(proto::FeatureDescription description) {
  auto type = geometry_type_from(description.type());
  if (!type) return std::unexpected(std::move(type.error()));
  auto lock_state = lock_state_from(description.lock_state());
  if (!lock_state) return std::unexpected(std::move(lock_state.error()));
  if (!description.has_box()) return fail("bbox field is set");
  const auto& box = description.box();
  // The origin is checked apart from the axes because it is converted by point_from_proto, while
  // axis_from copies x, y and z one by one.
  if (!box.has_o()) return fail("o field is set");
  auto u = axis_from(box, &proto::BoundingBox::has_u, &proto::BoundingBox::u, "u field is set");
  if (!u) return std::unexpected(std::move(u.error()));
  auto v = axis_from(box, &proto::BoundingBox::has_v, &proto::BoundingBox::v, "v field is set");
  if (!v) return std::unexpected(std::move(v.error()));
  auto w = axis_from(box, &proto::BoundingBox::has_w, &proto::BoundingBox::w, "w field is set");
  if (!w) return std::unexpected(std::move(w.error()));

  FeatureRecord record{
      .id = description.id(),
      .name = std::move(*description.mutable_name()),
      .geometry_type = *type,
      .bbox = {kel_network::point_from_proto(box.o()), *u, *v, *w},
      .feature_class_id = description.feature_class_id(),
      .lock_state = *lock_state,
      .feature_is_linked = description.feature_is_linked(),
      .additional_metadata = std::nullopt,
      .texture_metadata = std::nullopt,
  };
  // Absent metadata stays nullopt, which differs from present metadata whose vertex count is 0.
  if (description.has_additional_metadata()) {
    const auto& metadata = description.additional_metadata();
    record.additional_metadata = AdditionalMetadata{metadata.feature_id(), metadata.is_up_to_date(),
                                                    metadata.vertex_count()};
  }
  if (description.has_texture_metadata()) {
    // Mutable access is needed to move the file name out; has_texture_metadata was asked first, so
    // no empty part is created.
    auto& texture = *description.mutable_texture_metadata();
    record.texture_metadata = TextureMetadata{texture.stored_file_size(),
                                              std::move(*texture.mutable_original_file_name())};
  }
  return record;
}

// Datatypes are cast straight to wire numbers, so AttributeDatatype must keep the numbering of
// proto::AttributeType.
Result<proto::NewFeatureAttribute> attribute_description_to_proto(const NewAttribute& attribute) {
  proto::NewFeatureAttribute message;
  message.set_name(attribute.name);
  message.set_type(static_cast<proto::AttributeType>(attribute.datatype));
  if (attribute.extra_text) message.set_sub_feature_kind(*attribute.extra_text);
  // Any other datatype is finished here, and constrained data that came with it is not sent.
  if (attribute.datatype != AttributeDatatype::Constrained) return message;
  if (!attribute.constrained) {
    return fail("Attribute datatype is Constrained but no constrained data set");
  }
  const auto& data = *attribute.constrained;
  auto& constrained = *message.mutable_constrained_data();
  auto& table = *constrained.mutable_table();
  table.set_table_name(data.table_name);
  table.set_schema_name(data.schema_name);
  table.set_database_id(data.database_id);
  table.set_key_datatype(static_cast<proto::AttributeType>(data.key_datatype));
  // A new field carries just its column name and datatype; its other wire fields stay unset.
  for (const auto& [column_name, datatype] : data.fields) {
    auto& field = *constrained.add_fields();
    field.set_column_name(column_name);
    field.set_datatype(static_cast<proto::AttributeType>(datatype));
  }
  return message;
}

// A choice that is none of these four, such as an Id, gives params without a format and no error.
// srs_to_proto therefore handles Id before it calls this.
Result<proto::SrsParams> srs_params_to_proto(const SrsChoice& choice) {
  proto::SrsParams params;
  if (const auto* esri = std::get_if<srs_choice::EsriWkt>(&choice)) {
    params.mutable_esri()->set_format(esri->text);
  } else if (const auto* wkt = std::get_if<srs_choice::Wkt>(&choice)) {
    params.mutable_wkt()->set_format(wkt->text);
  } else if (const auto* proj4 = std::get_if<srs_choice::Proj4>(&choice)) {
    params.mutable_proj4()->set_format(proj4->text);
  } else if (const auto* epsg = std::get_if<srs_choice::Epsg>(&choice)) {
    // The EPSG code is the only text parsed on this side, since the wire wants a number. The other
    // three texts are sent as they are.
    const auto code = parse_epsg_code(epsg->code);
    if (!code) return fail("Passed EPSG code, but no code number");
    params.mutable_epsg()->set_code(*code);
  }
  return params;
}

Result<proto::RequestSrs> srs_to_proto(const SrsChoice& choice) {
  proto::RequestSrs request;
  if (const auto* id = std::get_if<srs_choice::Id>(&choice)) {
    // An id names an existing definition by number, so the request carries it instead of params.
    request.set_srs_id(id->id);
    return request;
  }
  auto params = srs_params_to_proto(choice);
  if (!params) return std::unexpected(std::move(params.error()));
  *request.mutable_params() = std::move(*params);
  return request;
}

// The cases are positions in the AttributeValue variant, so reordering its alternatives would
// change the results without a compile error. Position 0 and anything above 5 end in the error.
Result<AttributeDatatype> attribute_value_datatype(const kel_geometry::AttributeValue& value) {
  switch (value.index()) {
    case 1:
      return AttributeDatatype::Int;
    case 2:
      return AttributeDatatype::Float;
    case 3:
      return AttributeDatatype::String;
    case 4:
      return AttributeDatatype::Bool;
    case 5:
      return AttributeDatatype::Color;
    default:
      return fail("how would we handle this");
  }
}

}  // namespace kel3_api
