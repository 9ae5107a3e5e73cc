// The store's records as the wire messages that replies carry, and new attributes from requests.
#pragma once

#include <cstdint>

#include "kel_feature_class.pb.h"
#include "kel_records.pb.h"
#include "kel_requests.pb.h"
#include "kel_testing/store.hpp"
#include "kel_user.pb.h"

namespace kel_testing {

void to_proto(const User& user, schema::User* out);
void to_proto(const ReferenceSystem& srs, proto::SrsDefinition* out);
void to_proto(const Attribute& attribute, proto::FeatureAttributeDescription* out);
void to_proto(const PirkElement& element, proto::PirkElement* out);
void to_proto(const NodeLink& link, proto::NodeLink* out);
void to_proto(const Commit& commit, proto::CommitDesc* out);
// Owner and srs are looked up in `data`; one that names no record stays absent.
void to_proto(const StoreData& data, const FeatureClass& feature_class,
              proto::FeatureClassDescription* out);
void to_proto(const StoreData& data, const FeatureClass& feature_class,
              proto::SimpleFeatureClassDescriptionWithFeatureCount* out);

// `next_id` hands out the ids of the attribute and of its constrained columns.
Attribute attribute_from_request(const proto::NewFeatureAttribute& request, std::int64_t& next_id);

}  // namespace kel_testing
