// The editor server's memory while 16 WebSocket clients each send a message of 8 MiB at once (and
// 64 clients 4 MiB each), the server in a child process of its own on loopback: the growth of its
// resident size at its peak over its idle size, and what is left of it once every connection has
// ended. Goal: every message read whole (answered with the 404 of a route that is not carried),
// under 64 MB above idle at the peak, and back within 10 % of idle after. The counters say how many
// messages were read, how many the server refused with 1009 and how many connections were cut.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.hpp"
#include "flooded_servers.hpp"
#include "net/socket.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBenchToken = "bench-token";

// Starts the child's peak again from its present size; whether the system let it.
bool reset_child_peak(int pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// One masked binary frame of `size` bytes that are no JSON: the server reads it whole as the
// first message and answers that it names no route. `first` is the frame's first byte: FIN and
// the opcode.
std::string masked_message(std::size_t size, char first = '\x82') {
  std::string frame{first, static_cast<char>(0x80 | 127)};
  for (int i = 7; i >= 0; --i) frame += static_cast<char>((size >> (8 * i)) & 0xFF);
  constexpr std::array<char, 4> kKey{'\x11', '\x22', '\x33', '\x44'};
  frame.append(kKey.data(), kKey.size());
  frame.reserve(frame.size() + size);
  for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>('m' ^ kKey[i % 4]);
  return frame;
}

struct Served {
  BenchFolder own;
  EditorChild server{kBenchToken, own.path};
  net::SocketAddress address = net::parse_socket_address(server.address).value();
};

Served& served() {
  static Served s;
  return s;
}

enum class Outcome { read, refused, cut };

// Opens a WebSocket with the benchmarks' token, sends `frame` as its first message and reads
// until the server closes. With `between`, the message is `frame` and then `rest`, and the client
// waits at `between` for the other clients between the two.
Outcome send_one(const std::string& frame, std::latch* between = nullptr,
                 const std::string& rest = {}) {
  Result<net::Socket> socket = net::connect(served().address, net::Clock::now() + 5s);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return Outcome::cut;
  const std::string opening = std::string("GET /api/ws?token=") + kBenchToken +
                              " HTTP/1.1\r\nHost: " + served().server.address +
                              "\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  if (!socket->write_all(opening).ok()) return Outcome::cut;
  // A client sends no frame before the 101 answer has come.
  std::string answer;
  char byte = 0;
  while (!answer.ends_with("\r\n\r\n")) {
    if (!socket->read_exact(&byte, 1).ok()) return Outcome::cut;
    answer += byte;
  }
  if (!answer.starts_with("HTTP/1.1 101")) return Outcome::cut;
  // A refused message ends the connection while it is still being sent: what came back is read
  // beside the sending.
  std::thread reading([&] {
    std::array<char, 65536> chunk{};
    for (;;) {
      const Result<std::size_t> got = socket->read_some(chunk.data(), chunk.size());
      if (!got.ok() || *got == 0) break;
      answer.append(chunk.data(), *got);
    }
  });
  (void)socket->write_all(frame);
  if (between != nullptr) {
    between->arrive_and_wait();
    (void)socket->write_all(rest);
  }
  reading.join();
  if (answer.find("HTTP/1.1 404") != std::string::npos) return Outcome::read;
  if (answer.ends_with(std::string("\x88\x02\x03\xF1", 4))) return Outcome::refused;
  return Outcome::cut;
}

// `state.range(0)` clients at once, each sending `state.range(1)` MiB.
void BM_WebSocketsAtOnce(benchmark::State& state) {
  const auto clients_at_once = static_cast<int>(state.range(0));
  const int pid = served().server.pid;
  // As many connections at once first, each with a small message that they all have begun before
  // any ends it, so that the idle size includes what the server's threads set up once and keep
  // for the next connections (their stacks and heaps).
  std::latch all_begun(clients_at_once);
  std::vector<std::thread> warming;
  for (int i = 0; i < clients_at_once; ++i) {
    warming.emplace_back([&] {
      (void)send_one(masked_message(16, '\x02'), &all_begun, masked_message(16, '\x80'));
    });
  }
  for (std::thread& client : warming) client.join();
  std::this_thread::sleep_for(500ms);
  const std::string frame = masked_message(static_cast<std::size_t>(state.range(1)) << 20);
  const double idle = status_megabytes(pid, "VmRSS");
  if (!reset_child_peak(pid)) return state.SkipWithError("the server's peak cannot be reset");
  double peak = 0;
  double settled = 0;
  std::array<std::atomic<int>, 3> outcomes{};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int i = 0; i < clients_at_once; ++i) {
      clients.emplace_back([&] { ++outcomes[static_cast<int>(send_one(frame))]; });
    }
    for (std::thread& client : clients) client.join();
    peak = status_megabytes(pid, "VmHWM");
    // The server's connection threads end just after their clients see the end.
    std::this_thread::sleep_for(500ms);
    settled = status_megabytes(pid, "VmRSS");
  }
  const double peak_growth = peak - idle;
  const double settled_growth = settled - idle;
  state.counters["idle_MB"] = idle;
  state.counters["peak_growth_MB"] = peak_growth;
  state.counters["settled_growth_MB"] = settled_growth;
  state.counters["read"] = outcomes[0].load();
  state.counters["refused_1009"] = outcomes[1].load();
  state.counters["cut"] = outcomes[2].load();
  const int sent = clients_at_once * static_cast<int>(state.iterations());
  const bool met = peak_growth < 64 && settled_growth <= idle / 10 && outcomes[0].load() == sent;
  std::printf(
      "%d of %d messages read, idle %.1f MB, peak %.1f MB above it, settled %.1f MB above it "
      "(goal: every message read, under 64 MB at the peak, within 10 %% of idle after): goal %s\n",
      outcomes[0].load(), sent, idle, peak_growth, settled_growth, met ? "met" : "NOT met");
}
BENCHMARK(BM_WebSocketsAtOnce)
    ->ArgNames({"clients", "MiB"})
    ->Args({16, 8})
    ->Args({64, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace velmor::bench
