// W3C Trace Context of the operation in progress, for the headers of server requests.
//
// Nothing keeps distributed-trace contexts unless a layer is installed; without one every lookup
// is empty and no trace header is ever written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kel_helper::tracing {

struct TraceId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const TraceId&) const = default;
};

struct SpanContext {
  TraceId trace_id;
  std::uint64_t span_id = 0;
  // Only bit 0 (sampled) is passed on.
  std::uint8_t trace_flags = 0;
  std::vector<std::pair<std::string, std::string>> trace_state;

  bool is_valid() const { return (trace_id.high != 0 || trace_id.low != 0) && span_id != 0; }
};

struct TraceContext {
  std::optional<SpanContext> span_context;
};

// A part of the tracing facility that keeps distributed-trace contexts for its spans.
class TraceContextLayer {
 public:
  virtual ~TraceContextLayer() = default;
  // The completed context of the innermost span of `spans` (outermost first), or the empty one.
  virtual TraceContext context_for(std::span<const std::string> spans) = 0;
};

// Installs the layer process-wide; an empty pointer removes it.
void set_trace_context_layer(std::shared_ptr<TraceContextLayer> layer);

// The context of the span in progress on the calling thread: empty when no recorder is attached
// or no layer keeps contexts.
TraceContext current_trace_context();

// Writes "traceparent" and "tracestate" through `set` when the context is valid, nothing else.
void inject_trace_context(const TraceContext& context,
                          const std::function<void(std::string name, std::string value)>& set);
void inject_trace_context(const TraceContext& context, std::map<std::string, std::string>& headers);

}  // namespace kel_helper::tracing
