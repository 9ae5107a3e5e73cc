// The eleven unary methods. Each answers from the store or with the server's error record;
// rights: reading needs any right but Blacklist, changing needs Write or Admin. Their typed
// handlers keep the signatures of the generated services; the reply goes out through the
// shaped-reply service, which all twelve methods share.
#include "services.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "error_records.hpp"
#include "feature_upload.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"
#include "proto_conversions.hpp"
#include "shaped_reply_service.hpp"

namespace kel_testing {
namespace {

using grpc::ServerContext;
using grpc::Status;
using Failure = std::optional<proto::Error>;

// An unset `Failure` means "go on"; a set one is the error record that the handler returns as its
// answer. Only the one right is refused, so a right number without a known member may still read.
Failure require_read(const User& caller) {
  if (caller.right != proto::Blacklist) return std::nullopt;
  return error_record("AccessDenied", fmt::format("The user {} may not read", caller.name));
}

// Works the other way round from `require_read`: the allowed rights are listed and any other value
// is refused, including numbers a scenario sets that have no member.
Failure require_write(const User& caller) {
  if (caller.right == proto::Write || caller.right == proto::Admin) return std::nullopt;
  return error_record("AccessDenied", fmt::format("The user {} may not change data", caller.name));
}

// Rounds down to whole seconds because `%S` would otherwise print the clock's fraction as well. A
// time of 08:05:09.7 ends in `08:05:09Z`; the system clock counts in UTC, which makes the fixed
// `Z` correct.
std::string utc_now_text() {
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                     std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Handlers here pass their method and a callback to the gate's `unary`. The callback receives the
// caller and the payload to fill, and returns either an error record or nothing for success. It
// captures the handler's parameters by reference, so it is valid only while the handler is
// running.
class FeatureClassService final {
 public:
  // Keeps a reference, so the gate must outlive this object; the same holds for the other services
  // below.
  explicit FeatureClassService(CallGate& gate) : gate_(gate) {}

  Status get_feature_class_descriptions(ServerContext* context,
                                        const proto::GetFeatureClassDescriptionsRequest* request,
                                        proto::GetFeatureClassDescriptionsResponse* reply) {
    return gate_.unary(context, Method::get_feature_class_descriptions, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         // The right is checked before the store is touched, so a refused caller
                         // gets "AccessDenied" regardless of what the store holds.
                         if (auto refused = require_read(caller)) return refused;
                         // The conversion happens inside the read callback because the loop works
                         // on references into the store, which should not be kept beyond it. With
                         // no feature classes the reply is an empty list and still a success.
                         gate_.store().read([&](const StoreData& data) {
                           for (const auto& feature_class : data.feature_classes) {
                             to_proto(data, feature_class,
                                      payload.add_feature_class_descriptions());
                           }
                         });
                         return std::nullopt;
                       });
  }

  Status get_feature_class_description(ServerContext* context,
                                       const proto::GetFeatureClassDescriptionRequest* request,
                                       proto::GetFeatureClassDescriptionResponse* reply) {
    return gate_.unary(context, Method::get_feature_class_description, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_read(caller)) return refused;
                         // Shares `describe` with `get_fc_description_of_feature`, so an unknown
                         // class gives the same error in both.
                         return describe(request->feature_class_id(),
                                         payload.mutable_feature_class_description());
                       });
  }

  Status get_fc_description_of_feature(ServerContext* context,
                                       const proto::GetFcDescriptionOfFeatureRequest* request,
                                       proto::GetFcDescriptionOfFeatureResponse* reply) {
    return gate_.unary(
        context, Method::get_fc_description_of_feature, *request, reply,
        [&](const User& caller, auto& payload) -> Failure {
          if (auto refused = require_read(caller)) return refused;
          // Only the class id leaves this callback, as a copy; the pointer to the feature does
          // not. `describe` then does a second, separate read. For a feature 12 of class 3, this
          // yields 3 and the reply describes class 3. An unknown feature ends with
          // "GeometryNotFound", a known feature of an unknown class with "FeatureClassNotFound".
          const auto feature_class_id =
              gate_.store().read([&](const StoreData& data) -> std::optional<std::int64_t> {
                const Feature* feature = data.feature(request->feature_id());
                // The explicit `std::optional` gives both branches a common type; a bare number
                // and `std::nullopt` have none.
                return feature != nullptr ? std::optional(feature->feature_class_id) : std::nullopt;
              });
          if (!feature_class_id) {
            return error_record("GeometryNotFound",
                                fmt::format("No feature has the id {}", request->feature_id()));
          }
          return describe(*feature_class_id, payload.mutable_feature_class_description());
        });
  }

