#include "deploy/ssh_rig.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace velmor::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLineUid = "23917";

// Runs a program with fixed arguments (no shell); its exit code, or -1.
int run_rig_tool(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_all(const fs::path& path, std::string_view text, fs::perms mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code error;
  fs::permissions(path, mode, error);
  return !error;
}

// What a program printed, its last line feed taken off; empty when it failed.
std::string program_output(const std::vector<std::string>& argv, const fs::path& scratch) {
  if (run_rig_tool(argv, scratch) != 0) return {};
  std::string text = read_all(scratch);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The account files of this computer with `velmorline` added; root's password field, when it is
// locked ("!"), becomes "*" so that sshd (without PAM) still lets root sign in with a key.
std::string with_line_user(std::string text, std::string_view line) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + std::string(line) + "\n";
}

std::string unlocked_root(std::string shadow) {
  if (shadow.rfind("root:!", 0) == 0) shadow.replace(5, 1, "*");
  return shadow;
}

std::string systemctl_script(const fs::path& logs) {
  return "#!/bin/sh\n"
         "# Stand-in for systemctl: records each call; cat prints the agent's unit, restart runs\n"
         "# its ExecStart in the background, stop ends what restart started.\n"
         "L=" +
         quoted(logs) +
         "\n"
         "printf '%s\\n' \"$*\" >> \"$L/systemctl.log\"\n"
         "unit=/etc/systemd/system/velmor-agent.service\n"
         "stop_agent() {\n"
         "  pid=$(cat \"$L/agent.pid\" 2>/dev/null)\n"
         "  [ -n \"$pid\" ] && kill \"$pid\" 2>/dev/null\n"
         "  : > \"$L/agent.pid\"\n"
         "}\n"
         "case \"$1\" in\n"
         "  cat)\n"
         "    if [ \"$2\" = velmor-agent ] && [ -f \"$unit\" ]; then cat \"$unit\"; exit 0; fi\n"
         "    echo \"No files found for $2.service.\" >&2; exit 1 ;;\n"
         "  restart|start)\n"
         "    [ -f \"$unit\" ] || { echo \"Unit $2.service not found.\" >&2; exit 5; }\n"
         "    stop_agent\n"
         "    command=$(sed -n 's/^ExecStart=//p' \"$unit\")\n"
         "    sh -c \"exec $command\" < /dev/null >> \"$L/agent.log\" 2>&1 &\n"
         "    echo $! > \"$L/agent.pid\"\n"
         "    exit 0 ;;\n"
         "  stop) stop_agent; exit 0 ;;\n"
         "  *) exit 0 ;;\n"
         "esac\n";
}

std::string sudo_script(const fs::path& logs, const fs::path& rule) {
  return "#!/bin/sh\n"
         "# Stand-in for sudo, as the rig's rule file says: \"nopasswd\" passes everything,\n"
         "# \"password\" reads one line with -S and checks it, \"cached\" checks it only with -k.\n"
         "# It runs the command as the caller and records what the command got on stdin.\n"
         "L=" +
         quoted(logs) +
         "\n"
         "printf 'sudo %s\\n' \"$*\" >> \"$L/sudo.log\"\n"
         "n=0; k=0; S=0\n"
         "while [ $# -gt 0 ]; do\n"
         "  case \"$1\" in\n"
         "    -n) n=1 ;;\n"
         "    -k) k=1 ;;\n"
         "    -S) S=1 ;;\n"
         "    -p) shift ;;\n"
         "    --) shift; break ;;\n"
         "    -*) echo \"sudo: the stand-in takes -n, -k, -S and -p, not $1\" >&2; exit 1 ;;\n"
         "    *) break ;;\n"
         "  esac\n"
         "  shift\n"
         "done\n"
         "rule=$(cat " +
         quoted(rule) +
         ")\n"
         "if [ \"$rule\" != nopasswd ]; then\n"
         "  if [ $n = 1 ]; then echo 'sudo: a password is required' >&2; exit 1; fi\n"
         "  if [ \"$rule\" = password ] || [ $k = 1 ]; then\n"
         "    [ $S = 1 ] || { echo 'sudo: a terminal is required to read the password' >&2; exit "
         "1; }\n"
         "    IFS= read -r line || line=\n"
         "    if [ \"$line\" != '" +
         std::string(SshRig::kLinePassword) +
         "' ]; then\n"
         "      echo 'sudo: 1 incorrect password attempt' >&2; exit 1\n"
         "    fi\n"
         "  fi\n"
         "fi\n"
         "[ $# -gt 0 ] || exit 0\n"
         "input=$(mktemp)\n"
         "cat > \"$input\"\n"
         "{ printf 'stdin: '; cat \"$input\"; echo; } >> \"$L/sudo.log\"\n"
         "\"$@\" < \"$input\"\n"
         "code=$?\n"
         "rm -f \"$input\"\n"
         "exit $code\n";
}

std::string setup_script(const fs::path& folder, const fs::path& logs) {
  return "#!/bin/sh\n"
         "# Runs as pid 1 of the rig's namespace: its own folders, accounts, then sshd.\n"
         "set -e\n"
         "R=" +
         quoted(folder) +
         "\n"
         "exec 2>> " +
         quoted(logs / "sshd.log") +
         "\n"
         "for d in /opt /etc/systemd/system /var/lib/velmor /tmp; do\n"
         "  mount -t tmpfs -o mode=1777 velmor-rig \"$d\"\n"
         "done\n"
         "mount -t tmpfs -o mode=0755 velmor-rig /home\n"
         "# root's home is the rig's too: the machine's dotfiles never run in its sessions.\n"
         "mount -t tmpfs -o mode=0700 velmor-rig /root\n"
         "mkdir -m 0700 /home/velmorline\n"
         "chown " +
         std::string(kLineUid) + ":" + std::string(kLineUid) +
         " /home/velmorline\n"
         "mount -t tmpfs -o mode=0755 velmor-rig /run/sshd\n"
         "for f in passwd shadow group; do mount --bind \"$R/etc/$f\" \"/etc/$f\"; done\n"
         "exec /usr/sbin/sshd -D -E \"$R/logs/sshd.log\" -f \"$R/sshd_config\"\n";
}

std::string sshd_config(const fs::path& folder, std::uint16_t port) {
  const std::string r = folder.string();
  return "ListenAddress 127.0.0.1:" + std::to_string(port) +
         "\n"
         "HostKey " +
         r +
         "/host_ed25519\n"
         "PidFile none\n"
         "UsePAM no\n"
         "Subsystem sftp internal-sftp\n"
         "StrictModes no\n"
         "PermitRootLogin yes\n"
         "PubkeyAuthentication yes\n"
         "PasswordAuthentication yes\n"
         "KbdInteractiveAuthentication no\n"
         "AuthorizedKeysFile " +
         r +
         "/authorized_keys\n"
         "PrintMotd no\n"
         "LogLevel DEBUG1\n"
         "SetEnv PATH=" +
         r + "/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";
}

}  // namespace

