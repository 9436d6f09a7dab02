// Peak memory of `velmor support send` with a big attachment, the whole program measured as a
// child process: a 240 MB plain log, 240 MB of random bytes (which go in Base64), a gzip of a
// 1 GiB log (checked for private keys as it unpacks), and the 240 MB log saved as a zip when the
// service refuses it. Goal: each peak under 96 MB, whatever the attachment's size, since the
// attachment is read, checked, sent and saved a piece at a time (measured: 16 MB for each of the
// four; before, the plain log peaked at 1.24 GB, the random bytes at 1.26 GB, and the gzip was
// refused after 255 MB). The attachments are made at the start from generated log
// lines, in a temporary folder removed at the end; a loopback service reads each body to its end
// and answers. Counters: the child's peak resident size and the attachment's size, in megabytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace velmor::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPlainBytes = std::uint64_t{240} * 1000 * 1000;
constexpr std::uint64_t kGzippedLogBytes = std::uint64_t{1} << 30;

// Log lines as an inspection writes them, from line `from` on, about `bytes` of them.
std::string log_piece(std::uint64_t& line, std::size_t bytes) {
  std::string out;
  char text[160];
  while (out.size() < bytes) {
    const int n = std::snprintf(text, sizeof text,
                                "2027-01-01 12:%02u:%02u.%03u frame %llu pass ok exposure 1200us "
                                "score 0.%04u\n",
                                unsigned(line / 60000 % 60), unsigned(line / 1000 % 60),
                                unsigned(line % 1000), static_cast<unsigned long long>(line),
                                unsigned(line * 7919 % 10000));
    out.append(text, static_cast<std::size_t>(n));
    ++line;
  }
  return out;
}

// Writes `total` bytes made by `next(piece)` to `path`, gzipped when `gzip`, a piece at a time.
template <typename Next>
void write_file(const fs::path& path, std::uint64_t total, bool gzip, Next&& next) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  z_stream stream{};
  if (gzip) deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string room(std::size_t{1} << 20, '\0');
  for (std::uint64_t done = 0; done < total;) {
    std::string piece =
        next(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, total - done)));
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), total - done)));
    done += piece.size();
    if (!gzip) {
      std::fwrite(piece.data(), 1, piece.size(), file);
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    const int flush = done == total ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(room.data());
      stream.avail_out = static_cast<uInt>(room.size());
      deflate(&stream, flush);
      std::fwrite(room.data(), 1, room.size() - stream.avail_out, file);
    } while (stream.avail_out == 0);
  }
  if (gzip) deflateEnd(&stream);
  std::fclose(file);
}

// The attachments, made once and removed with their folder when the benchmarks end.
struct Attachments {
  BenchFolder folder;
  fs::path plain = folder.path / "line.log";
  fs::path random = folder.path / "capture.bin";
  fs::path gzipped = folder.path / "line-1gib.log.gz";
  Attachments() {
    std::uint64_t line = 0;
    write_file(plain, kPlainBytes, false, [&](std::size_t n) { return log_piece(line, n); });
    std::mt19937_64 bits(7);
    write_file(random, kPlainBytes, false, [&](std::size_t n) {
      std::string out(n, '\0');
      for (char& c : out) c = static_cast<char>(bits());
      return out;
    });
    line = 0;
    write_file(gzipped, kGzippedLogBytes, true, [&](std::size_t n) { return log_piece(line, n); });
  }
};

const Attachments& attachments() {
  static const Attachments made;
  return made;
}

// A loopback support service: reads each request's head and its announced body to the end,
// keeping nothing, and answers with `status`.
class SinkService {
 public:
  explicit SinkService(int status) : status_(status) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SinkService() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The bytes of the bodies that came whole.
  std::uint64_t received() const { return received_; }

 private:
  void serve() {
    while (!stop_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string head;
      char buffer[1 << 16];
      std::size_t end = std::string::npos;
      ssize_t n = 0;
      while (end == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        head.append(buffer, static_cast<std::size_t>(n));
        end = head.find("\r\n\r\n");
      }
      const std::size_t at = head.find("Content-Length: ");
      std::uint64_t left = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
      const std::uint64_t announced = left;
      if (head.find("Expect: 100-continue") != std::string::npos) {
        const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(client, go.data(), go.size(), MSG_NOSIGNAL);
      }
      left -= std::min<std::uint64_t>(
          left, head.size() - (end == std::string::npos ? head.size() : end + 4));
      while (left > 0 && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
      }
      if (left == 0) received_ += announced;
      const std::string body = R"({"reference":"R-1"})";
      const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                                " X\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int status_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};

void send_attachment(benchmark::State& state, const fs::path& file, int status) {
  const std::string path = file.string();
  SinkService service(status);
  long peak_kb = 0;
  for (auto _ : state) {
    const ChildEnd end = run_child(VELMOR_PROGRAM, {"support", "send", "--message", "the log",
                                                    "--attach", path, "--server", service.base()});
    if (end.code != 0) state.SkipWithError("support send did not end with 0");
    peak_kb = std::max(peak_kb, end.peak_kb);
  }
  // Sent or saved, the whole body reached the service.
  if (service.received() < fs::file_size(file)) state.SkipWithError("no whole body came");
  state.counters["body_MB"] = static_cast<double>(service.received()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024;
  state.counters["attachment_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_SendA240MbLog(benchmark::State& state) {
  send_attachment(state, attachments().plain, 200);
}
BENCHMARK(BM_SendA240MbLog)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SendA240MbOfRandomBytes(benchmark::State& state) {
  send_attachment(state, attachments().random, 200);
}
BENCHMARK(BM_SendA240MbOfRandomBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SendAGzipOfA1GibLog(benchmark::State& state) {
  send_attachment(state, attachments().gzipped, 200);
}
BENCHMARK(BM_SendAGzipOfA1GibLog)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveA240MbLogWhenRefused(benchmark::State& state) {
  send_attachment(state, attachments().plain, 500);
}
BENCHMARK(BM_SaveA240MbLogWhenRefused)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velmor::bench
