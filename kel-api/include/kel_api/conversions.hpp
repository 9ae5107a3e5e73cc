// Wire records into client records and back. A reply that the client records cannot hold (a
// required part missing, an enumeration number that names nothing) becomes a report with a fixed
// text instead of a record: "Bad value.", "owner field is set", "srs field is set", ...
#pragma once

#include <kel_geometry/attributes.hpp>

#include "kel_api/error.hpp"
#include "kel_api/records.hpp"
#include "kel_feature_class.pb.h"
#include "kel_feature_description.pb.h"
#include "kel_records.pb.h"
#include "kel_requests.pb.h"
#include "kel_upload_stream.pb.h"
#include "kel_user.pb.h"

namespace kel3_api {

[[nodiscard]] Result<UserRecord> user_from_proto(schema::User user);
[[nodiscard]] SrsRecord copy_srs_definition(proto::SrsDefinition srs);
[[nodiscard]] CommitRecord commit_from_proto(proto::CommitDesc commit);
[[nodiscard]] Result<FeatureClassRecord> feature_class_from_proto(
    proto::SimpleFeatureClassDescription description);
[[nodiscard]] Result<FeatureClassWithCount> feature_class_with_count_from_proto(
    proto::SimpleFeatureClassDescriptionWithFeatureCount entry);
[[nodiscard]] Result<FeatureClassDetails> feature_class_description_from_proto(
    proto::FeatureClassDescription description);
[[nodiscard]] Result<AttributeRecord> attribute_description_from_proto(
    proto::FeatureAttributeDescription description);
[[nodiscard]] Result<FeatureRecord> feature_description_from_proto(
    proto::FeatureDescription description);

// "Attribute datatype is Constrained but no constrained data set" for a Constrained attribute
// without its data.
[[nodiscard]] Result<proto::NewFeatureAttribute> attribute_description_to_proto(
    const NewAttribute& attribute);

// "Passed EPSG code, but no code number" for an Epsg text that is not an unsigned 32-bit decimal
// number (an optional leading "+", then digits only).
[[nodiscard]] Result<proto::SrsParams> srs_params_to_proto(const SrsChoice& choice);
[[nodiscard]] Result<proto::RequestSrs> srs_to_proto(const SrsChoice& choice);

// The data type of a set attribute value; an unset value has none: "how would we handle this".
[[nodiscard]] Result<AttributeDatatype> attribute_value_datatype(
    const kel_geometry::AttributeValue& value);

}  // namespace kel3_api
