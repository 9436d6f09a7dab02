// Modbus over loopback and the memory link. Budgets: 125 registers read from our register server
// through TcpClientTransport within 1.2x of libmodbus's modbus_read_registers against the same
// server; libmodbus's client against our server within 1.5x of libmodbus's own server
// (modbus_reply); one memory-link operation under 1 µs. The register server's round trips per
// second with 1 and with 64 PLCs connected at once.
#include <benchmark/benchmark.h>
#include <modbus.h>

#include <atomic>
#include <memory>
#include <thread>

#include "comms/memory_link.hpp"
#include "comms/modbus_client.hpp"
#include "comms/modbus_server.hpp"
#include "net/socket.hpp"

namespace {

using namespace velmor::comms;
using namespace std::chrono_literals;

struct OurServer {
  std::shared_ptr<RegisterImage> image = std::make_shared<RegisterImage>();
  ServerHandle handle = spawn_modbus_server(*parse_socket_address("127.0.0.1:0"), image).value();
};

OurServer& our_server() {
  static OurServer* server = new OurServer();
  return *server;
}

void BM_TcpClientTransport_Read125_OurServer(benchmark::State& state) {
  std::unique_ptr<TcpClientTransport> client =
      connect_modbus_tcp({"127.0.0.1", our_server().handle.port()}, 1, 2s).value();
  for (auto _ : state) {
    auto registers = client->read_registers(100, 125);
    if (!registers.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(registers);
  }
}
BENCHMARK(BM_TcpClientTransport_Read125_OurServer)->UseRealTime();

// Round trips per second through the register server with one PLC and with 64 at once, each
// reading 10 registers on a connection of its own: the server's speed under load.
void BM_RegisterServer_RoundTrips(benchmark::State& state) {
  std::unique_ptr<TcpClientTransport> client =
      connect_modbus_tcp({"127.0.0.1", our_server().handle.port()}, 1, 5s).value();
  for (auto _ : state) {
    auto registers = client->read_registers(0, 10);
    if (!registers.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(registers);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterServer_RoundTrips)->Threads(1)->Threads(64)->UseRealTime();

void libmodbus_read_loop(benchmark::State& state, int port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (ctx == nullptr || modbus_connect(ctx) != 0) {
    state.SkipWithError("libmodbus could not connect");
    return;
  }
  std::uint16_t registers[125];
  for (auto _ : state) {
    if (modbus_read_registers(ctx, 100, 125, registers) != 125) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(registers);
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

void BM_Libmodbus_Read125_OurServer(benchmark::State& state) {
  libmodbus_read_loop(state, our_server().handle.port());
}
BENCHMARK(BM_Libmodbus_Read125_OurServer)->UseRealTime();

// libmodbus's own server: one connection answered with modbus_reply until it closes.
void BM_Libmodbus_Read125_LibmodbusServer(benchmark::State& state) {
  modbus_t* server = modbus_new_tcp("127.0.0.1", 0);
  // libmodbus takes the port as given, so pick one the system reports free.
  const int port = velmor::net::listen(*parse_socket_address("127.0.0.1:0")).value().port();
  modbus_free(server);
  server = modbus_new_tcp("127.0.0.1", port);
  modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 1000, 0);
  const int listener = modbus_tcp_listen(server, 1);
  if (listener < 0) {
    state.SkipWithError("libmodbus could not listen");
    return;
  }
  std::thread serving([&] {
    int socket = listener;
    if (modbus_tcp_accept(server, &socket) < 0) return;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
      const int n = modbus_receive(server, query);
      if (n > 0) {
        modbus_reply(server, query, n, mapping);
      } else if (n < 0) {
        return;
      }
    }
  });
  libmodbus_read_loop(state, port);
  serving.join();
  modbus_close(server);
  ::close(listener);
  modbus_mapping_free(mapping);
  modbus_free(server);
}
BENCHMARK(BM_Libmodbus_Read125_LibmodbusServer)->UseRealTime();

void BM_MemoryLink_WriteRead(benchmark::State& state) {
  std::unique_ptr<MemoryLink> link = MemoryLink::open("bench");
  const FieldType type = FieldType::real();
  for (auto _ : state) {
    (void)link->write("ResultValid", LinkValue::real(1.5));
    auto value = link->read("ResultValid", type);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_MemoryLink_WriteRead);

}  // namespace
