// The application's states as a user leaves them before an upload: logged in to the Kel test
// server, run as a child process with the demo scenario, the profile class and ETRS89 / UTM zone
// 32N chosen. What the benchmarks that upload through the application's own calls share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "kel_api/typed_operations.hpp"
#include "kel_testing/child_server.hpp"
#include "quenby/main_view_login.hpp"
#include "quenby/states.hpp"
#include "quenby/upload/kel_api_upload_server.hpp"
#include "quenby/upload/profile_upload.hpp"
#include "run_folder.hpp"

namespace bench_support {

inline constexpr std::int64_t kDemoProfileClass = 10;
inline constexpr std::int32_t kDemoReferenceSystem = 25832;

class DemoServerSession {
 public:
  // Starts the server of `scenario` (the demo's) and logs in as the demo user; `program` names
  // the benchmark in the text of a failure, which stops it.
  DemoServerSession(const char* program, const std::filesystem::path& scenario)
      : program_(program), server_(started_server(program, scenario)) {
    **app.lock() = quenby::Credentials{.host = "localhost",
                                       .port = server_.port(),
                                       .user = "demo",
                                       .password = "demo",
                                       .cert_path = server_.ca_pem_path().string(),
                                       .store_password = false};
    quenby::UserData data;
    data.srs_list.push_back(
        kel3_api::SrsRecord{kDemoReferenceSystem, "ETRS89 / UTM zone 32N", "", "", ""});
    data.selected_class = kel3_api::FeatureClassDetails{};
    data.selected_class->id = kDemoProfileClass;
    data.user_id = 1;
    **user_data.lock() = std::move(data);
  }

  const kel_testing::ChildServer& server() const { return server_; }

  // A new client of the login, as each of the main view's server commands connects.
  kel3_api::ApiClient connect() {
    auto client = quenby::ensure_logged_in(app);
    if (!client) fail(program_, client.error().text);
    return std::move(*client);
  }

  std::int64_t create_commit(const std::string& message) {
    kel3_api::ApiClient client = connect();
    auto commit = kel3_api::commits_api::create_commit(client, message);
    kel3_api::drop_api_client(client);
    if (!commit) fail(program_, commit.error().text());
    return commit->id;
  }

  void choose_folder(const std::filesystem::path& chosen) { **folder.lock() = chosen; }

  // The page's upload command with the choices of a plain upload: the first reference system, no
  // attributes, no Pirk link, the default line checking.
  quenby::CommandAnswer<std::string> upload_profiles(std::ostream& progress) {
    return quenby::upload::upload_profiles({.selected_srs_index = 0,
                                            .commit_message = "benchmark",
                                            .selected_attributes = "[]",
                                            .auto_create_attributes = false,
                                            .link_to_pirk = std::nullopt,
                                            .gatekind = std::nullopt,
                                            .fixed_exaggeration_value = std::nullopt},
                                           {app, user_data, files, mask, folder},
                                           quenby::upload::connect_kel_api_upload_server, progress);
  }

  quenby::AppState app;
  quenby::UserDataState user_data;
  quenby::FileDataState files;
  quenby::UserMaskState mask;
  quenby::FolderState folder;

 private:
  static kel_testing::ChildServer started_server(const char* program,
                                                 const std::filesystem::path& scenario) {
    auto started = kel_testing::ChildServer::start(scenario);
    if (!started) fail(program, started.error().message);
    return std::move(*started);
  }

  const char* program_;
  kel_testing::ChildServer server_;
};

// The upload's answer when every one of `profiles` profiles was stored.
inline std::string every_profile_uploaded(std::size_t profiles) {
  return "[" + std::to_string(profiles) + "," + std::to_string(profiles) + ",[]]";
}

}  // namespace bench_support