  Status add_feature_attribute(ServerContext* context,
                               const proto::AddFeatureAttributeRequest* request,
                               proto::AddFeatureAttributeResponse* reply) {
    return gate_.unary(context, Method::add_feature_attribute, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_write(caller)) return refused;
                         // The whole check-and-append sequence runs in one write callback, so the
                         // checks and the change see the same data. The result is a copy of the
                         // new attribute, which can be converted after the callback has ended.
                         auto added = gate_.store().write(
                             [&](StoreData& data) { return add_attribute(data, *request); });
                         // The error is moved out of the `expected` into the returned `Failure`;
                         // `added` is not used again on this path.
                         if (!added) return std::move(added.error());
                         to_proto(*added, payload.mutable_feature_attribute_description());
                         return std::nullopt;
                       });
  }

 private:
  // Looks up and converts within a single read. `out` is written only when the class exists.
  Failure describe(std::int64_t feature_class_id, proto::FeatureClassDescription* out) {
    return gate_.store().read([&](const StoreData& data) -> Failure {
      const FeatureClass* feature_class = data.feature_class(feature_class_id);
      if (feature_class == nullptr) {
        return error_record("FeatureClassNotFound",
                            fmt::format("No feature class has the id {}", feature_class_id));
      }
      to_proto(data, *feature_class, out);
      return std::nullopt;
    });
  }

  // Checks come first and the attribute is appended last, so a refused request leaves the store as
  // it was. The order also decides which error is reported when several apply: an unknown class
  // comes before a missing attribute.
  static std::expected<Attribute, proto::Error> add_attribute(
      StoreData& data, const proto::AddFeatureAttributeRequest& request) {
    FeatureClass* feature_class = data.feature_class(request.feature_class_id());
    if (feature_class == nullptr) {
      return std::unexpected(
          error_record("FeatureClassNotFound",
                       fmt::format("No feature class has the id {}", request.feature_class_id())));
    }
    if (!request.has_attribute()) {
      return std::unexpected(error_record("Internal", "The request carries no attribute"));
    }
    const auto& wanted = request.attribute();
    // A constrained type without its data is refused here, before a list is chosen, so such an
    // attribute is never stored through this call.
    if (wanted.type() == proto::Constrained && !wanted.has_constrained_data()) {
      return std::unexpected(
          error_record("Internal", "A constrained attribute needs its constrained data"));
    }
    // Points to the list that will receive the attribute: the class's own one, or that of a
    // sub-feature kind when the request names one. The duplicate check and the append below then
    // work on either.
    std::vector<Attribute>* list = &feature_class->attributes;
    if (!wanted.sub_feature_kind().empty()) {
      const auto& kinds = feature_class->sub_features;
      // The kind must be declared in `sub_features`. An existing attribute group of that name is
      // not enough.
      if (std::none_of(kinds.begin(), kinds.end(), [&](const SubFeature& sub_feature) {
            return sub_feature.name == wanted.sub_feature_kind();
          })) {
        return std::unexpected(error_record(
            "Internal", fmt::format("The feature class {} has no sub-feature kind \"{}\"",
                                    feature_class->name, wanted.sub_feature_kind())));
      }
      auto& groups = feature_class->sub_feature_attributes;
      auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& existing) {
        return existing.sub_feature_kind == wanted.sub_feature_kind();
      });
      // A declared kind may have no attribute group yet, so the first attribute creates it.
      // `push_back` can move the vector's storage and invalidates the end iterator, which is why
      // `group` is fetched again before `list` takes an address from it.
      if (group == groups.end()) {
        groups.push_back(SubFeatureAttributes{wanted.sub_feature_kind(), {}});
        group = std::prev(groups.end());
      }
      list = &group->attributes;
    }
    // Names need to be unique only within the chosen list: "height" may exist on the class and on
    // one of its sub-feature kinds. A group created just above is empty and cannot match, so this
    // refusal never leaves an empty group behind.
    if (std::any_of(list->begin(), list->end(),
                    [&](const Attribute& existing) { return existing.name == wanted.name(); })) {
      return std::unexpected(error_record(
          "Internal", fmt::format("The attribute \"{}\" exists already", wanted.name())));
    }
    // Nothing in this function advances `next_id`; the counter is handed to the conversion that
    // builds the stored attribute.
    list->push_back(attribute_from_request(wanted, data.next_id));
    // Returned by value. A reference would point into a vector that later additions can
    // reallocate.
    return list->back();
  }

  CallGate& gate_;
};

// Recording a commit only appends an entry to the store's list; no other data is changed by it.
class CommitsService final {
 public:
  explicit CommitsService(CallGate& gate) : gate_(gate) {}

