// A 64 MiB file written to a real sshd on loopback (the tests' SSH rig, so root only): signing in
// and uploading over SFTP, beside OpenSSH's `sftp -b` putting the same file to the same server in
// the same run. Both sides include connecting and signing in with the same key.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench_folder.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_rig.hpp"

namespace velmor {
namespace {

constexpr std::size_t kUploadBytes = std::size_t{64} << 20;

struct Setting {
  bench::BenchFolder folder;
  test::SshRig rig;
  std::string contents;
  std::filesystem::path local_copy;
  std::filesystem::path batch;

  Setting() : contents(kUploadBytes, '\0') {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      contents[i] = static_cast<char>((i * 2654435761U) >> 13);
    }
    local_copy = folder.path / "agent";
    std::ofstream(local_copy, std::ios::binary) << contents;
    batch = folder.path / "batch";
    std::ofstream(batch) << "put " << local_copy.string() << " /tmp/bench-sftp\n";
    ::setenv("VELMOR_HOME", (folder.path / "home").c_str(), 1);
    ::setenv("HOME", rig.client_home().c_str(), 1);
  }
};

Setting& setting() {
  static Setting shared;
  return shared;
}

void SshConnectAndUpload64MiB(benchmark::State& state) {
  Setting& s = setting();
  if (!s.rig.ready()) {
    state.SkipWithError(s.rig.skip_reason().c_str());
    return;
  }
  for (auto _ : state) {
    Result<SshConnection> connection = ssh_connect("127.0.0.1", s.rig.port(), "root", std::nullopt);
    if (!connection.ok()) {
      state.SkipWithError(connection.error().text().c_str());
      return;
    }
    const Status wrote = connection->upload(s.contents, "/tmp/bench-upload");
    if (!wrote.ok()) {
      state.SkipWithError(wrote.error().text().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadBytes));
}
BENCHMARK(SshConnectAndUpload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void OpensshSftpBatch64MiB(benchmark::State& state) {
  Setting& s = setting();
  if (!s.rig.ready()) {
    state.SkipWithError(s.rig.skip_reason().c_str());
    return;
  }
  const std::string command =
      "sftp -q -b '" + s.batch.string() + "' -i '" +
      (s.rig.client_home() / ".ssh" / "id_ed25519").string() + "' -P " +
      std::to_string(s.rig.port()) +
      " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null root@127.0.0.1 >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sftp -b failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadBytes));
}
BENCHMARK(OpensshSftpBatch64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace velmor
