/*
 * Runs a real MariaDB server as a child process for the tests. Starting it creates a temporary
 * folder, installs a database there, picks a port, then forks the server and polls it with a small
 * query until it answers. Queries go through the command-line client, with statement and output
 * passed in files inside the same folder. The folder and port outlive a stop, which is what lets a
 * restart find its data again. A single shared instance, with its test accounts, is created on
 * first use.
 */
#include "comms/mysql_server.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/peer_process.hpp"

namespace velmor::comms::testing {

namespace {

// Searches fixed folders, not PATH, since the sbin ones are often missing from an ordinary user's
// PATH. The first executable match wins; an empty string means not found.
std::string program(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
    if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
  }
  return {};
}

// A file that cannot be opened reads as empty text, so error messages can quote a log that was
// never written.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mariadbd refuses to run as root unless told to with --user=root, which matters in containers.
bool is_root() {
  return ::geteuid() == 0;
}

}  // namespace

// The server has to be gone before its folder is deleted, or it could still be writing there. The
// error_code overload keeps a failed removal from throwing out of the destructor.
MariaDbServer::~MariaDbServer() {
  stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool MariaDbServer::start(std::string& error) {
  const std::string install = program("mariadb-install-db");
  if (install.empty() || program("mariadbd").empty() || program("mariadb").empty()) {
    error = "mariadb-install-db, mariadbd or mariadb is not installed (run scripts/setup)";
    return false;
  }
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/velmor-mariadb-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error = "no temporary folder for the server";
    return false;
  }
  folder_ = pattern;
  // The "normal" method gives root an ordinary password login, so sql() can connect as root
  // whichever system user runs the tests.
  std::string command = install + " --no-defaults --datadir=" + folder_ +
                        "/data --auth-root-authentication-method=normal --skip-test-db" +
                        (is_root() ? " --user=root" : "") + " > " + folder_ + "/install.log 2>&1";
  if (std::system(command.c_str()) != 0) {
    error = "mariadb-install-db failed:\n" + read_text(folder_ + "/install.log");
    return false;
  }
  port_ = velmor::test::free_port();
  return launch(error);
}

bool MariaDbServer::launch(std::string& error) {
  const std::string server = program("mariadbd");
  std::vector<std::string> args = {server,
                                   "--no-defaults",
                                   "--datadir=" + folder_ + "/data",
                                   "--socket=" + folder_ + "/server.sock",
                                   "--pid-file=" + folder_ + "/server.pid",
                                   "--log-error=" + folder_ + "/server.log",
                                   "--port=" + std::to_string(port_),
                                   "--bind-address=127.0.0.1",
                                   "--skip-name-resolve"};
  if (is_root()) args.push_back("--user=root");
  // Taken before the fork: if the parent dies before the child has asked for the death signal,
  // that signal never comes. The child then sees a different parent and exits by itself.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test program that ends without stopping its server (a crash, a time limit) takes the
    // server with it, instead of leaving it running on its data folder.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // execv wants a null-terminated array of pointers; these point into `args`, which must stay
    // unchanged until the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(server.c_str(), argv.data());
    ::_exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Notices a server that exits during startup without waiting out the 60 s. The call also reaps
    // it, so pid_ is cleared and stop() cannot signal a process id that may be in use again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "mariadbd stopped at once:\n" + read_text(folder_ + "/server.log");
      return false;
    }
    // Without column names the query prints a line starting with 1, while a failed connection
    // gives text starting with "ERROR: ". Only the start of the text is compared.
    if (sql("SELECT 1").rfind("1", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop();
  error = "mariadbd did not take connections within 60 s:\n" + read_text(folder_ + "/server.log");
  return false;
}

void MariaDbServer::stop() {
  // Makes repeated calls harmless, and keeps -1 from reaching kill, where it would address every
  // process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // Polls so that the wait can end; after SIGKILL a blocking waitpid is enough, and it leaves no
  // zombie behind.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

bool MariaDbServer::restart(std::string& error) {
  stop();
  return launch(error);
}

std::string MariaDbServer::sql(const std::string& statements) const {
  const std::string input = folder_ + "/statement.sql";
  const std::string output = folder_ + "/statement.out";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the client reads it. Going through a file also spares the SQL from shell quoting. Each call
  // reuses the same two files, so calls must not overlap.
  std::ofstream(input) << statements;
  const std::string command = program("mariadb") + " --no-defaults -uroot --socket=" + folder_ +
                              "/server.sock -N -B < " + input + " > " + output + " 2>&1";
  const int rc = std::system(command.c_str());
  std::string text = read_text(output);
  if (rc != 0) return "ERROR: " + text;
  return text;
}

namespace {

// Starts the shared server and makes the test accounts; a server that cannot start stays
// stopped, and the tests that need it fail on that.
std::unique_ptr<MariaDbServer> start_shared_server() {
  auto the_server = std::make_unique<MariaDbServer>();
  std::string error;
  if (!the_server->start(error)) {
    ADD_FAILURE() << "the MariaDB test server did not start: " << error;
    return the_server;
  }
  const std::string made = the_server->sql(std::string("CREATE DATABASE quality;"
                                                       "CREATE USER '") +
                                           kInsertUser +
                                           "'@'%' IDENTIFIED BY 'l1ne7 pass''word\"';"
                                           "GRANT INSERT ON quality.* TO '" +
                                           kInsertUser +
                                           "'@'%';"
                                           "CREATE USER '" +
                                           kOpenUser +
                                           "'@'%';"
                                           "GRANT INSERT ON quality.* TO '" +
                                           kOpenUser + "'@'%';");
  // These statements print nothing when they succeed, so any text here is an error or a warning.
  EXPECT_EQ(made, "") << "setting up the test accounts";
  return the_server;
}

}  // namespace

MariaDbServer& mariadb() {
  // Started by the first test that asks for it, so a test program starts a server only when one
  // of its cases uses it; stopped when the program ends.
  static const std::unique_ptr<MariaDbServer> server = start_shared_server();
  // The pointer is set even when the start failed, so callers get a stopped server object and not
  // a null reference.
  return *server;
}

}  // namespace velmor::comms::testing