SshRig::SshRig() {
  if (::geteuid() != 0) {
    skip_reason_ = "the SSH rig needs root (mount namespaces and sshd)";
    return;
  }
  if (::access("/usr/sbin/sshd", X_OK) != 0) {
    skip_reason_ = "the SSH rig needs the OpenSSH server (/usr/sbin/sshd)";
    return;
  }
  char name[] = "/var/tmp/velmor-sshrig-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    skip_reason_ = "the SSH rig could not make its folder";
    return;
  }
  folder_ = name;
  const fs::path logs = folder_ / "logs";
  std::error_code error;
  fs::create_directories(folder_ / "bin", error);
  fs::create_directories(folder_ / "etc", error);
  fs::create_directories(folder_ / "client" / ".ssh", error);
  fs::create_directories(logs, error);
  // The mount points the namespace covers must exist; both stay empty on this computer.
  fs::create_directories("/var/lib/velmor", error);
  fs::create_directories("/run/sshd", error);
  fs::permissions(folder_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  fs::permissions(logs, fs::perms::all | fs::perms::sticky_bit, error);
  fs::permissions(folder_ / "client", fs::perms::owner_all, error);

  const fs::path scratch = folder_ / "scratch";
  const std::string hash = program_output(
      {"openssl", "passwd", "-6", "-salt", "velmorrig", std::string(kLinePassword)}, scratch);
  const std::string uid(kLineUid);
  const bool files_written =
      !hash.empty() &&
      write_all(folder_ / "etc" / "passwd",
                with_line_user(read_all("/etc/passwd"),
                               "velmorline:x:" + uid + ":" + uid + "::/home/velmorline:/bin/sh"),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read) &&
      write_all(folder_ / "etc" / "group",
                with_line_user(read_all("/etc/group"), "velmorline:x:" + uid + ":"),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read) &&
      write_all(folder_ / "etc" / "shadow",
                with_line_user(unlocked_root(read_all("/etc/shadow")),
                               "velmorline:" + hash + ":20000:0:99999:7:::"),
                fs::perms::owner_read | fs::perms::owner_write) &&
      write_all(folder_ / "bin" / "systemctl", systemctl_script(logs),
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec) &&
      write_all(folder_ / "bin" / "sudo", sudo_script(logs, folder_ / "sudo.rule"),
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec) &&
      write_all(folder_ / "setup.sh", setup_script(folder_, logs), fs::perms::owner_all);
  const fs::path key = client_home() / ".ssh" / "id_ed25519";
  if (!files_written || run_rig_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C",
                                      "velmor-rig-client", "-f", key.string()}) != 0) {
    skip_reason_ = "the SSH rig could not write its files or make its keys";
    return;
  }
  write_all(folder_ / "authorized_keys", "",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  authorize(read_all(key.string() + ".pub"));
  set_sudo(SudoRule{});
  port_ = free_port();
  if (!make_host_key() || !start()) {
    skip_reason_ = "sshd did not start; its log: " + sshd_log();
  }
}

