// Peak memory of looking inside a support attachment for private keys: a gzip of 1 GiB of zeros
// (a gzip bomb of 1 MB), a gzip of that gzip, and a harmless 32 MiB log beside them. Goal: the
// peak grows by under 96 MB above the attachment's own bytes for every one of them, since what is
// unpacked is looked through a piece at a time and the bombs are refused as no log expands so
// far (measured: 1.3, 0 and 0 MB, where the bomb took 532 MB once and 64 MB before). The counters
// are the growth of the process's peak resident size over the run, in megabytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "cli/support/attachment_secrets.hpp"
#include "peak_memory.hpp"

namespace velmor::bench {
namespace {

// `count` copies of `piece`, gzipped a piece at a time.
std::string gzipped(const std::string& piece, std::size_t count) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char chunk[1 << 16];
  for (std::size_t i = 0; i < count; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    const int flush = i + 1 == count ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk);
      stream.avail_out = sizeof chunk;
      deflate(&stream, flush);
      out.append(chunk, sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

void look_inside(benchmark::State& state, const std::string& attachment, bool refused) {
  const long before = reset_peak();
  for (auto _ : state) {
    const bool was_refused = cli::attachment_refusal(attachment).has_value();
    if (was_refused != refused) state.SkipWithError("answered otherwise than expected");
  }
  state.counters["peak_growth_MB"] = static_cast<double>(status_kib("VmHWM:") - before) / 1024;
  state.counters["attachment_MB"] = static_cast<double>(attachment.size()) / (1 << 20);
}

const std::string& gzip_bomb() {
  static const std::string bomb = gzipped(std::string(std::size_t{1} << 20, '\0'), 1024);
  return bomb;
}

void BM_GzipOfOneGibOfZeros(benchmark::State& state) {
  look_inside(state, gzip_bomb(), true);
}
BENCHMARK(BM_GzipOfOneGibOfZeros)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GzipOfThatGzip(benchmark::State& state) {
  static const std::string twice = gzipped(gzip_bomb(), 1);
  look_inside(state, twice, true);
}
BENCHMARK(BM_GzipOfThatGzip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GzipOfA32MibLog(benchmark::State& state) {
  static const std::string line = "12:00:01 frame 1 pass ok, nothing secret here\n";
  static const std::string log = gzipped(line, (std::size_t{32} << 20) / line.size());
  look_inside(state, log, false);
}
BENCHMARK(BM_GzipOfA32MibLog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velmor::bench
