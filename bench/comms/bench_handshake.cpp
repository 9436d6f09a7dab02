// The handshake layer over loopback: 500 handshakes each over Modbus (the inspection serving its
// registers, a PLC stand-in raising Trigger there and polling Done every 0.2 ms) and over a
// telegram link (TRIG to RES). Budget: 5 ms for the median and for the 99th percentile, reported
// as the counters median_ms and p99_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/line.hpp"
#include "comms/open_link.hpp"
#include "comms/shared_link.hpp"
#include "comms/telegram.hpp"
#include "net/socket.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor::comms;
using velmor::Result;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shared by both benchmarks: the PLC loop and serve() must run the same number of rounds, or one
// side is left waiting for the other.
constexpr int kHandshakes = 500;

// Builds a one-entry links document from the given keys and runs it through the TOML parser and
// read_links, so each link is configured as from a file.
LinkProfile profile(const std::string& keys) {
  const velmor::toml::Value doc =
      velmor::toml::parse_value("link = [{ name = \"cell\", " + keys + " }]").value();
  return read_links(*doc.as_table().find("link")).value().at("cell");
}

// Port 0 lets the system choose a port. The listener is a temporary that ends with this statement,
// leaving only the number for the server under test to bind.
std::uint16_t free_port() {
  return velmor::net::listen(*parse_socket_address("127.0.0.1:0")).value().port();
}

// Declares one integer field each way: serve() relies on a request having a first value and on an
// answer taking just one.
std::shared_ptr<SharedLink> record_for(const LinkProfile& link, const std::string& request,
                                       const std::string& answer) {
  auto record = std::make_shared<SharedLink>("cell", link, std::make_shared<LinkRegistry>());
  (void)record->declare_trigger({"t", request, {{"part", FieldType::integer()}}});
  (void)record->declare_answer({"s", answer, {{"score", FieldType::integer()}}});
  return record;
}

// The inspection's side: take each request and answer it, `count` times.
void serve(SharedLink& record, int count) {
  for (int i = 0; i < count; ++i) {
    Result<std::vector<LinkValue>> request = record.wait_request();
    if (!request.ok()) return;
    // The part number goes back as the score, so the inspection adds no work of its own to the
    // measured time.
    const std::vector<std::optional<LinkValue>> values{request->front()};
    if (!record.answer(values, true).ok()) return;
  }
}

// Takes the samples by value because it sorts them. With 500 samples the median is index 250 and
// the 99th percentile index 495.
void report(benchmark::State& state, std::vector<double> times) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_Handshake_ModbusServedRegisters(benchmark::State& state) {
  const std::uint16_t port = free_port();
  const std::string p = std::to_string(port);
  std::vector<double> times;
  for (auto _ : state) {
    auto record = record_for(
        profile("protocol = \"modbus_tcp\", role = \"server\", bind = \"127.0.0.1\", port = " + p),
        "100", "110");
    // The register server has to be up before the PLC side opens its link to the same port.
    if (!record->connect().ok()) {
      state.SkipWithError("the register server did not start");
      return;
    }
    std::thread inspection([&] { serve(*record, kHandshakes); });
    std::unique_ptr<Link> plc =
        open_link(profile("protocol = \"modbus_tcp\", host = \"127.0.0.1\", port = " + p)).value();
    // A failed read counts as false, so the polling loops simply try again.
    auto flag = [&](const char* address) {
      Result<LinkValue> v = plc->read(address, FieldType::boolean());
      return v.ok() && v->as_bool();
    };
    // The part is written before the clock starts and before Trigger rises, so it is already in
    // its register when the inspection reads the request.
    for (int i = 0; i < kHandshakes; ++i) {
      (void)plc->write("101:int", LinkValue::integer(i));
      const Clock::time_point start = Clock::now();
      (void)plc->write("100.0", LinkValue::boolean(true));
      while (!flag("110.1")) std::this_thread::sleep_for(200us);
      // The sample covers the Trigger write, the inspection's answer and the polling, so it can
      // include up to one sleep after Done was set.
      times.push_back(ms_since(start));
      (void)plc->write("100.0", LinkValue::boolean(false));
      // The inspection drops Done when it next waits; after the last answer nobody waits.
      while (i + 1 < kHandshakes && flag("110.1")) std::this_thread::sleep_for(200us);
    }
    // The thread uses record by reference and must end before this iteration releases it.
    inspection.join();
  }
  report(state, std::move(times));
}
// One iteration holds the whole batch, so the reported time is for 500 handshakes; single ones
// show only in the counters.
BENCHMARK(BM_Handshake_ModbusServedRegisters)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Handshake_TelegramTrigToRes(benchmark::State& state) {
  const std::uint16_t port = free_port();
  std::vector<double> times;
  for (auto _ : state) {
    auto record =
        record_for(profile("protocol = \"tcp\", role = \"server\", port = " + std::to_string(port)),
                   "TRIG", "RES");
    if (!record->connect().ok()) {
      state.SkipWithError("the telegram link did not listen");
      return;
    }
    std::thread inspection([&] { serve(*record, kHandshakes); });
    TcpLineStream line(connect_to_line("127.0.0.1:" + std::to_string(port), 1s).value());
    (void)line.set_read_timeout(2s);
    std::string buffer;
    for (int i = 0; i < kHandshakes; ++i) {
      // Trigger and part travel in one telegram, such as "TRIG,7", so here sending the field is
      // inside the measured time.
      const Clock::time_point start = Clock::now();
      (void)line.write_all("TRIG," + std::to_string(i) + "\r\n");
      Result<std::optional<std::string>> answer = telegram_read_frame(buffer, line, "\r\n");
      // Two cases end the run: a read error, and a successful read that brought no frame.
      if (!answer.ok() || !*answer) {
        state.SkipWithError("no answer");
        break;
      }
      times.push_back(ms_since(start));
    }
    inspection.join();
  }
  report(state, std::move(times));
}
BENCHMARK(BM_Handshake_TelegramTrigToRes)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
