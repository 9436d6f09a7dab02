// OPC UA over loopback against our simulated server. Budgets: one Read round trip within 3x of a
// bare loopback TCP echo of the same request and answer sizes, in the same run; the handshake's
// request-to-answer sequence (the PLC raises Trigger through a second link, the vision side sees
// it, writes its answer and Done, the PLC sees Done) with median and 99th percentile under 5 ms.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "comms/links_file.hpp"
#include "comms/open_link.hpp"
#include "comms_opcua/fake_server.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;
using namespace std::chrono_literals;
using comms::FieldType;
using comms::LinkValue;

// The sizes on the wire of a Read of one Int32 at "ns=4;s=GVL.n", chunk headers included: the
// request (8 chunk header, 16 sequence header, 4 type id, 31 request header, 16 read parameters,
// 26 the node to read) and the answer (8, 16, 4, 24 response header, 4 count, 6 data value,
// 4 diagnostics).
constexpr std::size_t kReadRequestBytes = 101;
constexpr std::size_t kReadAnswerBytes = 66;

opcua::FakeOpcuaServer& server() {
  static auto* fake =
      opcua::start_fake_opcua_server(
          "127.0.0.1:0", {{"ns=4;s=GVL.n", opcua::Variant::of(std::int32_t{7})},
                          {"ns=4;s=GVL.stRequest.bTrigger", opcua::Variant::of(false)},
                          {"ns=4;s=GVL.stResponse.nResult", opcua::Variant::of(std::int32_t{0})},
                          {"ns=4;s=GVL.stResponse.bDone", opcua::Variant::of(false)}})
          .value()
          .release();
  return *fake;
}

std::unique_ptr<comms::Link> open_fake_link() {
  const std::string text = "[[link]]\nname = \"plc\"\nprotocol = \"opcua\"\nendpoint = \"" +
                           server().endpoint() + "\"\n";
  const toml::Value document = toml::parse_value(text).value();
  const comms::LinkTable table = comms::read_links(*document.as_table().find("link")).value();
  return comms::open_link(table.begin()->second).value();
}

void BM_OpcuaLink_ReadInt32(benchmark::State& state) {
  std::unique_ptr<comms::Link> link = open_fake_link();
  for (auto _ : state) {
    auto value = link->read("ns=4;s=GVL.n", FieldType::integer());
    if (!value.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OpcuaLink_ReadInt32)->UseRealTime();

// A loopback echo that reads a request of the Read's size and answers with the answer's size.
void BM_TcpEcho_SameSizes(benchmark::State& state) {
  opcua::Listener listener = opcua::listen_on("127.0.0.1:0").value();
  std::thread echo([&listener] {
    std::optional<opcua::Socket> peer;
    while (!(peer = opcua::accept_connection(listener))) std::this_thread::sleep_for(1ms);
    opcua::set_no_delay(peer->fd());
    const std::string answer(kReadAnswerBytes, 'a');
    while (opcua::read_exact(peer->fd(), kReadRequestBytes).ok()) {
      if (!opcua::write_all(peer->fd(), answer).ok()) break;
    }
  });
  opcua::Socket client(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("no echo");
  }
  opcua::set_no_delay(client.fd());
  const std::string request(kReadRequestBytes, 'r');
  for (auto _ : state) {
    if (!opcua::write_all(client.fd(), request).ok() ||
        !opcua::read_exact(client.fd(), kReadAnswerBytes).ok()) {
      state.SkipWithError("echo failed");
    }
  }
  client.close();
  echo.join();
}
BENCHMARK(BM_TcpEcho_SameSizes)->UseRealTime();

// The request-to-answer sequence over two links, step by step, with its median and 99th
// percentile over the run.
void BM_OpcuaHandshake_RequestToAnswer(benchmark::State& state) {
  std::unique_ptr<comms::Link> plc = open_fake_link();
  std::unique_ptr<comms::Link> vision = open_fake_link();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = plc->write("ns=4;s=GVL.stRequest.bTrigger", LinkValue::boolean(true)).ok();
    ok = ok && vision->read("ns=4;s=GVL.stRequest.bTrigger", FieldType::boolean()).ok();
    ok = ok && vision->write("ns=4;s=GVL.stResponse.nResult", LinkValue::integer(1)).ok();
    ok = ok && vision->write("ns=4;s=GVL.stResponse.bDone", LinkValue::boolean(true)).ok();
    ok = ok && plc->read("ns=4;s=GVL.stResponse.bDone", FieldType::boolean()).ok();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    ok = ok && plc->write("ns=4;s=GVL.stRequest.bTrigger", LinkValue::boolean(false)).ok();
    ok = ok && vision->write("ns=4;s=GVL.stResponse.bDone", LinkValue::boolean(false)).ok();
    if (!ok) state.SkipWithError("handshake step failed");
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_OpcuaHandshake_RequestToAnswer)->UseRealTime();

}  // namespace
