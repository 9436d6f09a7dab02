// ADS over loopback, with the simulated ADS device as the PLC. Budgets: one Read by handle within
// 3x of a bare loopback TCP echo of the same sizes (50 bytes each way), measured in the same run;
// a trigger answered over two `ads` links (the PLC side and the inspection side, polling every
// 2 ms) with its median and 99th percentile under 5 ms.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "comms/ads_link.hpp"
#include "comms_ads/fake.hpp"

namespace {

using namespace velmor;
using namespace std::chrono_literals;

const std::vector<ads::FakeAdsPoint> kPoints = {
    {"GVL.stReq.Trigger", "BOOL"},     {"GVL.stReq.nPart", "DINT"}, {"GVL.stRes.Busy", "BOOL"},
    {"GVL.stRes.ResultValid", "BOOL"}, {"GVL.stRes.Done", "BOOL"},  {"GVL.stRes.nVerdict", "INT"},
};

ads::FakeAdsDevice& device() {
  static auto* fake = new ads::FakeAdsDevice(
      ads::start_fake_ads_device("127.0.0.1:0", kPoints, true, ~std::uint64_t{0}).value());
  return *fake;
}

ads::AdsSettings settings() {
  ads::AdsSettings s;
  s.host = "127.0.0.1";
  s.tcp_port = device().port();
  s.target = {127, 0, 0, 1, 1, 1};
  s.source = {127, 0, 0, 1, 1, 1};
  s.source_port = 40000;
  return s;
}

void BM_Ads_ReadByHandle(benchmark::State& state) {
  ads::AdsClient client = comms::connect_ads_client(settings()).value();
  (void)client.read_symbol("GVL.stReq.nPart", 4);
  for (auto _ : state) {
    auto bytes = client.read_symbol("GVL.stReq.nPart", 4);
    if (!bytes.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Ads_ReadByHandle)->UseRealTime();

// The same bytes each way as a Read by handle: a 50-byte request, a 50-byte answer.
void BM_Tcp_Echo50(benchmark::State& state) {
  ads::Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), size);
  ::listen(listener.fd(), 1);
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  std::thread echo([&] {
    ads::Socket peer(::accept(listener.fd(), nullptr, nullptr));
    (void)ads::set_stream_options(peer, 5s);
    ads::Bytes buffer(50);
    while (ads::read_exact(peer, buffer).ok() && ads::write_all(peer, buffer).ok()) {
    }
  });
  ads::Socket client(::socket(AF_INET, SOCK_STREAM, 0));
  ::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), size);
  (void)ads::set_stream_options(client, 5s);
  ads::Bytes buffer(50, 7);
  for (auto _ : state) {
    if (!ads::write_all(client, buffer).ok() || !ads::read_exact(client, buffer).ok()) {
      state.SkipWithError("echo failed");
    }
  }
  client.close();
  echo.join();
}
BENCHMARK(BM_Tcp_Echo50)->UseRealTime();

comms::LinkProfile profile() {
  comms::LinkProfile link;
  link.name = "plc";
  link.protocol = "ads";
  link.settings.add("host", toml::Value::string("127.0.0.1"));
  link.settings.add("tcp_port", toml::Value::integer(device().port()));
  link.settings.add("net_id", toml::Value::string("127.0.0.1.1.1"));
  link.settings.add("source_net_id", toml::Value::string("127.0.0.1.1.1"));
  return link;
}

bool read_bool(comms::AdsLink& link, const char* name) {
  auto value = link.read(name, comms::FieldType::boolean());
  return value.ok() && value->as_bool();
}

// The inspection side polls Trigger every 2 ms, reads the request, and answers as the handshake
// does (Busy, the field, ResultValid, Busy cleared, Done last); the PLC side raises Trigger and
// waits for Done. Each sample is from raising Trigger to seeing Done; Trigger rises at a random
// moment, as a line's does.
void BM_Ads_TriggerToAnswer(benchmark::State& state) {
  std::unique_ptr<comms::AdsLink> plc = comms::open_ads_link(profile()).value();
  std::atomic<bool> stop{false};
  std::thread inspection([&] {
    std::unique_ptr<comms::AdsLink> link = comms::open_ads_link(profile()).value();
    while (!stop) {
      if (!read_bool(*link, "GVL.stReq.Trigger")) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      auto part = link->read("GVL.stReq.nPart", comms::FieldType::integer());
      (void)link->write("GVL.stRes.Busy", comms::LinkValue::boolean(true));
      (void)link->write("GVL.stRes.nVerdict", comms::LinkValue::integer(part.ok() ? 1 : 3));
      (void)link->write("GVL.stRes.ResultValid", comms::LinkValue::boolean(true));
      (void)link->write("GVL.stRes.Busy", comms::LinkValue::boolean(false));
      (void)link->write("GVL.stRes.Done", comms::LinkValue::boolean(true));
      while (!stop && read_bool(*link, "GVL.stReq.Trigger")) std::this_thread::sleep_for(2ms);
      (void)link->write("GVL.stRes.Done", comms::LinkValue::boolean(false));
    }
  });
  std::vector<double> samples;
  std::int64_t part = 0;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase_us(0, 3000);
  for (auto _ : state) {
    // A line raises Trigger whenever its part arrives, not in step with the inspection's polls.
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    (void)plc->write("GVL.stReq.nPart", comms::LinkValue::integer(++part));
    const auto raised = std::chrono::steady_clock::now();
    (void)plc->write("GVL.stReq.Trigger", comms::LinkValue::boolean(true));
    while (!read_bool(*plc, "GVL.stRes.Done")) std::this_thread::sleep_for(100us);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - raised;
    state.SetIterationTime(took.count());
    samples.push_back(took.count() * 1000);
    (void)plc->write("GVL.stReq.Trigger", comms::LinkValue::boolean(false));
    while (read_bool(*plc, "GVL.stRes.Done")) std::this_thread::sleep_for(100us);
  }
  stop = true;
  inspection.join();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}
BENCHMARK(BM_Ads_TriggerToAnswer)->UseManualTime()->Iterations(500);

}  // namespace