SshRig::~SshRig() {
  stop();
  if (!folder_.empty()) {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
}

std::string SshRig::entry() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void SshRig::authorize(std::string_view public_key_line) const {
  std::ofstream out(folder_ / "authorized_keys", std::ios::binary | std::ios::app);
  out << public_key_line;
  if (!public_key_line.empty() && public_key_line.back() != '\n') out << '\n';
}

bool SshRig::make_host_key() {
  const fs::path key = folder_ / "host_ed25519";
  std::error_code error;
  fs::remove(key, error);
  fs::remove(key.string() + ".pub", error);
  if (run_rig_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "velmor-rig-host", "-f",
                    key.string()}) != 0) {
    return false;
  }
  // "256 SHA256:... comment (ED25519)": the second field.
  std::istringstream line(
      program_output({"ssh-keygen", "-lf", key.string() + ".pub"}, folder_ / "scratch"));
  std::string bits;
  line >> bits >> fingerprint_;
  return fingerprint_.rfind("SHA256:", 0) == 0;
}

bool SshRig::start() {
  const fs::path logs = folder_ / "logs";
  for (const char* file : {"systemctl.log", "sudo.log", "agent.log", "agent.pid"}) {
    write_all(logs / file, "",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  }
  write_all(folder_ / "sshd_config", sshd_config(folder_, port_),
            fs::perms::owner_read | fs::perms::owner_write);
  // Killed with the test program too, should it die before the rig is dropped.
  namespace_ = std::make_unique<PeerProcess>(std::vector<std::string>{
      "setpriv", "--pdeathsig", "KILL", "unshare", "--mount", "--pid", "--fork", "--kill-child",
      "--mount-proc", "--propagation", "private", "/bin/sh", (folder_ / "setup.sh").string()});
  if (!namespace_->started() || !wait_for_listener(port_, 10s)) return false;
  // The namespace's pid 1 (the setup script, then sshd) is the only child of unshare.
  const std::string unshare = std::to_string(namespace_->pid());
  std::istringstream children(read_all("/proc/" + unshare + "/task/" + unshare + "/children"));
  children >> sshd_pid_;
  return sshd_pid_ > 0;
}

void SshRig::stop() {
  // unshare ignores SIGTERM while its child runs; the namespace ends with its pid 1.
  if (sshd_pid_ > 0) ::kill(sshd_pid_, SIGKILL);
  namespace_.reset();
  sshd_pid_ = -1;
}

bool SshRig::restart_with_new_host_key() {
  stop();
  const std::string old = fingerprint_;
  if (!make_host_key() || fingerprint_ == old) return false;
  return start();
}

std::string SshRig::sshd_log() const {
  return read_all(folder_ / "logs" / "sshd.log");
}

std::string SshRig::systemctl_calls() const {
  return read_all(folder_ / "logs" / "systemctl.log");
}

std::string SshRig::sudo_calls() const {
  return read_all(folder_ / "logs" / "sudo.log");
}

void SshRig::set_sudo(SudoRule rule) const {
  const char* word =
      rule.without_password ? "nopasswd" : (rule.cached_credentials ? "cached" : "password");
  write_all(folder_ / "sudo.rule", word,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

fs::path SshRig::inside(std::string_view path) const {
  return fs::path("/proc") / std::to_string(sshd_pid_) / "root" / fs::path(path).relative_path();
}

std::string SshRig::read_inside(std::string_view path) const {
  return read_all(inside(path));
}

bool SshRig::exists_inside(std::string_view path) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(inside(path), error));
}

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackListener::shut() const {
  ::shutdown(fd_, SHUT_RDWR);
}

int SshRig::run_inside(const std::string& command) const {
  return run_rig_tool(
      {"nsenter", "-t", std::to_string(sshd_pid_), "-m", "-p", "/bin/sh", "-c", command});
}

}  // namespace velmor::test
