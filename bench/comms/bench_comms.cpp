// Telegram reading over a real loopback TCP connection. Budgets: a 20-field request read and
// decoded in under 5 µs; a flood with no terminator cut at 64 KiB at 500 MB/s or more.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "comms/line.hpp"
#include "comms/telegram.hpp"

namespace {

using namespace velmor::comms;
using namespace std::chrono_literals;

// Both ends of one connection, held by one thread: `line` writes the telegrams and `ours` reads
// them.
struct Loopback {
  TcpSocket line;
  std::unique_ptr<TcpLineStream> ours;

  Loopback() {
    // Port 0 lets the system choose a free port, which is read back from the listener for the
    // connect. Connecting before accepting works on one thread because the system completes the
    // handshake for a listening socket.
    TcpListener listener = listen_for_line(*parse_socket_address("127.0.0.1:0")).value();
    ours = std::make_unique<TcpLineStream>(
        connect_to_line(listener.local_address().value().text(), 2s).value());
    (void)ours->set_read_timeout(100ms);
    // An accept can succeed and still bring no connection, so it is repeated until one arrives.
    while (!line.is_open()) {
      if (auto accepted = listener.accept().value()) line = std::move(accepted->socket);
    }
    // Room for a whole batch in flight, so that one thread can write it and then read it.
    const int size = 4 << 20;
    ::setsockopt(line.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(ours->fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // A send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
  // closed peer into an error instead of a SIGPIPE that would end the process.
  void send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(line.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
};

void BM_ReadAndDecodeRequest(benchmark::State& state) {
  const TelegramFraming framing;
  std::vector<FieldType> types;
  std::string telegram = "TRIG";
  // Types and text must cycle in step, as field i is decoded by types[i]. Four fields take 17
  // bytes, so a telegram has 4 + 5 * 17 + 2 = 91 bytes and a batch 5,824.
  for (int i = 0; i < 20; ++i) {
    const int kind = i % 4;
    types.push_back(kind == 0   ? FieldType::string()
                    : kind == 1 ? FieldType::integer()
                    : kind == 2 ? FieldType::real()
                                : FieldType::boolean());
    telegram += kind == 0 ? ",A-1042" : kind == 1 ? ",-7" : kind == 2 ? ",12.5" : ",1";
  }
  telegram += "\r\n";
  constexpr int kBatch = 64;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += telegram;

  Loopback pair;
  // Kept across calls, since one read from the socket can bring in more than one telegram.
  std::string buffer;
  for (auto _ : state) {
    pair.send(batch);
    for (int i = 0; i < kBatch; ++i) {
      auto frame = telegram_read_frame(buffer, *pair.ours, framing.terminator);
      if (!frame.ok() || !frame->has_value()) {
        state.SkipWithError("no telegram");
        return;
      }
      auto values = decode_telegram(framing, **frame, "TRIG", types);
      if (!values.ok()) {
        state.SkipWithError("did not decode");
        return;
      }
      benchmark::DoNotOptimize(values);
    }
  }
  // An iteration covers 64 telegrams and their sending, so 5 µs each means 320 µs per iteration.
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReadAndDecodeRequest);

void BM_FloodCutAt64KiB(benchmark::State& state) {
  // One byte over the cap and no terminator, so here an error from the read is the expected result
  // and success stops the benchmark.
  const std::string flood(kTelegramCap + 1, 'x');
  Loopback pair;
  std::string buffer;
  for (auto _ : state) {
    pair.send(flood);
    auto frame = telegram_read_frame(buffer, *pair.ours, "\r\n");
    if (frame.ok()) {
      state.SkipWithError("the flood was not cut");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(flood.size()));
}
BENCHMARK(BM_FloodCutAt64KiB);

}  // namespace
