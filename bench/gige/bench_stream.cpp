// The stream receiver at line rate: a paced sender on 127.0.0.2 streams 2448 x 2048 Mono8
// pictures at 1 Gb/s to the receiver and, datagram for datagram, to a bare receive loop beside
// it, so the two threads' CPU times compare on the same stream. Then the aravis fake camera on
// 127.0.0.2 streams 1024 x 1024 pictures every 8 ms, and at 50 a second to the receiver and to
// aravis's own arv-camera-test in turn, whose processor shares compare. Run it with its network
// isolated:
//   tests/gige/isolated-network build/release/bin/bench_gige --benchmark_filter=Stream
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "genapi/feature.hpp"
#include "gige/camera.hpp"
#include "gige/device.hpp"
#include "gige/gvsp.hpp"

namespace {

using namespace velmor::gige;
using Clock = std::chrono::steady_clock;

const Ipv4 receiver_address(127, 0, 0, 1);
const Ipv4 camera_address(127, 0, 0, 2);
constexpr std::uint32_t stream_width = 2448;
constexpr std::uint32_t stream_height = 2048;

sockaddr_in at(Ipv4 address, std::uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  out.sin_addr.s_addr = htonl(address.value);
  return out;
}

int bound_socket(Ipv4 address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = at(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  return ntohs(bound.sin_port);
}

double thread_cpu_seconds() {
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// The least a receiver can do: receive every datagram into one buffer, with the receiver's
// socket buffer and time-out.
struct BareLoop {
  int fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> datagrams{0};
  double cpu_seconds = 0;
  std::thread thread;

  BareLoop() {
    fd = bound_socket(receiver_address, 0);
    int wanted = stream_receive_buffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    timeval tv{0, 20000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread = std::thread([this] {
      std::vector<std::uint8_t> buffer(16384);
      std::uint64_t count = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        if (::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       &from_size) >= 8)
          ++count;
      }
      datagrams = count;
      cpu_seconds = thread_cpu_seconds();
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~BareLoop() {
    finish();
    ::close(fd);
  }
};

void put_header(std::vector<std::uint8_t>& out, std::uint16_t block, std::uint8_t format,
                std::uint32_t id) {
  out.assign({0, 0, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block), format,
              static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
              static_cast<std::uint8_t>(id)});
}

// Streams `pictures` pictures to `to` from `sender`, in batches of 32 datagrams, paced from
// `began` at 1 Gb/s of IP packets; gives the IP bytes sent.
std::uint64_t stream_pictures(int sender, const sockaddr_in& to,
                              const std::vector<std::uint8_t>& picture, std::size_t chunk,
                              int pictures, Clock::time_point began) {
  std::uint64_t wire_bytes = 0;
  std::vector<std::vector<std::uint8_t>> batch;
  const auto flush = [&] {
    std::vector<iovec> parts(batch.size());
    std::vector<mmsghdr> messages(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      parts[i] = {batch[i].data(), batch[i].size()};
      msghdr& m = messages[i].msg_hdr;
      m.msg_name = const_cast<sockaddr_in*>(&to);
      m.msg_namelen = sizeof to;
      m.msg_iov = &parts[i];
      m.msg_iovlen = 1;
    }
    std::size_t sent = 0;
    while (sent < messages.size()) {
      const int n = ::sendmmsg(sender, messages.data() + sent,
                               static_cast<unsigned>(messages.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    batch.clear();
    const auto due = began + std::chrono::nanoseconds(wire_bytes * 8);
    if (due > Clock::now() + std::chrono::microseconds(200)) std::this_thread::sleep_until(due);
  };
  std::vector<std::uint8_t> datagram;
  const auto send = [&] {
    wire_bytes += datagram.size() + 28;
    batch.push_back(datagram);
    if (batch.size() == 32) flush();
  };
  std::this_thread::sleep_until(began);
  for (int n = 0; n < pictures; ++n) {
    const auto block = static_cast<std::uint16_t>(n + 1);
    put_header(datagram, block, 1, 0);
    const std::uint32_t leader[] = {
        1, 0, static_cast<std::uint32_t>(n), 0x01080001, stream_width, stream_height, 0};
    for (const std::uint32_t word : leader)
      for (int shift = 24; shift >= 0; shift -= 8)
        datagram.push_back(static_cast<std::uint8_t>(word >> shift));
    send();
    std::uint32_t id = 1;
    for (std::size_t offset = 0; offset < picture.size(); offset += chunk, ++id) {
      put_header(datagram, block, 3, id);
      const std::size_t count = std::min(chunk, picture.size() - offset);
      datagram.insert(datagram.end(), picture.begin() + static_cast<std::ptrdiff_t>(offset),
                      picture.begin() + static_cast<std::ptrdiff_t>(offset + count));
      send();
    }
    put_header(datagram, block, 2, id);
    datagram.insert(datagram.end(), 8, 0);
    send();
  }
  flush();
  return wire_bytes;
}

void BM_StreamLoopbackAtOneGigabit(benchmark::State& state) {
  const auto packet_size = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t payload = std::size_t{stream_width} * stream_height;
  constexpr int pictures = 200;
  const std::size_t chunk = packet_size - 20 - 8 - 8;  // IP, UDP and GVSP headers

  for (auto _ : state) {
    auto opened = open_stream_receiver(receiver_address, camera_address, payload);
    if (!opened.ok()) {
      state.SkipWithError(opened.error().text().c_str());
      return;
    }
    std::unique_ptr<StreamReceiver> receiver = std::move(*opened);
    const int resend_sink = bound_socket(camera_address, gvcp_port);
    (void)::fcntl(resend_sink, F_SETFL, O_NONBLOCK);
    receiver->set_resend_target({camera_address, gvcp_port});
    auto bare = std::make_unique<BareLoop>();
    const int sender = bound_socket(camera_address, 0);
    const sockaddr_in to_receiver = at(receiver_address, receiver->port());
    const sockaddr_in to_bare = at(receiver_address, port_of(bare->fd));

    std::atomic<int> taken{0};
    std::thread consumer([&] {
      const auto give_up = Clock::now() + std::chrono::seconds(30);
      while (taken < pictures && Clock::now() < give_up)
        if (receiver->wait_frame(std::chrono::milliseconds(100))) ++taken;
    });

    std::vector<std::uint8_t> picture(payload);
    for (std::size_t i = 0; i < payload; ++i) picture[i] = static_cast<std::uint8_t>(i);
    // One paced sender for each socket, so the receiver and the bare loop get the same stream at
    // the same time.
    const auto began = Clock::now() + std::chrono::milliseconds(5);
    std::uint64_t wire_bytes = 0;
    std::thread to_bare_thread([&] {
      const int own = bound_socket(camera_address, 0);
      (void)stream_pictures(own, to_bare, picture, chunk, pictures, began);
      ::close(own);
    });
    wire_bytes = stream_pictures(sender, to_receiver, picture, chunk, pictures, began);
    to_bare_thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    consumer.join();
    receiver->stop();
    const StreamCounts counts = receiver->counts();
    const double receiver_cpu = std::chrono::duration<double>(receiver->thread_cpu_time()).count();
    bare->finish();
    std::uint64_t requests = 0;
    std::uint8_t scratch[64];
    while (::recv(resend_sink, scratch, sizeof scratch, 0) >= 0) ++requests;
    ::close(resend_sink);
    ::close(sender);

    state.counters["frames"] = static_cast<double>(counts.frames);
    state.counters["taken"] = taken.load();
    state.counters["lost"] = static_cast<double>(counts.lost);
    state.counters["resent_packets"] = static_cast<double>(counts.resent_packets);
    state.counters["resend_requests"] = static_cast<double>(requests);
    state.counters["gbit_per_s"] = static_cast<double>(wire_bytes) * 8 / wall / 1e9;
    state.counters["receiver_cpu_s"] = receiver_cpu;
    state.counters["receiver_core_share"] = receiver_cpu / wall;
    state.counters["bare_cpu_s"] = bare->cpu_seconds;
    state.counters["receiver_vs_bare"] = receiver_cpu / std::max(bare->cpu_seconds, 1e-9);
    state.counters["bare_datagrams"] = static_cast<double>(bare->datagrams);
    state.counters["receive_buffer"] = receiver->receive_buffer();
  }
}
BENCHMARK(BM_StreamLoopbackAtOneGigabit)
    ->Arg(1500)
    ->Arg(8192)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The fake camera on 127.0.0.2, started for the benchmark and stopped by its pid.
struct FakeOnSecondAddress {
  pid_t pid = -1;
  FakeOnSecondAddress() {
    // The fake listens only on an address a card holds; in the isolated namespace loopback is
    // given 127.0.0.2 as well (the other benchmarks' fake holds 127.0.0.1).
    if (std::system("ip addr add 127.0.0.2/32 dev lo >/dev/null 2>&1") != 0) {
      // Already there, or not permitted: the open below tells which.
    }
    pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.2", nullptr);
      ::_exit(127);
    }
  }
  ~FakeOnSecondAddress() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// Opens the fake camera once it answers (at most 10 s); none, with the benchmark skipped, when
// it never does.
std::optional<Camera> open_fake_camera(benchmark::State& state) {
  std::string failure = "needs an isolated network and arv-fake-gv-camera-0.8";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto opened = Camera::open(camera_address);
    if (opened.ok()) return std::move(*opened);
    failure = opened.error().text();
  }
  state.SkipWithError(failure.c_str());
  return std::nullopt;
}

// Streams 1024 x 1024 pictures, one every `period_us`; false, with the benchmark skipped, when
// the camera did not start.
bool start_streaming(Camera& camera, std::int64_t period_us, benchmark::State& state) {
  const std::vector<FeatureSetting> settings = {{"Width", std::int64_t{1024}},
                                                {"Height", std::int64_t{1024}},
                                                {"AcquisitionFramePeriod", period_us}};
  if (camera.apply_settings(settings).ok() && camera.start().ok()) return true;
  state.SkipWithError("the fake camera did not start");
  return false;
}

// Takes up to `pictures` fresh pictures within 10 s; gives how many came and the seconds taken.
std::pair<int, double> grab_pictures(Camera& camera, int pictures) {
  camera.discard_pending_frames();
  const auto began = Clock::now();
  int taken = 0;
  while (taken < pictures && Clock::now() - began < std::chrono::seconds(10)) {
    auto frame = camera.grab(std::chrono::milliseconds(100));
    if (frame.ok() && frame->has_value()) ++taken;
  }
  return {taken, std::chrono::duration<double>(Clock::now() - began).count()};
}

void BM_StreamFromTheFakeCamera(benchmark::State& state) {
  ::setenv("VELMOR_NO_XML_CACHE", "1", 1);
  for (auto _ : state) {
    FakeOnSecondAddress fake;
    std::optional<Camera> camera = open_fake_camera(state);
    if (!camera) return;
    if (!start_streaming(*camera, 8000, state)) return;
    const auto period = velmor::genapi::read_int_feature(camera->features(), camera->control(),
                                                         "AcquisitionFramePeriod");
    const auto [taken, wall] = grab_pictures(*camera, 200);
    const auto [frames, lost] = camera->stream_counts();
    camera->stop();
    state.counters["taken"] = taken;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["pictures_per_s"] = taken / wall;
    state.counters["period_us"] = period.ok() ? static_cast<double>(*period) : -1;
    state.counters["gbit_per_s"] = taken * 1024.0 * 1024.0 * 8 / wall / 1e9;
  }
}
BENCHMARK(BM_StreamFromTheFakeCamera)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// What a program used of the processor, and how long it ran.
struct ChildUse {
  double cpu_seconds = -1;
  double wall_seconds = 0;
  std::string output;
};

double seconds_of(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Runs aravis's own stream test against the fake camera for `duration` seconds, its output read
// through a pipe; its processor time from wait4.
ChildUse run_aravis_camera_test(int duration, std::uint16_t packet_size) {
  ChildUse use;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return use;
  const std::string seconds = std::to_string(duration);
  const std::string size = std::to_string(packet_size);
  const auto began = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_ends[1], 1);
    ::dup2(pipe_ends[1], 2);
    ::execlp("arv-camera-test-0.8", "arv-camera-test-0.8", "-n", "127.0.0.2", "-w", "1024", "-h",
             "1024", "-f", "50", "-i", size.c_str(), "-j", "never", "--duration", seconds.c_str(),
             nullptr);
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], chunk, sizeof chunk);
    if (got <= 0) break;
    use.output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0)
    use.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  use.wall_seconds = std::chrono::duration<double>(Clock::now() - began).count();
  return use;
}

// The processor time so far, in seconds, of the threads of process `pid` (those named `name`
// only, when given), to the nanosecond from each thread's schedstat.
double threads_cpu_seconds(pid_t pid, const std::string& name = {}) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    if (!name.empty()) {
      std::ifstream comm(task + "/comm");
      std::string line;
      std::getline(comm, line);
      if (line != name) continue;
    }
    std::ifstream schedstat(task + "/schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns * 1e-9;
  }
  ::closedir(folder);
  return total;
}

// aravis's stream test run for 7 s, its processor share taken over the 4 s from 2 s on, when it
// streams steadily (start-up and the end left out); -1 when it did not run.
double aravis_steady_share(std::uint16_t packet_size) {
  const std::string size = std::to_string(packet_size);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("arv-camera-test-0.8", "arv-camera-test-0.8", "-n", "127.0.0.2", "-w", "1024", "-h",
             "1024", "-f", "50", "-i", size.c_str(), "-j", "never", "--duration", "7", nullptr);
    ::_exit(127);
  }
  if (pid < 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto began = Clock::now();
  const double before = threads_cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double after = threads_cpu_seconds(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (before < 0 || after < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (after - before) / wall;
}

// The number after `key` and "=" in aravis's report, or -1.
double aravis_count(const std::string& output, const std::string& key) {
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return -1;
  const std::size_t equals = output.find('=', at);
  return equals == std::string::npos ? -1 : std::atof(output.c_str() + equals + 1);
}

// The receiver's processor share against aravis's at the same rate: 1024 x 1024 Mono8 pictures
// at 50 a second from the fake camera on 127.0.0.2, in packets of the argument's size. The
// receiver's share is its thread's time over the streaming time; aravis's is the difference of
// two whole runs of arv-camera-test (1 s and 5 s), which cancels its start-up. The steady shares
// compare the two the same way: the processor time of the receiving thread, and of aravis's whole
// process, over a stretch of steady streaming (the grab, and 4 s of a 7 s run).
void BM_StreamReceiverAgainstAravis(benchmark::State& state) {
  ::setenv("VELMOR_NO_XML_CACHE", "1", 1);
  const auto packet_size = static_cast<std::uint16_t>(state.range(0));
  constexpr int pictures = 200;
  for (auto _ : state) {
    FakeOnSecondAddress fake;
    std::optional<Camera> camera = open_fake_camera(state);
    if (!camera) return;
    camera->packet_size = packet_size;
    if (!start_streaming(*camera, 20000, state)) return;
    const double receiver_before = threads_cpu_seconds(::getpid(), "gvsp-recv");
    const auto [taken, wall] = grab_pictures(*camera, pictures);
    const double receiver_steady =
        (threads_cpu_seconds(::getpid(), "gvsp-recv") - receiver_before) / wall;
    const auto [frames, lost] = camera->stream_counts();
    camera->stream()->stop();
    const double receiver_cpu =
        std::chrono::duration<double>(camera->stream()->thread_cpu_time()).count();
    camera->stop();
    camera.reset();

    const ChildUse brief = run_aravis_camera_test(1, packet_size);
    const ChildUse longer = run_aravis_camera_test(5, packet_size);
    const double aravis_steady = aravis_steady_share(packet_size);
    const double aravis_share = (longer.cpu_seconds - brief.cpu_seconds) /
                                std::max(longer.wall_seconds - brief.wall_seconds, 1e-3);
    const double receiver_share = receiver_cpu / wall;
    state.counters["taken"] = taken;
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["pictures_per_s"] = taken / wall;
    state.counters["receiver_core_share"] = receiver_share;
    state.counters["aravis_core_share"] = aravis_share;
    state.counters["receiver_vs_aravis"] = receiver_share / std::max(aravis_share, 1e-9);
    state.counters["receiver_steady_share"] = receiver_steady;
    state.counters["aravis_steady_share"] = aravis_steady;
    state.counters["steady_receiver_vs_aravis"] = receiver_steady / std::max(aravis_steady, 1e-9);
    state.counters["aravis_frames"] = aravis_count(longer.output, "n_completed_buffers");
    state.counters["aravis_missing_packets"] = aravis_count(longer.output, "n_missing_packets");
    state.counters["aravis_pictures_per_s"] =
        aravis_count(longer.output, "n_completed_buffers") / longer.wall_seconds;
  }
}
BENCHMARK(BM_StreamReceiverAgainstAravis)
    ->Arg(1400)
    ->Arg(8192)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
