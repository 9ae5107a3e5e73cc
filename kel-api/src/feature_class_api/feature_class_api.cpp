// Feature classes and their attributes.
#include "../client_helper/service_of.hpp"
#include "kel_api/client_helper.hpp"
#include "kel_api/conversions.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"

namespace kel3_api::feature_class_api {

// Reads feature classes from the server and adds attributes to them. Each function sends a request
// over the client's feature_class service inside with_client and turns the reply into records of
// this API, except for one that hands back the protobuf message itself. A failed call returns its
// error before the reply is touched; where a reply must carry a single description, its presence
// is checked before use.
Result<std::vector<FeatureClassWithCount>> get_feature_class_descriptions(ApiClient& client) {
  return client_helper::with_client(
      client, [](ApiClientInner& inner) -> Result<std::vector<FeatureClassWithCount>> {
        auto response =
            client_helper::take_response_message<proto::GetFeatureClassDescriptionsResponse>(
                inner.feature_class, "/KelFeatureClassApi/get_feature_class_descriptions",
                proto::GetFeatureClassDescriptionsRequest());
        if (!response) return std::unexpected(std::move(response.error()));
        // The list has no presence check, unlike the single descriptions below, so a reply without
        // classes is not reported as a missing field.
        return client_helper::convert_list<FeatureClassWithCount>(
            *response->mutable_feature_class_descriptions(), feature_class_with_count_from_proto);
      });
}

Result<FeatureClassDetails> get_feature_class_description(ApiClient& client,
                                                          std::int64_t feature_class_id) {
  return client_helper::with_client(
      client, [&](ApiClientInner& inner) -> Result<FeatureClassDetails> {
        proto::GetFeatureClassDescriptionRequest request;
        request.set_feature_class_id(feature_class_id);
        auto response =
            client_helper::take_response_message<proto::GetFeatureClassDescriptionResponse>(
                inner.feature_class, "/KelFeatureClassApi/get_feature_class_description", request);
        if (!response) return std::unexpected(std::move(response.error()));
        // Protobuf's mutable_ accessor creates an absent submessage on demand, so without this
        // check a reply lacking the description would be converted as if the server had sent an
        // empty one.
        if (!response->has_feature_class_description()) {
          return std::unexpected(
              client_helper::missing_field("Field `feature_class_description` is Some."));
        }
        return feature_class_description_from_proto(
            std::move(*response->mutable_feature_class_description()));
      });
}

// Looks the class up by the id of a feature and returns the description as the protobuf message,
// not as the FeatureClassDetails of get_feature_class_description, so its callers depend on the
// wire type.
Result<proto::FeatureClassDescription> get_fc_description_of_feature(ApiClient& client,
                                                                     std::int64_t feature_id) {
  return client_helper::with_client(
      client, [&](ApiClientInner& inner) -> Result<proto::FeatureClassDescription> {
        proto::GetFcDescriptionOfFeatureRequest request;
        request.set_feature_id(feature_id);
        auto response =
            client_helper::take_response_message<proto::GetFcDescriptionOfFeatureResponse>(
                inner.feature_class, "/KelFeatureClassApi/get_fc_description_of_feature", request);
        if (!response) return std::unexpected(std::move(response.error()));
        if (!response->has_feature_class_description()) {
          return std::unexpected(
              client_helper::missing_field("Field `feature_class_description` is Some."));
        }
        return std::move(*response->mutable_feature_class_description());
      });
}

Result<AttributeRecord> add_feature_attribute(ApiClient& client, std::int64_t feature_class_id,
                                              const NewAttribute& attribute) {
  // Converted before with_client runs, so an attribute that fails to convert ends here and no
  // request is sent.
  auto message = attribute_description_to_proto(attribute);
  if (!message) return std::unexpected(std::move(message.error()));
  // The lambda moves the converted message into the request, so it may run only once for each
  // conversion.
  return client_helper::with_client(client, [&](ApiClientInner& inner) -> Result<AttributeRecord> {
    proto::AddFeatureAttributeRequest request;
    request.set_feature_class_id(feature_class_id);
    *request.mutable_attribute() = std::move(*message);
    auto response = client_helper::take_response_message<proto::AddFeatureAttributeResponse>(
        inner.feature_class, "/KelFeatureClassApi/add_feature_attribute", request);
    if (!response) return std::unexpected(std::move(response.error()));
    if (!response->has_feature_attribute_description()) {
      return std::unexpected(
          client_helper::missing_field("Field `feature_attribute_description` is Some."));
    }
    // Built from the reply rather than from `attribute`, so the caller gets the attribute as the
    // server describes it.
    return attribute_description_from_proto(
        std::move(*response->mutable_feature_attribute_description()));
  });
}

}  // namespace kel3_api::feature_class_api
