// A push of a 200 MiB package through the agent's own connection code on a real TLS listener on
// loopback, timed from the connect until its `push` child starts, beside copying the same package
// file on the same disk. The child is a stand-in that notes when it started and ends at once.
// Each is run three times and the fastest run counts. The goal is at least 0.5 times the copy's
// speed; a copy waited for until it is on the disk is shown beside them, and so is the time the
// package's SHA-256 takes alone: the agent checks each file's hash as the bytes arrive, so no push
// can end before one core has hashed the whole payload.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include "agent/agent_certificate.hpp"
#include "agent/agent_connection.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "bench_folder.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "package/package.hpp"

namespace {

using namespace std::chrono_literals;
using namespace velmor;
namespace fs = std::filesystem;

constexpr std::size_t kPayload = std::size_t{200} << 20;
constexpr int kRuns = 3;
constexpr std::string_view kToken = "bench-token";

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An inspection whose model file carries the payload, packed as `pack` packs it.
Result<std::string> write_package(const fs::path& folder, const fs::path& output) {
  fs::create_directories(folder / "models");
  VELMOR_CHECK(write_file(folder / "pipeline.toml", "format_version = 2\n"));
  std::string model(kPayload, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= model.size(); i += 8) {
    const std::uint64_t word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, model.data() + i);
  }
  VELMOR_CHECK(write_file(folder / "models" / "big.bin", model));
  VELMOR_CHECK(package_collect_files(folder, output, false));
  return read_file(output);
}

// Whether the file's bytes reached the disk.
bool sync_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Seconds from the connect until the child noted its start, or the failure's text.
std::variant<double, std::string> one_push(const net::Listener& listener,
                                           const AgentContext& context, const std::string& package,
                                           const fs::path& started) {
  std::thread server([&] {
    Result<std::optional<net::Listener::Accepted>> accepted = listener.accept_within(20s);
    if (accepted.ok() && accepted->has_value()) {
      (void)agent_connection(std::move((*accepted)->socket), context);
    }
  });
  const std::string address = listener.local_address()->text();
  const double begun = now_seconds();
  std::string failure;
  Result<net::Socket> socket =
      net::connect(*net::parse_socket_address(address), net::Clock::now() + 5s);
  if (socket.ok() && socket->set_blocking(true).ok() && socket->set_timeouts(60s).ok()) {
    net::AgentTlsOutcome outcome =
        net::agent_tls_client(std::move(*socket), address, *context.fingerprint);
    if (auto* connected = std::get_if<net::TlsConnected>(&outcome)) {
      const std::string head =
          "POST /deploy/push?name=bench HTTP/1.1\r\nHost: agent\r\n"
          "Authorization: Bearer " +
          std::string(kToken) + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
          std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n";
      std::string answer;
      if (connected->stream.write_all(head).ok() && connected->stream.write_all(package).ok() &&
          connected->stream.flush().ok()) {
        char chunk[16384];
        for (;;) {
          const Result<std::size_t> got =
              connected->stream.read_some(chunk, sizeof chunk, net::Clock::now() + 60s);
          if (!got.ok() || *got == 0) break;
          answer.append(chunk, *got);
        }
      }
      if (!answer.starts_with("HTTP/1.1 200") || answer.find("\"exit\":0") == std::string::npos) {
        failure = "the push was not answered by the child: " + answer;
      }
    } else {
      failure = "no TLS connection";
    }
  } else {
    failure = "no connection";
  }
  server.join();
  if (!failure.empty()) return failure;
  const Result<std::string> noted = read_file(started);
  if (!noted.ok()) return noted.error().text();
  return std::stod(*noted) / 1e9 - begun;
}

void PushBesideCopy(benchmark::State& state) {
  const bench::BenchFolder folder;
  const fs::path home = folder.path / "home";
  ::setenv("VELMOR_HOME", home.c_str(), 1);
  const fs::path state_folder = home / "agent";
  fs::create_directories(state_folder);
  const fs::path started = folder.path / "started";
  if (!write_file(state_folder / "paired.toml",
                  "[desk]\npaired = 1\ntoken = \"" + sha256_digest(kToken).value() + "\"\n")
           .ok() ||
      !write_file(folder.path / "stand-in", "#!/bin/sh\ndate +%s%N > " + started.string() + "\n")
           .ok()) {
    return state.SkipWithError("the agent's files could not be written");
  }
  fs::permissions(folder.path / "stand-in", fs::perms::owner_all);
  Result<AgentCertificate> certificate = agent_certificate(state_folder);
  if (!certificate.ok()) return state.SkipWithError(certificate.error().text().c_str());
  Result<std::shared_ptr<const net::TlsServerContext>> tls = check_cert_key(*certificate);
  if (!tls.ok()) return state.SkipWithError(tls.error().text().c_str());

  AgentContext context;
  context.work = state_folder / "work";
  context.line = folder.path / "line";
  context.program = folder.path / "stand-in";
  context.tls = *tls;
  context.fingerprint = std::make_shared<const std::string>(certificate->fingerprint);

  const fs::path package_file = folder.path / "seat.velmor";
  Result<std::string> package = write_package(folder.path / "seat", package_file);
  if (!package.ok()) return state.SkipWithError(package.error().text().c_str());
  Result<net::Listener> listener = net::listen(*net::parse_socket_address("127.0.0.1:0"));
  if (!listener.ok()) return state.SkipWithError(listener.error().text().c_str());

  for (auto _ : state) {
    double copy = 1e9;
    double synced = 1e9;
    double push = 1e9;
    double hashed = 1e9;
    const fs::path copied = folder.path / "copied.velmor";
    for (int run = 0; run < kRuns; ++run) {
      double begun = now_seconds();
      fs::copy_file(package_file, copied, fs::copy_options::overwrite_existing);
      copy = std::min(copy, now_seconds() - begun);
      fs::remove(copied);
      // The same copy waited for until it is on the disk, for comparison only.
      begun = now_seconds();
      fs::copy_file(package_file, copied, fs::copy_options::overwrite_existing);
      if (!sync_file(copied)) return state.SkipWithError("the copy could not be synced");
      synced = std::min(synced, now_seconds() - begun);
      fs::remove(copied);
      begun = now_seconds();
      if (!sha256_digest(*package).ok()) return state.SkipWithError("the package was not hashed");
      hashed = std::min(hashed, now_seconds() - begun);

      const std::variant<double, std::string> pushed =
          one_push(*listener, context, *package, started);
      if (const auto* failure = std::get_if<std::string>(&pushed)) {
        return state.SkipWithError(failure->c_str());
      }
      push = std::min(push, std::get<double>(pushed));
    }
    const double mib = static_cast<double>(package->size()) / double(1 << 20);
    state.SetIterationTime(copy + synced + push);
    state.counters["copy_mib_per_s"] = mib / copy;
    state.counters["synced_copy_mib_per_s"] = mib / synced;
    state.counters["push_mib_per_s"] = mib / push;
    state.counters["ratio"] = copy / push;
    state.counters["hash_bound_ratio"] = copy / hashed;
    std::printf(
        "push %.0f MiB/s to the child's start, copy %.0f MiB/s: %.2fx, goal 0.50x: %s "
        "(a copy synced to the disk: %.0f MiB/s, %.2fx; the package's SHA-256 alone: %.0f MiB/s, "
        "so a push that checks it reaches %.2fx at most)\n",
        mib / push, mib / copy, copy / push, copy / push >= 0.5 ? "met" : "NOT met", mib / synced,
        synced / push, mib / hashed, copy / hashed);
  }
}
BENCHMARK(PushBesideCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
