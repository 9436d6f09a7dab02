// What the GigE tests need of the Linux build machine: the check that the network is isolated, the
// shell commands, network namespaces joined by veth pairs, and the aravis fake camera as a child.
#include "gige/gige_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velmor::gige::test {

namespace {

// Sets apart the pairs made within one process; the process id in the tag sets apart processes
// running at the same time.
int counter = 0;

}  // namespace

// The answer is worked out on the first call and kept, so veth pairs added later do not turn it
// false. A move into another namespace therefore has to come before the first call. A failed
// listing counts as not isolated.
bool network_isolated() {
  static const bool isolated = [] {
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) return false;
    bool only_loopback = true;
    // The array has no length; an entry with index 0 ends it.
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
      if (std::string_view(n->if_name) != "lo") only_loopback = false;
    ::if_freenameindex(names);
    return only_loopback;
  }();
  return isolated;
}

// True only if the shell exits with 0. The text reaches the shell unquoted, so callers must pass
// names that need no escaping.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

PeerNamespace::PeerNamespace(const std::string& host_address, const std::string& peer_address) {
  // Linux limits interface names to 15 characters. Process 1234 gives vg1234n0 for its first pair,
  // and even a seven-digit id leaves five digits for the counter.
  const std::string tag = std::to_string(::getpid()) + "n" + std::to_string(counter++);
  name_ = "velmor-gige-" + tag;
  host_ = "vg" + tag;
  peer_ = "vc" + tag;
  // Kept apart from ok_ so that a machine which refuses namespaces can be told from a setup that
  // failed later.
  permitted_ = run("ip netns add " + name_);
  // The chain stops at the first failure. The peer end is configured after its move, because from
  // then on it is visible only inside the namespace.
  ok_ = permitted_ && run("ip link add " + host_ + " type veth peer name " + peer_) &&
        run("ip link set " + peer_ + " netns " + name_) &&
        run("ip addr add " + host_address + "/24 dev " + host_) &&
        run("ip link set " + host_ + " up") && run_inside("ip link set lo up") &&
        run_inside("ip addr add " + peer_address + "/24 dev " + peer_) &&
        run_inside("ip link set " + peer_ + " up");
}

PeerNamespace::~PeerNamespace() {
  // Deleting the namespace deletes the peer end, and with it the pair.
  run("ip link del " + host_);
  run("ip netns del " + name_);
}

bool PeerNamespace::run_inside(const std::string& command) const {
  return run("ip netns exec " + name_ + " " + command);
}

FakeCamera::FakeCamera(const std::string& where, const std::string& netns,
                       std::vector<std::string> extra) {
  std::vector<std::string> words;
  if (!netns.empty()) words = {"ip", "netns", "exec", netns};
  words.insert(words.end(), {"arv-fake-gv-camera-0.8", "-i", where});
  words.insert(words.end(), extra.begin(), extra.end());
  // These pointers refer into words, which must not change from here on. The list is built before
  // the fork, so the child only has to redirect its output and exec.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
}

void FakeCamera::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // The child is already reaped and its id may be reused, so the destructor must not signal it
  // again.
  pid_ = -1;
}

FakeCamera::~FakeCamera() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Allows 200 waits of 10 ms, about two seconds, for a normal exit before the child is killed
  // outright.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool FakeCamera::wait_ready(Ipv4 address) {
  if (pid_ <= 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(gvcp_port);
  to.sin_addr.s_addr = htonl(address.value);
  Bytes payload;
  put_u32(payload, reg_ccp);
  const Bytes packet = gvcp_packet(flag_ack_required, cmd_readreg, 1, payload);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool answered = false;
  // The request is sent again each round, since a datagram sent before the camera listens is lost.
  // Each round waits up to 100 ms for a reply of at least 8 bytes, and the whole attempt ends
  // after 10 seconds.
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    (void)::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      std::uint8_t buffer[64];
      answered = ::recv(fd, buffer, sizeof buffer, 0) >= 8;
    }
  }
  ::close(fd);
  return answered;
}

bool join_network_namespace(const std::string& name) {
  const int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  // setns moves only the calling thread; threads it starts afterwards inherit the namespace, while
  // those already running stay where they were.
  const bool joined = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
  if (ns >= 0) ::close(ns);
  return joined;
}

}  // namespace velmor::gige::test
