// Throughput of encoding upload batches of 4096 points, against copying the same coordinates and
// against a float property batch of the same length. Items are built as the senders build them:
// into the item of an earlier batch of the same kind, which the create call hands back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kel_network/stream_encoding.hpp"
#include "kel_network/stream_messages.hpp"

namespace {

constexpr std::size_t kBatch = 4096;
constexpr kel_network::PartId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<kel_geometry::Point> batch_points() {
  std::vector<kel_geometry::Point> points(kBatch);
  for (std::size_t i = 0; i < kBatch; ++i) {
    const double d = static_cast<double>(i);
    points[i] = {4.5e5 + d * 0.25, 5.7e6 - d * 0.5, -1200.0 + d * 0.125};
  }
  return points;
}

constexpr std::int64_t kCoordinateBytes = kBatch * sizeof(kel_geometry::Point);

// Baseline: the bytes of the coordinates themselves moved once.
void BM_MemcpyCoordinates(benchmark::State& state) {
  const auto points = batch_points();
  std::vector<char> out(kCoordinateBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), points.data(), kCoordinateBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCoordinateBytes);
}
BENCHMARK(BM_MemcpyCoordinates);

double point_bytes_per_second = 0.0;

double bytes_per_second(const benchmark::State& state, std::int64_t bytes_per_iteration,
                        std::chrono::steady_clock::duration elapsed) {
  return static_cast<double>(state.iterations() * bytes_per_iteration) /
         std::chrono::duration<double>(elapsed).count();
}

// Building the item from the batch and framing it for the call.
void BM_BuildAndFramePointBatch(benchmark::State& state) {
  const auto points = batch_points();
  proto::CreateFeatureStream item;
  kel_network::SendBuffer buffer;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    kel_network::fill_point_buffer_msg(item, kId, points);
    auto framed = kel_network::encode_stream_message(item, buffer);
    benchmark::DoNotOptimize(framed->data());
  }
  point_bytes_per_second =
      bytes_per_second(state, kCoordinateBytes, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * kCoordinateBytes);
}
BENCHMARK(BM_BuildAndFramePointBatch);

// Framing alone, with the item built once.
void BM_FramePointBatch(benchmark::State& state) {
  const auto item = kel_network::make_point_buffer_msg(kId, batch_points());
  kel_network::SendBuffer buffer;
  for (auto _ : state) {
    auto framed = kel_network::encode_stream_message(item, buffer);
    benchmark::DoNotOptimize(framed->data());
  }
  state.SetBytesProcessed(state.iterations() * kCoordinateBytes);
}
BENCHMARK(BM_FramePointBatch);

// A float property batch of the same length, the other common large item. Its counter is how
// many times the point batch's bytes per second the float batch reaches.
void BM_BuildAndFrameFloatPropertyBatch(benchmark::State& state) {
  std::vector<double> values(kBatch, 3.25);
  std::vector<std::uint8_t> missing(kBatch, 0);
  proto::CreateFeatureStream item;
  kel_network::SendBuffer buffer;
  constexpr auto kValueBytes = static_cast<std::int64_t>(kBatch * sizeof(double));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    kel_network::fill_property_buffer(item, kId, missing, std::span<const double>(values));
    auto framed = kel_network::encode_stream_message(item, buffer);
    benchmark::DoNotOptimize(framed->data());
  }
  const double float_bytes_per_second =
      bytes_per_second(state, kValueBytes, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * kValueBytes);
  if (point_bytes_per_second > 0.0) {
    state.counters["float_over_point_rate"] = float_bytes_per_second / point_bytes_per_second;
  }
}
BENCHMARK(BM_BuildAndFrameFloatPropertyBatch);

}  // namespace
