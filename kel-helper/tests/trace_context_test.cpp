/*
 * Checks how a trace context becomes request headers, and where the current context comes from.
 * Injection writes traceparent and tracestate together, or neither when the context is invalid.
 * The current context needs both an attached recorder and an installed layer, which is given the
 * names of the open spans. The layer is shared state that outlives a test, so each test that
 * installs one removes it again.
 */
#include "kel_helper/trace_context.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"

namespace kel_helper::tracing {
namespace {

TraceContext context_of(TraceId trace_id, std::uint64_t span_id, std::uint8_t flags,
                        std::vector<std::pair<std::string, std::string>> state = {}) {
  return TraceContext{SpanContext{trace_id, span_id, flags, std::move(state)}};
}

std::map<std::string, std::string> headers_of(const TraceContext& context) {
  std::map<std::string, std::string> headers;
  inject_trace_context(context, headers);
  return headers;
}

TEST(TraceContextHeaders, ValidContextsWriteBothHeaders) {
  struct Case {
    TraceContext context;
    std::string traceparent;
    std::string tracestate;
  };
  const Case cases[] = {
      {context_of({0, 1}, 2, 1), "00-00000000000000000000000000000001-0000000000000002-01", ""},
      {context_of({0, 1}, 2, 3), "00-00000000000000000000000000000001-0000000000000002-01", ""},
      {context_of({0, 1}, 2, 2), "00-00000000000000000000000000000001-0000000000000002-00", ""},
      {context_of({0xABCDEF, 0x1}, 0xfedcba9876543210, 0, {{"a", "1"}, {"b", "2"}}),
       "00-0000000000abcdef0000000000000001-fedcba9876543210-00", "a=1,b=2"},
  };
  for (const auto& c : cases) {
    const auto headers = headers_of(c.context);
    // Comparing whole maps also shows that tracestate is written, with an empty value, when there
    // is no state.
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"traceparent", c.traceparent},
                                                           {"tracestate", c.tracestate}}));
  }
}

TEST(TraceContextHeaders, InvalidContextsWriteNothing) {
  EXPECT_TRUE(headers_of(TraceContext{}).empty());
  // A zero span id alone makes the context invalid, as does a zero trace id in the next check.
  EXPECT_TRUE(headers_of(context_of({0, 1}, 0, 1)).empty());
  EXPECT_TRUE(headers_of(context_of({0, 0}, 5, 1)).empty());
}

// Answers with a fixed valid context and keeps a copy of the span names it was asked about, to be
// read after the call.
class FixedLayer : public TraceContextLayer {
 public:
  TraceContext context_for(std::span<const std::string> spans) override {
    seen.assign(spans.begin(), spans.end());
    return context_of({0, 9}, 8, 1);
  }
  std::vector<std::string> seen;
};

TEST(CurrentTraceContext, IsEmptyWithoutRecorderOrLayer) {
  auto layer = std::make_shared<FixedLayer>();
  set_trace_context_layer(layer);
  EXPECT_FALSE(current_trace_context().span_context);  // no recorder attached
  set_trace_context_layer(nullptr);
  ScopedCapture capture;
  EXPECT_FALSE(current_trace_context().span_context);  // no layer
}

TEST(CurrentTraceContext, AsksTheLayerForTheOpenSpans) {
  auto layer = std::make_shared<FixedLayer>();
  set_trace_context_layer(layer);
  ScopedCapture capture;
  Span span("create_commit");
  const auto context = current_trace_context();
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would keep
  // the layer installed for later tests.
  set_trace_context_layer(nullptr);
  ASSERT_TRUE(context.span_context);
  EXPECT_EQ(context.span_context->span_id, 8u);
  EXPECT_EQ(layer->seen, std::vector<std::string>{"create_commit"});
}

}  // namespace
}  // namespace kel_helper::tracing
