// Field-by-field copies between the store's records and the wire messages. Enumeration numbers
// are passed through unchanged, so scenarios can send numbers that name no member.
#include "proto_conversions.hpp"

namespace kel_testing {

// Each to_proto overload fills a message that the caller owns, and the larger ones call the
// smaller ones for nested records. Both forms of a class description pass through fill_identity,
// which finds owner and reference system in the store data by id. Optional parts are written only
// when the record has them, because merely asking protobuf for a mutable submessage makes it
// present. In the other direction, attribute_from_request builds a store attribute from a request
// and draws its ids from a counter that the caller keeps.
void to_proto(const User& user, schema::User* out) {
  out->set_id(user.id);
  out->set_name(user.name);
  out->set_right(static_cast<proto::Right>(user.right));
}

void to_proto(const ReferenceSystem& srs, proto::SrsDefinition* out) {
  out->set_id(srs.id);
  out->set_name(srs.name);
  out->set_proj_4_param(srs.proj4);
  out->set_code_type(srs.code_type);
  out->set_code_name(srs.code_name);
}

void to_proto(const Attribute& attribute, proto::FeatureAttributeDescription* out) {
  out->set_id(attribute.id);
  out->set_name(attribute.name);
  out->set_type(static_cast<proto::AttributeType>(attribute.type));
  // Returning here leaves the submessage unset, so a receiver can tell an unconstrained attribute
  // from one whose constraint data is empty.
  if (!attribute.constrained_data) return;
  // This call alone marks the constraint data as present, even if there is no table and no column
  // to add below.
  auto* data = out->mutable_constrained_data();
  if (const auto& table = attribute.constrained_data->table) {
    auto* wire_table = data->mutable_table();
    wire_table->set_table_name(table->table_name);
    wire_table->set_schema_name(table->schema_name);
    wire_table->set_database_id(table->database_id);
    wire_table->set_key_column_name(table->key_column_name);
    wire_table->set_key_datatype(static_cast<proto::AttributeType>(table->key_datatype));
  }
  for (const auto& column : attribute.constrained_data->fields) {
    auto* field = data->add_fields();
    field->set_column_name(column.column_name);
    field->set_is_nullable(column.is_nullable);
    field->set_datatype(static_cast<proto::AttributeType>(column.datatype));
    field->set_id(column.id);
    field->set_info(static_cast<proto::ConstrainedInfo>(column.info));
  }
}

void to_proto(const PirkElement& element, proto::PirkElement* out) {
  out->set_id(element.id);
  // Both calls reach the same body: the first creates it and the second adds to it. The body is
  // therefore present even when the label is empty and the owner is 0.
  out->mutable_body()->set_label(element.label);
  out->mutable_body()->set_owner_id(element.owner_id);
}

void to_proto(const NodeLink& link, proto::NodeLink* out) {
  out->set_id(link.id);
  out->set_ref_id(link.ref_id);
  out->set_target_type(static_cast<proto::LinkTargetType>(link.target_type));
  out->set_parent_id(link.parent_id);
  out->set_owner_id(link.owner_id);
  out->set_sibling_rank(link.sibling_rank);
}

void to_proto(const Commit& commit, proto::CommitDesc* out) {
  out->set_id(commit.id);
  out->set_commit_message(commit.commit_message);
  out->set_created_at(commit.created_at);
  // The user id travels in a wrapper message, so a commit by user 0 stays distinct from a commit
  // without a user.
  if (commit.user_id) out->mutable_user_id()->set_value(*commit.user_id);
}

namespace {

// The identity fields that both forms of a class description share.
template <typename Description>
void fill_identity(const StoreData& data, const FeatureClass& feature_class, Description* out) {
  out->set_id(feature_class.id);
  out->set_name(feature_class.name);
  out->set_type(static_cast<proto::GeometryType>(feature_class.type));
  // The lookup yields null for an id without a record. Testing it before mutable_owner() keeps an
  // empty owner out of the message.
  if (const User* owner = data.user_by_id(feature_class.owner_id)) {
    to_proto(*owner, out->mutable_owner());
  }
  if (const ReferenceSystem* srs = data.reference_system(feature_class.srs_id)) {
    to_proto(*srs, out->mutable_srs());
  }
  out->set_coordinatesystem(feature_class.coordinatesystem);
  for (const auto tag : feature_class.tags) out->add_tags(static_cast<proto::FeatureClassTag>(tag));
  out->set_is_protected(feature_class.is_protected);
}

}  // namespace

// The full form: the shared identity fields, then attributes, properties, attributes grouped by
// sub-feature kind, and sub-features. Each list is appended in store order, so `out` should arrive
// empty; entries already in it would stay in front.
void to_proto(const StoreData& data, const FeatureClass& feature_class,
              proto::FeatureClassDescription* out) {
  fill_identity(data, feature_class, out);
  for (const auto& attribute : feature_class.attributes) {
    to_proto(attribute, out->add_feature_attribute_descriptions());
  }
  for (const auto& property : feature_class.properties) {
    auto* wire = out->add_feature_property_descriptions();
    wire->set_id(property.id);
    wire->set_name(property.name);
    wire->set_type(static_cast<proto::PropertyDatatype>(property.type));
    wire->set_dimension(property.dimension);
    wire->set_kind(static_cast<proto::PropertyLocation>(property.kind));
  }
  for (const auto& group : feature_class.sub_feature_attributes) {
    auto* wire = out->add_sub_feature_attribute_descriptions();
    wire->set_sub_feature_kind(group.sub_feature_kind);
    for (const auto& attribute : group.attributes) {
      // Grouped attributes use the same conversion as the class's own, so their constraint data is
      // carried along too.
      to_proto(attribute, wire->add_feature_attribute_descriptions());
    }
  }
  for (const auto& sub_feature : feature_class.sub_features) {
    auto* wire = out->add_subfeatures();
    wire->set_name(sub_feature.name);
    wire->set_feature_type(static_cast<proto::GeometryType>(sub_feature.feature_type));
    wire->set_is_required(sub_feature.is_required);
    wire->set_is_position_line(sub_feature.is_position_line);
  }
}

// The short form: the identity fields go into a nested description, while the count sits beside it
// and is asked of the store data at each call instead of being read from the class record.
void to_proto(const StoreData& data, const FeatureClass& feature_class,
              proto::SimpleFeatureClassDescriptionWithFeatureCount* out) {
  fill_identity(data, feature_class, out->mutable_feature_class_description());
  out->set_feature_count(data.feature_count(feature_class.id));
}

// Ids are taken in order, the attribute first and then its columns. With next_id at 10 and two
// constrained columns, the attribute gets 10, the columns get 11 and 12, and next_id is left at
// 13. Without constraint data only one id is used. The caller must keep the counter from being
// used by two threads at once, as it is a plain integer.
Attribute attribute_from_request(const proto::NewFeatureAttribute& request, std::int64_t& next_id) {
  Attribute attribute{next_id++, request.name(), request.type(), std::nullopt};
  if (!request.has_constrained_data()) return attribute;
  ConstrainedData data;
  // A request may name columns without a table; data.table then stays empty and the columns are
  // still taken.
  if (request.constrained_data().has_table()) {
    const auto& table = request.constrained_data().table();
    data.table = TableDescription{table.table_name(), table.schema_name(), table.database_id(),
                                  table.key_column_name(), table.key_datatype()};
  }
  for (const auto& field : request.constrained_data().fields()) {
    // The false and the 0 are fixed values, not read from the request; only the column name and
    // data type come from it.
    data.fields.push_back(
        ConstrainedColumn{next_id++, field.column_name(), false, field.datatype(), 0});
  }
  attribute.constrained_data = std::move(data);
  return attribute;
}

}  // namespace kel_testing
