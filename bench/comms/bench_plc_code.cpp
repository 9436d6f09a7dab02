// PLC code for an interface of 200 fields per half, in every form: the STRUCT, Siemens, Logix,
// telegram, register-map and node-list texts and both function blocks. Budget: 2 ms for all.
#include <benchmark/benchmark.h>

#include <string>

#include "comms/plc_code/function_block.hpp"
#include "comms/plc_code/interface_types.hpp"

namespace {

using namespace velmor::comms;
using namespace velmor::comms::plc_code;

// Cycles through the five kinds, 40 fields of each: in0 is an integer, in4 a list of four reals,
// in5 an integer again.
std::vector<LinkField> fields(const std::string& prefix) {
  const FieldType kinds[] = {FieldType::integer(), FieldType::real(), FieldType::verdict(),
                             FieldType::boolean(),
                             FieldType::list_of(FieldType::real(), 4).value()};
  std::vector<LinkField> out;
  for (int i = 0; i < 200; ++i) out.push_back({prefix + std::to_string(i), kinds[i % 5]});
  return out;
}

// Only the two root addresses vary between the forms; the fields stay the same, so every writer
// gets the same amount of work.
Interface interface_with_roots(const std::string& request, const std::string& answer) {
  return Interface{"line_plc", Declaration{"trigger", request, fields("in")},
                   Declaration{"answer", answer, fields("out")}};
}

// The interfaces are built before the loop, so only text generation is timed.
void BM_AllForms(benchmark::State& state) {
  const Interface named = interface_with_roots("GVL_Vision.stRequest", "GVL_Vision.stResponse");
  const Interface siemens =
      interface_with_roots("ns=3;s=\"DB\".\"Request\"", "ns=3;s=\"DB\".\"Response\"");
  const Interface telegram = interface_with_roots("TRIG", "RES");
  // Here the roots are register numbers, where the other forms use names or node ids.
  const Interface modbus = interface_with_roots("100", "2000");
  const velmor::toml::Table none;
  // Summing the text sizes makes each result used, and value() requires that the writer succeeded.
  auto count = [](const velmor::Result<std::vector<GeneratedFile>>& files) {
    std::size_t bytes = 0;
    for (const GeneratedFile& f : files.value()) bytes += f.text.size();
    return bytes;
  };
  for (auto _ : state) {
    std::size_t bytes = 0;
    // These three protocols accept the same dotted names. With the calls below, one iteration
    // makes eight writer calls, six for types and two for function blocks.
    for (const char* protocol : {"ads", "opcua", "ethernet_ip"}) {
      bytes += count(write_interface_types(protocol, none, named));
    }
    bytes += count(write_interface_types("opcua", none, siemens));
    bytes += count(write_interface_types("tcp", none, telegram));
    bytes += count(write_interface_types("modbus_tcp", none, modbus));
    bytes += count(write_function_block("ads", "Bottle cap", named));
    bytes += count(write_function_block("opcua", "Bottle cap", siemens));
    benchmark::DoNotOptimize(bytes);
  }
}
// Times are shown in microseconds, so the 2 ms budget reads as 2000.
BENCHMARK(BM_AllForms)->Unit(benchmark::kMicrosecond);

}  // namespace