  Status CreateCommit(ServerContext* context, const proto::CreateCommitRequest* request,
                      proto::CreateCommitResponse* reply) {
    return gate_.unary(context, Method::create_commit, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_write(caller)) return refused;
                         // Taking the id and storing the commit happen in the same write callback.
                         // Commits and links draw from the same `next_id`: if it is 100, this
                         // commit gets 100 and a link created next gets 101. The author is the
                         // authorized caller, not something the request states. The lambda returns
                         // a copy, so `commit` stays valid outside.
                         const auto commit = gate_.store().write([&](StoreData& data) {
                           data.commits.push_back(Commit{data.next_id++, request->commit_message(),
                                                         utc_now_text(), caller.id});
                           return data.commits.back();
                         });
                         to_proto(commit, payload.mutable_commit());
                         return std::nullopt;
                       });
  }

 private:
  CallGate& gate_;
};

// The right that counts here is that of the caller; the user being looked up may have any right,
// Blacklist included.
class UserService final {
 public:
  explicit UserService(CallGate& gate) : gate_(gate) {}

  Status GetUserByName(ServerContext* context, const schema::GetUserByNameRequest* request,
                       schema::GetUserByNameResponse* reply) {
    return gate_.unary(context, Method::get_user_by_name, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_read(caller)) return refused;
                         // The user is converted inside the callback because `user` points into
                         // the store. The error record of the inner callback is passed on directly
                         // as the answer.
                         return gate_.store().read([&](const StoreData& data) -> Failure {
                           const User* user = data.user_by_name(request->name());
                           if (user == nullptr) {
                             return error_record("UserNotFound", "No user has this name");
                           }
                           to_proto(*user, payload.mutable_user());
                           return std::nullopt;
                         });
                       });
  }

 private:
  CallGate& gate_;
};

// Reference systems are sent in the order the store keeps them, and an empty list is a normal
// answer.
class SrsService final {
 public:
  explicit SrsService(CallGate& gate) : gate_(gate) {}

  Status list_srs(ServerContext* context, const proto::ListSrsRequest* request,
                  proto::ListSrsResponse* reply) {
    return gate_.unary(context, Method::list_srs, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_read(caller)) return refused;
                         gate_.store().read([&](const StoreData& data) {
                           for (const auto& srs : data.reference_systems) {
                             to_proto(srs, payload.add_srs_list());
                           }
                         });
                         return std::nullopt;
                       });
  }

 private:
  CallGate& gate_;
};

// The only service here without a check of rights: the user argument is left unnamed and unused,
// so a Blacklist caller gets the version too.
class NetworkService final {
 public:
  explicit NetworkService(CallGate& gate) : gate_(gate) {}

  // Every authorized user may ask; clients only read the semantic version text.
  Status get_version(ServerContext* context, const proto::GetVersionRequest* request,
                     proto::GetVersionResponse* reply) {
    return gate_.unary(
        context, Method::get_version, *request, reply, [&](const User&, auto& payload) -> Failure {
          // The inner lambda's deduced return type drops references, so the version leaves the
          // store as a copy.
          payload.set_semver(
              gate_.store().read([](const StoreData& data) { return data.version; }));
          return std::nullopt;
        });
  }

 private:
  CallGate& gate_;
};

// Elements and links are separate lists in the store. A link has one parent element and a target
// that is either another element or a feature, and `create_link` checks both when a link is added.
class PirkService final {
 public:
  explicit PirkService(CallGate& gate) : gate_(gate) {}

