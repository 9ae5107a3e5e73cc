// Opening a connection: certificate, endpoint, TLS channel, readiness, version check.
#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <kel_helper/tracing.hpp>
#include <kel_network/client_channel.hpp>

#include "kel_api/api_client.hpp"
#include "kel_api/network_api.hpp"
#include "kel_api/semver.hpp"
#include "kel_api/utils.hpp"
#include "trace_targets.hpp"

namespace kel3_api {
namespace {

ErrorReport transport_error(std::string detail) {
  return ErrorReport(utils::TransportError{std::move(detail)});
}

grpc::ChannelArguments keepalive_arguments(const CallSettings& settings) {
  grpc::ChannelArguments arguments;
  // A peer that died or froze under a running call closes the connection after an unanswered
  // ping, so the call ends instead of waiting forever. No pings while no call runs.
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(settings.keepalive_time.count()));
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS,
                   static_cast<int>(settings.keepalive_timeout.count()));
  arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  return arguments;
}

// Checks that the root certificate text holds at least one certificate that TLS can use, so that
// a broken file is reported before any connection is attempted.
bool is_usable_pem(const std::string& pem) {
  return pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

}  // namespace

Result<ApiClient> connect(std::string_view host, std::uint16_t port, std::string_view user,
                          std::string_view password, std::string_view cert_path,
                          CallSettings settings) {
  if (cert_path.empty()) {
    return std::unexpected(ErrorReport::message("TLS certificate must be set."));
  }
  auto root_pem = utils::load_root_certificate(cert_path);
  if (!root_pem) return std::unexpected(std::move(root_pem.error()));

  auto target = utils::endpoint_target(host, port);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!is_usable_pem(*root_pem)) {
    return std::unexpected(transport_error("the root certificate is not PEM text"));
  }

  auto channels = kel_network::create_client_channel_pool(*target, std::move(*root_pem),
                                                          keepalive_arguments(settings));
  // The first connection is made here; the version call below is lent the channel it made.
  auto ready = channels->lease().wait_until_ready(std::chrono::system_clock::now() +
                                                  settings.connect_timeout);
  if (!ready) {
    auto cause = fmt::format("no connection to {}: {}", *target, ready.error().cause);
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCommonTraceTarget, "{}", cause);
    return std::unexpected(transport_error(std::move(cause)));
  }

  auto client =
      build_api_client(std::string(user), std::string(password), std::move(channels), settings);
  auto inner = get_client(client);
  if (!inner) return std::unexpected(std::move(inner.error()));

  auto version_text = network_api::get_version((*inner)->network);
  if (!version_text) {
    drop_api_client(client);
    return std::unexpected(std::move(version_text.error()));
  }
  auto version = utils::parse_semver(*version_text);
  if (!version) {
    drop_api_client(client);
    return std::unexpected(std::move(version.error()));
  }
  if (!utils::matches_required_feature_level(*version)) {
    drop_api_client(client);
    return std::unexpected(ErrorReport::message(
        fmt::format("Kel-Api requires feature level {} but server only supports level {}",
                    utils::kRequiredFeatureLevel, *version_text)));
  }
  return client;
}

}  // namespace kel3_api
