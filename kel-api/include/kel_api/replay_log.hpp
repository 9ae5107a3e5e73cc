// The API client's names for the log that keeps a streamed request for its one resend after an
// "Invalid session" refusal (see kel_network/replay_log.hpp and
// InterceptedChannel::run_with_session_retry).
#pragma once

#include <kel_network/replay_log.hpp>

namespace kel3_api::retry_helper {

using kel_network::kFrameHeaderBytes;
using kel_network::kReplayLimitBytes;
using kel_network::note_replay_impossible;
using kel_network::ReplayLog;

}  // namespace kel3_api::retry_helper