  Status ListAllElements(ServerContext* context, const proto::ListAllElementsRequest* request,
                         proto::ListAllElementsResponse* reply) {
    return gate_.unary(context, Method::list_all_elements, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_read(caller)) return refused;
                         // Sends the elements alone; clients get the structure between them from
                         // `ListAllElementLinks`.
                         gate_.store().read([&](const StoreData& data) {
                           for (const auto& element : data.pirk_elements) {
                             to_proto(element, payload.add_element_list());
                           }
                         });
                         return std::nullopt;
                       });
  }

  Status ListAllElementLinks(ServerContext* context,
                             const proto::ListAllElementLinksRequest* request,
                             proto::ListAllElementLinksResponse* reply) {
    return gate_.unary(context, Method::list_all_element_links, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_read(caller)) return refused;
                         // Links are sent as stored, with no check that their ends still exist.
                         // Those loaded from a scenario and those created by calls are in the same
                         // list.
                         gate_.store().read([&](const StoreData& data) {
                           for (const auto& link : data.pirk_links) {
                             to_proto(link, payload.add_nodelink_list());
                           }
                         });
                         return std::nullopt;
                       });
  }

  Status CreateLinkAdjacency(ServerContext* context,
                             const proto::CreateLinkAdjacencyRequest* request,
                             proto::CreateLinkAdjacencyResponse* reply) {
    return gate_.unary(context, Method::create_link_adjacency, *request, reply,
                       [&](const User& caller, auto& payload) -> Failure {
                         if (auto refused = require_write(caller)) return refused;
                         // As in `add_feature_attribute`, checks and change share one write
                         // callback, and the copy it returns is converted afterwards.
                         auto link = gate_.store().write(
                             [&](StoreData& data) { return create_link(data, *request); });
                         if (!link) return std::move(link.error());
                         to_proto(*link, payload.mutable_nl());
                         return std::nullopt;
                       });
  }

 private:
  // The parent is checked before the target, so when both are unknown the error names the parent.
  // Nothing is stored until the checks have passed.
  static std::expected<NodeLink, proto::Error> create_link(
      StoreData& data, const proto::CreateLinkAdjacencyRequest& request) {
    if (data.pirk_element(request.parent_id()) == nullptr) {
      return std::unexpected(error_record(
          "ElementNotFound", fmt::format("No element has the id {}", request.parent_id())));
    }
    // The target type decides where `ref_id` is looked up. With `ref_id` 5, `Element` needs an
    // element 5 and `Geometry` a feature 5; the two lists have separate ids, so the type cannot be
    // worked out from the number.
    switch (request.target_type()) {
      case proto::Element:
        if (data.pirk_element(request.ref_id()) == nullptr) {
          return std::unexpected(error_record(
              "ElementNotFound", fmt::format("No element has the id {}", request.ref_id())));
        }
        break;
      case proto::Geometry:
        if (data.feature(request.ref_id()) == nullptr) {
          return std::unexpected(error_record(
              "GeometryNotFound", fmt::format("No feature has the id {}", request.ref_id())));
        }
        break;
      // Without this refusal, a type outside the two above would be stored with a target nobody
      // had looked up.
      default:
        return std::unexpected(error_record(
            "Internal", fmt::format("Unknown link target type {}", request.target_type())));
    }
    // The values follow the member order of `NodeLink`, and several neighbours are plain integers,
    // so swapping two of them would still compile. Owner and rank are taken over as sent.
    data.pirk_links.push_back(NodeLink{data.next_id++, request.ref_id(), request.target_type(),
                                       request.parent_id(), request.owner_id(),
                                       request.sibling_rank()});
    return data.pirk_links.back();
  }

  CallGate& gate_;
};

}  // namespace

// Builds the handler objects and registers their methods under the `Method` values that the
// handlers also pass to the gate; the two must agree. The gate is passed by reference throughout
// and has to outlive the returned service.
std::unique_ptr<grpc::Service> make_services(CallGate& gate) {
  auto service = std::make_unique<ShapedReplyService>(gate);
  // One shared object serves four registrations. Shared ownership lets it live on after this
  // function's own pointer is gone.
  auto feature_classes = std::make_shared<FeatureClassService>(gate);
  service->add_unary(Method::get_feature_class_descriptions, feature_classes,
                     &FeatureClassService::get_feature_class_descriptions);
  service->add_unary(Method::get_feature_class_description, feature_classes,
                     &FeatureClassService::get_feature_class_description);
  service->add_unary(Method::get_fc_description_of_feature, feature_classes,
                     &FeatureClassService::get_fc_description_of_feature);
  service->add_unary(Method::add_feature_attribute, feature_classes,
                     &FeatureClassService::add_feature_attribute);
  // A service with a single method needs no local variable; the registration takes the only
  // pointer.
  service->add_unary(Method::create_commit, std::make_shared<CommitsService>(gate),
                     &CommitsService::CreateCommit);
  service->add_unary(Method::get_user_by_name, std::make_shared<UserService>(gate),
                     &UserService::GetUserByName);
  service->add_unary(Method::list_srs, std::make_shared<SrsService>(gate), &SrsService::list_srs);
  service->add_unary(Method::get_version, std::make_shared<NetworkService>(gate),
                     &NetworkService::get_version);
  auto pirk = std::make_shared<PirkService>(gate);
  service->add_unary(Method::list_all_elements, pirk, &PirkService::ListAllElements);
  service->add_unary(Method::list_all_element_links, pirk, &PirkService::ListAllElementLinks);
  service->add_unary(Method::create_link_adjacency, pirk, &PirkService::CreateLinkAdjacency);
  // Adds the remaining method to the same service object, next to the eleven registered above, and
  // has to run before ownership passes to the caller.
  add_feature_service(*service, gate);
  return service;
}

}  // namespace kel_testing
