// The traceparent form is version 00, the ids in lower-case hex, and the sampled bit only.
#include "kel_helper/trace_context.hpp"

#include <fmt/format.h>

#include <mutex>

#include "kel_helper/tracing.hpp"

namespace kel_helper::tracing {
namespace {

// Finds the trace context of the calling thread's open spans and writes it as request headers. The
// process shares one layer, guarded by the mutex; a lookup asks that layer with the current span
// names, and injection formats what came back. With no recorder, no layer or an invalid context,
// no header is written.
std::mutex g_layer_mutex;
std::shared_ptr<TraceContextLayer> g_layer;

std::shared_ptr<TraceContextLayer> installed_layer() {
  // The returned copy keeps the layer alive and lets context_for run without the lock, even if
  // another thread replaces the layer meanwhile.
  std::lock_guard lock(g_layer_mutex);
  return g_layer;
}

std::string traceparent(const SpanContext& context) {
  // Zero padding keeps the widths fixed at 32, 16 and 2 digits: span id 10 becomes
  // 000000000000000a, and flags 0x03 become 01.
  return fmt::format("00-{:016x}{:016x}-{:016x}-{:02x}", context.trace_id.high,
                     context.trace_id.low, context.span_id, context.trace_flags & 0x01);
}

std::string tracestate(const SpanContext& context) {
  std::string text;
  for (const auto& [key, value] : context.trace_state) {
    if (!text.empty()) text += ',';
    text += key;
    text += '=';
    text += value;
  }
  return text;
}

}  // namespace

void set_trace_context_layer(std::shared_ptr<TraceContextLayer> layer) {
  std::lock_guard lock(g_layer_mutex);
  g_layer = std::move(layer);
}

TraceContext current_trace_context() {
  if (!enabled()) return {};
  const auto layer = installed_layer();
  if (!layer) return {};
  const auto spans = current_spans();
  return layer->context_for(spans);
}

void inject_trace_context(const TraceContext& context,
                          const std::function<void(std::string name, std::string value)>& set) {
  if (!context.span_context || !context.span_context->is_valid()) return;
  set("traceparent", traceparent(*context.span_context));
  set("tracestate", tracestate(*context.span_context));
}

void inject_trace_context(const TraceContext& context,
                          std::map<std::string, std::string>& headers) {
  inject_trace_context(context, [&headers](std::string name, std::string value) {
    // Replaces a header already stored under the same name, where a plain insert would keep the
    // old value.
    headers.insert_or_assign(std::move(name), std::move(value));
  });
}

}  // namespace kel_helper::tracing
