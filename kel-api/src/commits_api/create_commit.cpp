// Commits.
#include "../client_helper/service_of.hpp"
#include "kel_api/client_helper.hpp"
#include "kel_api/conversions.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"

namespace kel3_api::commits_api {

// Sends a commit message to the commits service and turns the commit in its reply into a
// CommitRecord; a failed call is passed on with its own error.
Result<CommitRecord> create_commit(ApiClient& client, std::string_view commit_message) {
  return client_helper::with_client(client, [&](ApiClientInner& inner) -> Result<CommitRecord> {
    proto::CreateCommitRequest request;
    request.set_commit_message(std::string(commit_message));
    auto response = client_helper::take_response_message<proto::CreateCommitResponse>(
        inner.commits, "/KelCommits/CreateCommit", request);
    if (!response) return std::unexpected(std::move(response.error()));
    // Presence has to be checked first: mutable_commit creates an absent field, so the caller
    // would get a record with id 0 and an empty message.
    if (!response->has_commit()) {
      return std::unexpected(client_helper::missing_field("Field `commit` must be Some."));
    }
    return commit_from_proto(std::move(*response->mutable_commit()));
  });
}

}  // namespace kel3_api::commits_api
