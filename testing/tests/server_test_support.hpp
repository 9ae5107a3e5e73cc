// Shared pieces of the server tests: stubs, authorized contexts with deadlines, a small scenario
// and builders of upload stream items.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kel_services.grpc.pb.h"
#include "kel_testing/basic_authorization.hpp"
#include "kel_testing/test_server.hpp"

namespace kel_testing::test_support {

// Every call of the tests ends within this time, whatever the server does.
inline constexpr std::chrono::seconds kCallDeadline{60};

struct Stubs {
  explicit Stubs(const std::shared_ptr<grpc::Channel>& channel);
  std::unique_ptr<KelFeatureClassApi::Stub> feature_classes;
  std::unique_ptr<KelFeatureApi::Stub> features;
  std::unique_ptr<KelCommits::Stub> commits;
  std::unique_ptr<KelUserManagment::Stub> users;
  std::unique_ptr<KelSrsApi::Stub> srs;
  std::unique_ptr<KelNetworkApi::Stub> network;
  std::unique_ptr<KelPirk::Stub> pirk;
};

using kel_testing::basic_authorization;

// A context with a deadline and, unless empty, the given authorization header value.
std::unique_ptr<grpc::ClientContext> context_with(
    const std::string& authorization,
    std::chrono::milliseconds deadline =
        std::chrono::duration_cast<std::chrono::milliseconds>(kCallDeadline));

// Users "admin"/"secret" (Admin, id 1), "reader"/"read" (Read, id 2), "blocked"/"no"
// (Blacklist, id 3); reference system 7; feature class 10 ("Profiles", sub-features
// "Position Line" and "Horizon"); feature 500 of class 10; Pirk elements 1 and 2.
Scenario small_scenario();

TestServer start_server(const Scenario& scenario = small_scenario());

std::string admin_authorization();

// A 16-byte id whose bytes are all `seed`.
std::string id_bytes(char seed);

proto::CreateFeatureStream header_item(const std::string& id, int feature_type,
                                       const std::string& belongs_to = {});
proto::CreateFeatureStream points_item(const std::string& id, std::size_t first, std::size_t count);
proto::CreateFeatureStream segments_item(const std::string& id,
                                         const std::vector<std::pair<int, int>>& segments);
proto::CreateFeatureStream footer_item(const std::string& id);

struct UploadResult {
  grpc::Status status;
  proto::CreateFeatureResponse reply;
};

// Sends `items` on one create_feature2 call and finishes it.
UploadResult upload(Stubs& stubs, const std::vector<proto::CreateFeatureStream>& items,
                    const std::string& authorization = admin_authorization());

// A commit made through the server, for uploads that need one.
std::int64_t create_commit(Stubs& stubs);

}  // namespace kel_testing::test_support
