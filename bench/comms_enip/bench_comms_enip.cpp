// A Read Tag of one DINT from the simulated controller over loopback, against the floor of a
// bare TCP exchange of the same sizes: a thread that reads the request's bytes and writes back as
// many bytes as the controller's answer. The `ratio` counter is Read Tag time over echo time.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "comms/eip_link.hpp"
#include "comms_enip/connection.hpp"
#include "comms_enip/encapsulation.hpp"
#include "comms_enip/fake_logix.hpp"
#include "comms_enip/wire.hpp"
#include "net/socket.hpp"

namespace {

using namespace velmor;
using namespace velmor::enip;
using Clock = std::chrono::steady_clock;

constexpr char kTag[] = "Count";

// The packet sizes of one Read Tag of kTag and its answer.
std::size_t request_size() {
  std::string data;
  put_le16(data, 1);
  const std::string path = logix_tag_path(kTag).value();
  return encap_packet(kSendRRData, 0, kVelmorContext,
                      cpf_wrap_unconnected(cip_request(0x4C, path, data)))
      .size();
}
std::size_t answer_size() {
  return encap_packet(
             kSendRRData, 0, kVelmorContext,
             cpf_wrap_unconnected(cip_reply(
                 0x4C, 0, {}, logix_value_bytes(LogixValue::of_integer(LogixKind::Dint, 0)))))
      .size();
}

// A loopback echo of `in` bytes answered with `out` bytes, on a thread of its own.
class Echo {
 public:
  Echo(std::size_t in, std::size_t out) {
    Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    (void)::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), size);
    (void)::listen(listener.fd(), 1);
    (void)::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size);
    client_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    (void)::connect(client_.fd(), reinterpret_cast<sockaddr*>(&address), size);
    net::set_no_delay(client_.fd());
    Socket served(::accept(listener.fd(), nullptr, nullptr));
    net::set_no_delay(served.fd());
    thread_ = std::thread([in, out, served = std::move(served)] {
      std::string request(in, '\0');
      const std::string answer(out, 'a');
      while (net::read_exact(served.fd(), request.data(), in).ok()) {
        if (!net::write_all(served.fd(), answer).ok()) break;
      }
    });
    request_.assign(in, 'q');
    answer_.resize(out);
  }
  ~Echo() {
    client_.close();
    thread_.join();
  }
  void exchange() {
    (void)net::write_all(client_.fd(), request_);
    (void)net::read_exact(client_.fd(), answer_.data(), answer_.size());
  }

 private:
  Socket client_;
  std::thread thread_;
  std::string request_;
  std::string answer_;
};

void BM_ReadTagBesideEcho(benchmark::State& state) {
  auto fake = start_fake_logix_controller("127.0.0.1:0",
                                          {{kTag, LogixValue::of_integer(LogixKind::Dint, 42)}});
  if (!fake) {
    state.SkipWithError(fake.error().text().c_str());
    return;
  }
  auto connection = comms::open_eip_connection(comms::TcpEndpoint{"127.0.0.1", (*fake)->port()},
                                               std::nullopt, std::chrono::seconds(2));
  if (!connection) {
    state.SkipWithError(connection.error().text().c_str());
    return;
  }
  Echo echo(request_size(), answer_size());
  std::vector<double> reads, echoes;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(connection->read_tag(kTag));
    const auto t1 = Clock::now();
    echo.exchange();
    const auto t2 = Clock::now();
    reads.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    echoes.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double read_us = median(reads);
  const double echo_us = median(echoes);
  state.counters["read_tag_us"] = read_us;
  state.counters["echo_us"] = echo_us;
  state.counters["ratio"] = read_us / echo_us;
}
BENCHMARK(BM_ReadTagBesideEcho)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
