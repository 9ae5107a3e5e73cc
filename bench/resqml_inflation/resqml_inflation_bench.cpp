// A RESQML package's inflation as the package walk does it (the archive opened, one large part
// read, its length and CRC-32 checked) against what `unzip -p` does with the same entry: zlib or
// libzstd decoding the compressed bytes straight from memory into fresh memory of the right size
// (never touched before, as the package's output is not), then the CRC-32 checked, in the same
// run. The part is 64 MiB of XML text (a long string table, some 8:1 compressed) or 256 MiB of
// zeros (the most a part may hold, some 1000:1), stored with Deflate or Zstandard.
// `ours_over_plain` is the package's time over the plain read's; `ours_over_decoding` the
// package's time over the plain decoding's alone, without the check.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "../alternating_timing.hpp"
#include "../run_folder.hpp"
#include "kel_parsers/resqml/epc_archive.hpp"
#include "raw_zip.hpp"

namespace {

using kel_parsers::resqml::test::RawZipEntry;
using kel_parsers::resqml::test::ZipEntry;

enum Codec { kDeflate, kZstd };
enum Content { kText, kZeros };

[[noreturn]] void fail(const std::string& text) {
  bench_support::fail("resqml_inflation_bench", text);
}

std::string part_bytes(Content content) {
  if (content == kZeros) return std::string(std::size_t{256} << 20, '\0');
  std::string text = "<resqml2:StringTableLookup>";
  for (std::uint64_t n = 0; text.size() < (std::size_t{64} << 20); ++n) {
    text += fmt::format(
        "<resqml2:Value><resqml2:Key>{}</resqml2:Key><resqml2:Value>facies {}</resqml2:Value>"
        "</resqml2:Value>\n",
        n, n * 2654435761u % 977);
  }
  return text;
}

// One package per codec and content, written once into a folder that removes itself at exit.
struct Package {
  std::string file_name;
  RawZipEntry part;
};

const std::filesystem::path& folder() {
  return bench_support::run_folder("resqml_inflation_bench");
}

const Package& package(Codec codec, Content content) {
  static std::map<std::pair<Codec, Content>, Package> written;
  const auto found = written.find({codec, content});
  if (found != written.end()) return found->second;
  const ZipEntry entry{"part.xml", part_bytes(content)};
  Package made{fmt::format("{}_{}.epc", codec == kDeflate ? "deflate" : "zstd",
                           content == kText ? "text" : "zeros"),
               codec == kDeflate ? kel_parsers::resqml::test::deflate_entry(entry)
                                 : kel_parsers::resqml::test::zstd_entry(entry)};
  if (made.part.data.empty()) fail("the part could not be compressed");
  const std::string archive = kel_parsers::resqml::test::raw_zip_archive({made.part});
  std::ofstream out(folder() / made.file_name, std::ios::binary | std::ios::trunc);
  out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  if (!out) fail("the package could not be written");
  return written.emplace(std::pair{codec, content}, std::move(made)).first->second;
}

std::size_t read_through_package(const Package& package) {
  auto archive = kel_parsers::resqml::EpcArchive::open(folder(), package.file_name);
  if (!archive) fail(archive.error().text());
  auto bytes = archive->read_entry(package.part.name);
  if (!bytes) fail(bytes.error().text());
  return bytes->size();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds the plain read spent decoding, and checking what it decoded.
struct PlainSeconds {
  double decoding = 0.0;
  double checking = 0.0;
};

std::size_t plain_read(Codec codec, const RawZipEntry& part, PlainSeconds& seconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto output = std::make_unique_for_overwrite<char[]>(part.size);
  std::size_t size = 0;
  if (codec == kZstd) {
    size = ZSTD_decompress(output.get(), part.size, part.data.data(), part.data.size());
    if (ZSTD_isError(size)) fail(ZSTD_getErrorName(size));
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fail("inflateInit2");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data.data()));
    stream.avail_in = static_cast<uInt>(part.data.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.get());
    stream.avail_out = static_cast<uInt>(part.size);
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) fail("inflate");
    inflateEnd(&stream);
    size = stream.total_out;
  }
  seconds.decoding += seconds_since(start);
  const auto checked = std::chrono::steady_clock::now();
  if (crc32_z(0, reinterpret_cast<const Bytef*>(output.get()), size) != part.crc) fail("CRC-32");
  seconds.checking += seconds_since(checked);
  return size;
}

// Both sides in each iteration, in turn.
void BM_PackageAgainstPlainInflation(benchmark::State& state) {
  const auto codec = static_cast<Codec>(state.range(0));
  const auto content = static_cast<Content>(state.range(1));
  const Package& written = package(codec, content);
  bench_support::AlternatingTiming timing;
  PlainSeconds plain_seconds;
  for (auto _ : state) {
    std::size_t ours = 0;
    std::size_t plain = 0;
    timing.round([&] { ours = read_through_package(written); },
                 [&] { plain = plain_read(codec, written.part, plain_seconds); });
    if (ours != plain || ours != written.part.size) fail("the two sides read different lengths");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ours_s"] = timing.first_seconds() / iterations;
  state.counters["plain_s"] = timing.second_seconds() / iterations;
  state.counters["plain_check_s"] = plain_seconds.checking / iterations;
  state.counters["ours_over_plain"] = timing.first_seconds() / timing.second_seconds();
  state.counters["ours_over_decoding"] = timing.first_seconds() / plain_seconds.decoding;
  state.counters["ours_MiB_per_s"] =
      static_cast<double>(written.part.size) * iterations / timing.first_seconds() / (1 << 20);
  state.SetLabel(fmt::format("{} {}", codec == kDeflate ? "deflate" : "zstd",
                             content == kText ? "64 MiB text" : "256 MiB zeros"));
}

BENCHMARK(BM_PackageAgainstPlainInflation)
    ->ArgsProduct({{kDeflate, kZstd}, {kText, kZeros}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
