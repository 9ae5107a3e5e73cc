// Throughput of encoding upload batches of 4096 points, against copying the same coordinates and
// against a float property batch of the same length (both batches timed in turn in one
// benchmark). Items are built as the senders build them: into the item of an earlier batch of
// the same kind, which the create call hands back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "../alternating_timing.hpp"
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

// Building the item of a point batch and framing it for the call, into the item and buffer of
// the batch before.
class PointBatchEncoder {
 public:
  void operator()() {
    kel_network::fill_point_buffer_msg(item_, kId, points_);
    auto framed = kel_network::encode_stream_message(item_, buffer_);
    benchmark::DoNotOptimize(framed->data());
  }

 private:
  std::vector<kel_geometry::Point> points_ = batch_points();
  proto::CreateFeatureStream item_;
  kel_network::SendBuffer buffer_;
};

// The same for a float property batch of the same length, the other common large item.
class FloatBatchEncoder {
 public:
  static constexpr auto kValueBytes = static_cast<std::int64_t>(kBatch * sizeof(double));

  void operator()() {
    kel_network::fill_property_buffer(item_, kId, missing_, std::span<const double>(values_));
    auto framed = kel_network::encode_stream_message(item_, buffer_);
    benchmark::DoNotOptimize(framed->data());
  }

 private:
  std::vector<double> values_ = std::vector<double>(kBatch, 3.25);
  std::vector<std::uint8_t> missing_ = std::vector<std::uint8_t>(kBatch, 0);
  proto::CreateFeatureStream item_;
  kel_network::SendBuffer buffer_;
};

void BM_BuildAndFramePointBatch(benchmark::State& state) {
  PointBatchEncoder encode;
  for (auto _ : state) encode();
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

void BM_BuildAndFrameFloatPropertyBatch(benchmark::State& state) {
  FloatBatchEncoder encode;
  for (auto _ : state) encode();
  state.SetBytesProcessed(state.iterations() * FloatBatchEncoder::kValueBytes);
}
BENCHMARK(BM_BuildAndFrameFloatPropertyBatch);

// Both kinds in every iteration, a run of each in turn, as a part's sender sends its batches
// kind by kind: `float_over_point_rate` is how many times the point batch's bytes per second the
// float batch reaches, the point batch counting its coordinates.
void BM_FloatBatchAgainstPointBatch(benchmark::State& state) {
  constexpr int kBatchesPerTurn = 64;
  PointBatchEncoder encode_points;
  FloatBatchEncoder encode_floats;
  bench_support::AlternatingTiming timing;
  for (auto _ : state) {
    timing.round(
        [&] {
          for (int i = 0; i < kBatchesPerTurn; ++i) encode_floats();
        },
        [&] {
          for (int i = 0; i < kBatchesPerTurn; ++i) encode_points();
        });
  }
  const double batches = static_cast<double>(state.iterations()) * kBatchesPerTurn;
  const double float_rate = batches * FloatBatchEncoder::kValueBytes / timing.first_seconds();
  const double point_rate = batches * kCoordinateBytes / timing.second_seconds();
  state.counters["float_over_point_rate"] = float_rate / point_rate;
}
BENCHMARK(BM_FloatBatchAgainstPointBatch);

}  // namespace
