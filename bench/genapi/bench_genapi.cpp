// Reading a camera's feature description, beside the XML reader's own load of the same text, and
// reading an integer computed by a swiss knife over three registers of a simulated camera.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "genapi/eval.hpp"
#include "genapi/memory_port.hpp"
#include "genapi/tree.hpp"
#include "genapi/xml_cache.hpp"

namespace {

using namespace velmor::genapi;
using velmor::Result;
using velmor::Status;

// About 2 MB of description in 20,000 nodes of the kinds cameras describe, in groups of 100.
const std::string& large_description() {
  // Built on the first call and kept for the whole run, so the benchmarks that share it work on
  // identical bytes. Callers may hold the reference.
  static const std::string text = [] {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" "
        "VendorName=\"Velmor\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">\n";
    for (int i = 0; i < 20000; ++i) {
      const std::string n = std::to_string(i);
      // A group opens at each multiple of 100 and closes after the node ending in 99. The node
      // count has to stay a multiple of 100, or the last group is left open and the XML is not
      // well formed.
      if (i % 100 == 0) t += "<Group Comment=\"Block " + n + "\">\n";
      // The four kinds take turns, which puts 25 of each in every group of 100.
      switch (i % 4) {
        case 0:
          t += "  <Integer Name=\"Feature" + n + "\">\n    <pValue>Reg" + n +
               "</pValue>\n    <Min>0</Min>\n    <Max>4095</Max>\n  </Integer>\n";
          break;
        case 1:
          t += "  <IntReg Name=\"Reg" + n + "\">\n    <Address>0x" +
               std::to_string(0x1000 + i * 4) +
               "</Address>\n    <Length>4</Length>\n    <AccessMode>RW</AccessMode>\n"
               "    <pPort>Device</pPort>\n  </IntReg>\n";
          break;
        case 2:
          t += "  <Enumeration Name=\"Mode" + n +
               "\">\n    <EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>\n"
               "    <EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>\n    <pValue>Reg" +
               n + "</pValue>\n  </Enumeration>\n";
          break;
        default:
          // The tooltip needs i % 4 == 3 to get here and i % 50 == 3 as well, which leaves 3, 103,
          // 203 and so on: one per group. Its escaped ampersand gives the reader an entity to
          // decode.
          t += "  <SwissKnife Name=\"Knife" + n + "\">\n" +
               (i % 50 == 3 ? "    <ToolTip>Gain &amp; offset</ToolTip>\n" : "") +
               "    <pVariable Name=\"A\">Reg" + n +
               "</pVariable>\n    <Formula>A * 0.5</Formula>\n"
               "  </SwissKnife>\n";
          break;
      }
      if (i % 100 == 99) t += "</Group>\n";
    }
    // The port that the registers name in their pPort, declared once, after all the groups.
    t += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return t;
  }();
  return text;
}

// The baseline for BM_GenapiParseXml: the same text loaded into a bare document. load_buffer works
// on a copy of its own, so the shared text stays unchanged, and each iteration also pays for
// freeing its document.
void BM_PugixmlLoad(benchmark::State& state) {
  const std::string& text = large_description();
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

// Goes from the text to a finished NodeMap. Both benchmarks report bytes per second over the same
// text, so their rates compare directly.
void BM_GenapiParseXml(benchmark::State& state) {
  const std::string& text = large_description();
  for (auto _ : state) {
    velmor::Result<NodeMap> tree = genapi_parse_xml(text);
    if (!tree.ok()) state.SkipWithError(tree.error().text().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GenapiParseXml)->Unit(benchmark::kMillisecond);

// Budget: 5 microseconds per read.
void BM_ReadIntSwissKnifeOverThreeRegisters(benchmark::State& state) {
  const velmor::Result<NodeMap> tree = genapi_parse_xml(
      "<RegisterDescription>"
      "<IntReg Name='A'><Address>0x100</Address><Length>4</Length></IntReg>"
      "<IntReg Name='B'><Address>0x104</Address><Length>4</Length></IntReg>"
      "<IntReg Name='C'><Address>0x108</Address><Length>2</Length>"
      "<Endianess>LittleEndian</Endianess></IntReg>"
      "<IntSwissKnife Name='Sum'><pVariable Name='A'>A</pVariable><pVariable Name='B'>B"
      "</pVariable><pVariable Name='C'>C</pVariable><Formula>(A + B) * C</Formula>"
      "</IntSwissKnife></RegisterDescription>");
  MemoryPort port;
  // A and B state no byte order and are stored with the highest byte first, as 3 and 4. C is
  // declared little-endian and two bytes long, so 5, 0 reads as 5. The formula then gives (3 + 4)
  // * 5 = 35, the value checked in the loop.
  port.store(0x100, {0, 0, 0, 3});
  port.store(0x104, {0, 0, 0, 4});
  port.store(0x108, {5, 0});
  for (auto _ : state) {
    // A new evaluator for each read, so nothing it holds carries over from one iteration to the
    // next. Building it is part of the measured time.
    FeatureEval eval(*tree, port, false);
    velmor::Result<std::int64_t> value = eval.read_int("Sum", 0);
    if (!value.ok() || *value != 35) state.SkipWithError("the swiss knife read wrong");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadIntSwissKnifeOverThreeRegisters)->Unit(benchmark::kMicrosecond);

// A camera port that answers at most 512 bytes per request, as the GVCP channel does, over the
// in-memory port.
class ChunkedPort : public RegisterPort {
 public:
  explicit ChunkedPort(std::string location) : memory_(std::move(location)) {}
  // Joins the pieces in address order, so the caller sees one contiguous read: 1,200 bytes arrive
  // as 512, 512 and 176. A length of zero returns empty bytes without touching the memory, and a
  // failed piece discards what was read before it.
  Result<Bytes> read_memory(std::uint64_t address, std::uint64_t length) override {
    Bytes out;
    out.reserve(length);
    for (std::uint64_t done = 0; done < length;) {
      const std::uint64_t chunk = std::min<std::uint64_t>(512, length - done);
      auto part = memory_.read_memory(address + done, chunk);
      if (!part.ok()) return part;
      out.insert(out.end(), part->begin(), part->end());
      done += chunk;
    }
    return out;
  }
  // Writes are passed on whole; only reads are split.
  Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) override {
    return memory_.write_memory(address, bytes);
  }
  Result<std::string> xml_location() override { return memory_.xml_location(); }
  // Lets large_camera fill the memory directly.
  MemoryPort& memory() { return memory_; }

 private:
  MemoryPort memory_;
};

// Address and length are both written in hexadecimal without a prefix, so a text of 2,000,000
// bytes would end in 1E8480. The address must match the 0x10000 at which large_camera stores the
// text.
std::string large_location() {
  char length[32];
  std::snprintf(length, sizeof length, "%zX", large_description().size());
  return std::string("Local:Bench.xml;10000;") + length;
}

ChunkedPort& large_camera() {
  // Declared before the flag below, because filling the memory uses the port. Both are static, so
  // the text is stored once and the benchmarks share one camera.
  static ChunkedPort port(large_location());
  static const bool stored = [] {
    const std::string& text = large_description();
    port.memory().store(
        0x10000, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
    return true;
  }();
  (void)stored;
  return port;
}

// The cache in a folder of this run's own.
void use_cache_folder() {
  // Static, so that repeated calls point at the same folder, and a description cached by one
  // benchmark can still be found by the next.
  static const velmor::bench::BenchFolder folder;
  ::setenv("VELMOR_HOME", folder.path.c_str(), 1);
  ::unsetenv("VELMOR_NO_XML_CACHE");
}

// Opening the description with the cache warm: the key's first 512 bytes, the file, the parse.
void BM_OpenDescriptionFromCache(benchmark::State& state) {
  use_cache_folder();
  ChunkedPort& port = large_camera();
  // This untimed opening fills the cache, so that the loop does not include a first, cold one.
  if (!genapi_xml_cache(port).ok()) state.SkipWithError("the first opening failed");
  for (auto _ : state) benchmark::DoNotOptimize(genapi_xml_cache(port));
}
BENCHMARK(BM_OpenDescriptionFromCache)->Unit(benchmark::kMillisecond);

// Opening it with the cache off: every byte through the port in 512-byte reads, then the parse.
void BM_OpenDescriptionByFetching(benchmark::State& state) {
  ChunkedPort& port = large_camera();
  ::setenv("VELMOR_NO_XML_CACHE", "", 1);
  // The variable is set around this loop only. Left set, it would still be there for whatever runs
  // next in the process.
  for (auto _ : state) benchmark::DoNotOptimize(genapi_xml_cache(port));
  ::unsetenv("VELMOR_NO_XML_CACHE");
}
BENCHMARK(BM_OpenDescriptionByFetching)->Unit(benchmark::kMillisecond);

// The two ways of getting the bytes alone, without the parse both share.
void BM_FetchDescriptionThroughPort(benchmark::State& state) {
  ChunkedPort& port = large_camera();
  // Taken once outside the loop, so that only the transfer is timed. The location is a Local one,
  // so the bytes come through the port's 512-byte reads.
  const std::string location = *port.xml_location();
  for (auto _ : state) benchmark::DoNotOptimize(genapi_fetch_xml(port, location));
}
BENCHMARK(BM_FetchDescriptionThroughPort)->Unit(benchmark::kMillisecond);

void BM_ReadCachedDescriptionFile(benchmark::State& state) {
  use_cache_folder();
  ChunkedPort& port = large_camera();
  // Makes sure the cached file exists before the folder is searched for it, even when this
  // benchmark runs alone.
  if (!genapi_xml_cache(port).ok()) state.SkipWithError("the first opening failed");
  const auto folder = *xml_cache_folder();
  std::filesystem::path file;
  // The file is found by its extension, so its name need not be known here. With several matches
  // the last one listed would be used.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".xml") file = entry.path();
  for (auto _ : state) {
    // Repeats the small read that a warm opening makes for its key, so that the sum compares
    // fairly with fetching the whole text.
    auto head = port.read_memory(0x10000, 512);
    benchmark::DoNotOptimize(head);
    benchmark::DoNotOptimize(velmor::read_file(file));
  }
}
BENCHMARK(BM_ReadCachedDescriptionFile)->Unit(benchmark::kMillisecond);

}  // namespace
