// `velmor support` against a stand-in service on loopback, and the zip it saves otherwise.
#include "cli/support/support_command.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_certificate.hpp"
#include "cli/run_program.hpp"
#include "cli/support/support_json.hpp"
#include "cli/support/support_zip.hpp"
#include "package/desk_key.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// A loopback HTTP service that answers every request with the status and body it is given and
// keeps the requests it got. `silent` accepts and never answers.
class StandInService {
 public:
  StandInService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInService() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(int status, std::string body, bool silent = false) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    silent_ = silent;
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[65536];
      std::size_t need = std::string::npos;
      while (need == std::string::npos || request.size() < need) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = request.find("\r\n\r\n");
        if (need == std::string::npos && head != std::string::npos) {
          const std::size_t at = request.find("Content-Length: ");
          const std::size_t length =
              at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
          need = head + 4 + length;
        }
      }
      std::string reply;
      bool silent = false;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        silent = silent_;
        reply = "HTTP/1.1 " + std::to_string(status_) +
                " X\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n" + body_;
      }
      if (silent) {
        while (!stop_ && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
      } else {
        std::size_t done = 0;
        while (done < reply.size()) {
          const ssize_t n = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      }
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  bool silent_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string body_of(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

TEST(SupportReport, UniqueNamesAndAttachments) {
  std::vector<Attachment> list;
  for (const char* name : {"notes.txt", "notes.txt", "notes.txt", "a.tar.gz", "a.tar.gz", ".env",
                           ".env", "line1/pipeline.toml", "line1/pipeline.toml"}) {
    list.push_back({unique_attachment_name(list, name), ""});
  }
  std::vector<std::string> names;
  for (const auto& a : list) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "notes (2).txt", "notes (3).txt",
                                             "a.tar.gz", "a.tar (2).gz", ".env", ".env (2)",
                                             "line1/pipeline.toml", "line1/pipeline (2).toml"}));
  EXPECT_EQ(attachment_json({"e", ""}).dump(), R"({"name":"e","text":""})");
  EXPECT_EQ(attachment_json({"p", "\x89PNG"}).dump(), R"({"base64":"iVBORw==","name":"p"})");
}

TEST(SupportReport, StoredZipReadsInZipTools) {
  test::TempFolder folder;
  auto zip = stored_zip({{"report.txt", "To: x\n"}, {"insp/pipeline.toml", "a = 1\n"}, {"e", ""}});
  ASSERT_TRUE(zip.ok());
  folder.write("r.zip", *zip);
  const std::string path = (folder / "r.zip").string();
  const std::string check =
      "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "assert z.testzip() is None; assert z.namelist()==['report.txt','insp/pipeline.toml','e']; "
      "assert z.read('insp/pipeline.toml')==b'a = 1\\n'\" " +
      path;
  EXPECT_EQ(std::system(check.c_str()), 0);
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq " + path + " >/dev/null").c_str()), 0);
  }
  EXPECT_EQ(zip->substr(0, 4), std::string("PK\x03\x04", 4));
}

class SupportCommand : public ::testing::Test {
 protected:
  SupportCommand() {
    env_.set("VELMOR_HOME", home_.string());
    folder_.write("home/sender.toml", "name = \"Ada\"\nemail = \"ada@example.org\"\n");
    folder_.write("home/settings.toml", "[support]\nemail = \"help@example.org\"\n");
  }
  test::ProgramOutput send(std::vector<std::string> words) {
    words.insert(words.begin(), {"support", "send", "--server", service_.base() + "//"});
    return run_program(words);
  }
  std::vector<fs::path> saved() {
    std::vector<fs::path> zips;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home_ / "support", ec)) zips.push_back(entry);
    return zips;
  }
  test::ScopedEnv env_;
  test::TempFolder folder_;
  fs::path home_ = folder_ / "home";
  StandInService service_;
};

TEST_F(SupportCommand, SendsTheReportAndPrintsTheReference) {
  service_.answer(200, R"({"reference":"R-17"})");
  folder_.write("notes.txt", "one");
  folder_.write("insp/pipeline.toml", "format_version = 2\n");
  auto sent = send({"--category", "bug", "--message", " it broke ", "--attach",
                    (folder_ / "notes.txt").string(), "--attach", (folder_ / "notes.txt").string(),
                    "--attach", (folder_ / "insp").string(), "--json"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.out, R"({"reference":"R-17","sent":true})"
                      "\n");
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].rfind("POST /v1/support HTTP/1.1\r\n", 0), 0U) << requests[0];
  EXPECT_NE(requests[0].find("Content-Type: application/json; charset=utf-8\r\n"),
            std::string::npos);
  const std::string body = body_of(requests[0]);
  const auto parsed = nlohmann::json::parse(body);
  EXPECT_EQ(body.rfind("{\n  \"attachments\": [\n    {\n      \"name\": \"notes.txt\",\n      "
                       "\"text\": \"one\"\n    },\n",
                       0),
            0U)
      << body;
  EXPECT_EQ(body.back(), '}');
  EXPECT_EQ(parsed["message"], " it broke ");
  EXPECT_EQ(parsed["category"], "bug");
  EXPECT_EQ(parsed["release"], "0.1.0-beta.2");
  EXPECT_EQ(parsed["from"], nlohmann::json({{"email", "ada@example.org"}, {"name", "Ada"}}));
  std::vector<std::string> names;
  for (const auto& a : parsed["attachments"]) names.push_back(a["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "notes (2).txt", "insp/pipeline.toml",
                                             "insp/last-run.toml"}));
  EXPECT_EQ(parsed["attachments"][3]["text"], "# This inspection had not run yet.\n");

  service_.answer(200, R"({"other":1})");
  auto received = send({"--message", "hello"});
  EXPECT_EQ(received.out, "sent\treceived\n");
}

// The files go out read from them as the body is sent, and the body is the one written whole: the
// same bytes, with its length announced, for text cut between the pieces the files are read in,
// for escapes and for bytes that go in Base64.
TEST_F(SupportCommand, TheBodySentIsTheWholeBodyByteForByte) {
  service_.answer(200, R"({"reference":"R-2"})");
  std::string text = "a";
  while (text.size() < 200000) text += "\xC3\xA9 \"\xE2\x82\xAC\" \\\t\x01\xF0\x9F\x98\x80\n";
  std::string bytes;
  for (int i = 0; i < 150001; ++i) bytes += static_cast<char>(i * 131 % 256);
  folder_.write("text.log", text);
  folder_.write("bytes.bin", bytes);
  folder_.write("empty", "");
  auto sent = send({"--message", "m", "--attach", (folder_ / "text.log").string(), "--attach",
                    (folder_ / "bytes.bin").string(), "--attach", (folder_ / "empty").string()});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1U);
  const std::string body = body_of(requests[0]);
  EXPECT_NE(requests[0].find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  nlohmann::json whole = nlohmann::json::parse(body);
  whole["attachments"] = {attachment_json({"text.log", text}),
                          attachment_json({"bytes.bin", bytes}), attachment_json({"empty", ""})};
  const std::string expected = support_json_pretty(whole);
  EXPECT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected)
      << "they differ from byte "
      << std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first -
             body.begin();
}

TEST_F(SupportCommand, SavesTheReportWhenItIsNotTaken) {
  struct Case {
    int status;
    std::string body;
    std::string why_begins;
  };
  const std::vector<Case> cases = {
      {500, std::string(300, 'x'), "the server answered 500: " + std::string(200, 'x')},
      {200, "", "the answer is JSON"},
      {200, "<html>", "the answer is JSON"},
  };
  for (const Case& c : cases) {
    service_.answer(c.status, c.body);
    auto saved = send({"--message", "m", "--json"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const auto answer = nlohmann::json::parse(saved.out);
    EXPECT_EQ(answer["sent"], false);
    EXPECT_EQ(answer["to"], "help@example.org");
    const std::string why = answer["why"];
    EXPECT_EQ(why.rfind(c.why_begins, 0), 0U) << why;
    if (c.status == 500) {
      EXPECT_EQ(why, c.why_begins);
    }
    EXPECT_TRUE(fs::exists(answer["saved"].get<std::string>()));
  }
  // Three saves in the same few seconds: no report overwrote another.
  EXPECT_EQ(saved().size(), 3U);

  // Text form: the path on standard output, the reason on standard error.
  service_.answer(503, "down");
  auto text = send({"--message", "m", "--attach", (folder_ / "home/sender.toml").string()});
  EXPECT_EQ(text.out.rfind("saved\t", 0), 0U);
  EXPECT_EQ(text.err,
            "could not send it (the server answered 503: down); email that file to "
            "help@example.org\n");
  const std::string zip = text.out.substr(6, text.out.size() - 7);
  const std::string check =
      "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "assert z.testzip() is None; assert z.namelist()==['report.txt','sender.toml']; "
      "r=z.read('report.txt').decode(); "
      "assert r.startswith('To: help@example.org\\nFrom: Ada <ada@example.org>\\nCategory: "
      "question\\nRelease: 0.1.0-beta.2\\nOS: '), r; assert r.endswith('\\n\\nm\\n')\" " +
      zip;
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(SupportCommand, NothingIsSentForABadCommand) {
  struct Case {
    std::vector<std::string> words;
    int exit;
    std::string err_begins;
  };
  const std::vector<Case> cases = {
      {{"--message", "  "}, 3, "error: a support message needs something in it"},
      {{"--category", "Bug", "--message", "m"},
       64,
       "error: --category is one of question, bug, feature"},
      {{"--message"}, 64, "error: --message needs a value"},
      {{"--pipeline", "x"}, 64, "error: --pipeline is gone: attach the inspection"},
      {{"--with-system"}, 64, "error: --with-system is gone"},
      {{"hello"}, 64, "error: unknown option 'hello'"},
      {{"--message", "m", "--attach", "/nonexistent/file"},
       3,
       "error: /nonexistent/file is not there to attach; nothing was sent"},
  };
  for (const Case& c : cases) {
    auto refused = send(c.words);
    EXPECT_EQ(refused.exit_code, c.exit) << refused.err;
    EXPECT_EQ(refused.err.rfind(c.err_begins, 0), 0U) << refused.err;
  }
  EXPECT_TRUE(service_.requests().empty());
  // `--message` takes the next word whatever it is.
  service_.answer(200, "{}");
  EXPECT_EQ(send({"--message", "--json"}).out, "sent\treceived\n");
  EXPECT_EQ(nlohmann::json::parse(body_of(service_.requests().back()))["message"], "--json");
}

TEST_F(SupportCommand, ClosedOrSilentServicesSaveTheReport) {
  const int closed = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
  }();
  auto refused = run_program({"support", "send", "--message", "m", "--server",
                              "http://127.0.0.1:" + std::to_string(closed), "--json"});
  ASSERT_EQ(refused.exit_code, 0) << refused.err;
  EXPECT_EQ(nlohmann::json::parse(refused.out)["sent"], false);

  // The time limit, lowered through the client's seam.
  service_.answer(200, "{}", true);
  HttpLimits limits;
  limits.whole_exchange = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  auto silent = http_post_json(service_.base() + "/v1/support", "{}", limits);
  EXPECT_FALSE(silent.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // An answer past the cap counts as empty text.
  service_.answer(200, std::string(11 << 20, 'a'));
  auto large = http_post_json(service_.base() + "/v1/support", "{}");
  ASSERT_TRUE(large.ok()) << large.error().text();
  EXPECT_EQ(large->status, 200);
  EXPECT_EQ(large->text, "");
}

TEST_F(SupportCommand, AboutAndNoSender) {
  auto about = run_program({"support", "about", "--json"});
  ASSERT_EQ(about.exit_code, 0) << about.err;
  const auto answer = nlohmann::json::parse(about.out);
  EXPECT_EQ(about.out.rfind(R"({"from":{"email":"ada@example.org","name":"Ada"},"os":")", 0), 0U);
  EXPECT_EQ(answer["release"], "0.1.0-beta.2");
  EXPECT_EQ(run_program({"support", "about", "x"}).exit_code, 64);
  EXPECT_EQ(run_program({"support"}).exit_code, 64);

  fs::remove(home_ / "sender.toml");
  service_.answer(200, "{}");
  auto sent = send({"--message", "m"});
  EXPECT_EQ(sent.exit_code, 0);
  EXPECT_NE(sent.err.find("names no sender"), std::string::npos);
  const auto body = nlohmann::json::parse(body_of(service_.requests().back()));
  EXPECT_TRUE(body["from"].is_null());
  EXPECT_TRUE(body["email"].is_null());
}

// The desk's key and the files that hold its secrets never go into a report, by whatever name
// they are given; what is saved is readable by its owner alone.
TEST_F(SupportCommand, KeysAndTokensStayOutAndSavedReportsArePrivate) {
  env_.unset("VELMOR_SECRETS");
  folder_.write("home/desk-key.pk8", "key");
  folder_.write("home/secrets.toml", "plc = \"pw\"\n");
  folder_.write("home/targets/line1/agent.toml", "token = \"t\"\n");
  fs::create_symlink(home_ / "desk-key.pk8", folder_ / "innocent.txt");
  fs::create_hard_link(home_ / "secrets.toml", folder_ / "copy.toml");
  const struct {
    fs::path path;
    std::string what;
  } cases[] = {
      {home_ / "desk-key.pk8", "this desk's private signing key"},
      {folder_ / "innocent.txt", "this desk's private signing key"},
      {home_ / "secrets.toml", "this machine's secrets file"},
      {folder_ / "copy.toml", "this machine's secrets file"},
      {home_ / "targets/line1/agent.toml", "a paired line's access token"},
      {home_ / "targets/line1/../line1/agent.toml", "a paired line's access token"},
  };
  for (const auto& c : cases) {
    auto refused = send({"--message", "m", "--attach", c.path.string()});
    EXPECT_EQ(refused.exit_code, 3) << refused.err;
    EXPECT_EQ(refused.err, "error: " + c.path.string() + " is " + c.what +
                               ", which never goes into a support report; nothing was sent\n");
  }
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(saved().empty());

  // An agent.toml outside the per-user folder is an ordinary file; the report it goes in is
  // saved 0600 whatever the umask.
  folder_.write("elsewhere/agent.toml", "host = \"x\"\n");
  service_.answer(500, "down");
  const mode_t mask = ::umask(0);
  auto kept = send({"--message", "m", "--attach", (folder_ / "elsewhere/agent.toml").string()});
  ::umask(mask);
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  ASSERT_EQ(saved().size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(saved()[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A private key is known by its bytes, under any name and in any of the forms keys are kept in,
// and nothing of the agent's folder goes out, whatever it is called.
TEST_F(SupportCommand, PrivateKeysAndTheAgentsFilesStayOut) {
  fs::create_directories(home_ / "agent");
  const Result<AgentCertificate> agent = agent_certificate(home_ / "agent");
  ASSERT_TRUE(agent.ok()) << agent.error().text();
  const Result<DeskKeyPair> desk = generate_key_pair();
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  folder_.write("agent-key.bin", agent->key);
  folder_.write("desk-key-copy", desk->document);
  folder_.write("notes.txt", "seen in the log:\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n");
  folder_.write("ec.pem", "-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n");
  folder_.write("home/agent/paired.toml", "[[machine]]\n");
  const std::string held = " holds a private key";
  const std::string agents = " is a file of this machine's agent";
  const std::pair<fs::path, std::string> cases[] = {
      {folder_ / "agent-key.bin", held},
      {folder_ / "desk-key-copy", held},
      {folder_ / "notes.txt", held},
      {folder_ / "ec.pem", held},
      {home_ / "agent/key.der", agents},
      {home_ / "agent/certificate.der", agents},
      {home_ / "agent/../agent/paired.toml", agents},
  };
  for (const auto& [path, what] : cases) {
    auto refused = send({"--message", "m", "--attach", path.string()});
    EXPECT_EQ(refused.exit_code, 3) << path;
    EXPECT_EQ(refused.err, "error: " + path.string() + what +
                               ", which never goes into a support report; nothing was sent\n");
  }
  EXPECT_TRUE(service_.requests().empty());

  // A certificate is public: only its key is refused.
  folder_.write("certificate.der", agent->certificate);
  service_.answer(200, R"({"reference":"R-1"})");
  auto sent = send({"--message", "m", "--attach", (folder_ / "certificate.der").string()});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
}

// A key inside an archive is known too: in a tar, compressed or not, in a zip, and in a gzip of a
// gzip; an archive whose insides cannot be looked into, or that unpacks past the bound, is refused
// rather than sent unseen, and a zip of logs goes.
TEST_F(SupportCommand, KeysInsideArchivesStayOutAndArchivesThatCannotBeLookedIntoToo) {
  const Result<DeskKeyPair> desk = generate_key_pair();
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  folder_.write("in/ec.pem",
                "-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n");
  folder_.write("in/desk.key", desk->document);
  folder_.write("in/log.txt", "nothing secret\n");
  folder_.write("ok/log.txt", "nothing secret\n");
  const std::string f = folder_.path().string();
  ASSERT_EQ(std::system(("cd '" + f + "' && tar -czf keys.tar.gz -C in ec.pem log.txt && " +
                         "tar -cf der.tar -C in log.txt desk.key && gzip -c keys.tar.gz > " +
                         "twice.gz && tar -czf logs.tgz -C ok log.txt && " +
                         "head -c 104857600 /dev/zero | gzip -9 > bomb.gz && " +
                         "/usr/bin/python3 -c \"import zipfile as z; " +
                         "a=z.ZipFile('keys.zip','w',z.ZIP_DEFLATED); a.write('in/log.txt'); " +
                         "a.write('in/ec.pem'); a.close(); " +
                         "b=z.ZipFile('logs.zip','w',z.ZIP_DEFLATED); b.write('ok/log.txt'); " +
                         "b.writestr('inner.tgz', open('logs.tgz','rb').read()); b.close(); " +
                         "c=z.ZipFile('bomb.zip','w',z.ZIP_DEFLATED); " +
                         "[c.writestr(str(i), bytes(40<<20)) for i in range(2)]; c.close()\"")
                            .c_str()),
            0);
  folder_.write("notes.zip", std::string("PK\x03\x04", 4) + "rest of a zip");
  // A stored zip of the program's own, holding the key as it is.
  const Result<std::string> stored = stored_zip({{"a.txt", "x"}, {"desk.key", desk->document}});
  ASSERT_TRUE(stored.ok());
  folder_.write("stored.zip", *stored);
  const std::string never = ", which never goes into a support report; nothing was sent\n";
  const std::pair<std::string, std::string> cases[] = {
      {"keys.tar.gz", " holds a private key"},
      {"der.tar", " holds a private key"},
      {"twice.gz", " holds a private key"},
      {"keys.zip", " holds a private key"},
      {"stored.zip", " holds a private key"},
      {"notes.zip",
       " is a zip archive whose files cannot be checked for private keys (no end of the "
       "archive's directory was found)"},
      // 100 MiB of nothing, and two zip files of 40 MiB of it each: no log packs so well.
      {"bomb.gz",
       " is a gzip file that unpacks to more than 600 times its size, which no log does, so it "
       "is not checked for private keys"},
      {"bomb.zip",
       " is a zip archive that unpacks to more than 600 times its size, which no log does, so it "
       "is not checked for private keys"},
  };
  for (const auto& [name, what] : cases) {
    const std::string path = (folder_ / name).string();
    auto refused = send({"--message", "m", "--attach", path});
    EXPECT_EQ(refused.exit_code, 3) << name;
    EXPECT_EQ(refused.err, "error: " + path + what + never);
  }
  EXPECT_TRUE(service_.requests().empty());
  service_.answer(200, R"({"reference":"R-1"})");
  for (const char* harmless : {"logs.tgz", "logs.zip"}) {
    auto sent = send({"--message", "m", "--attach", (folder_ / harmless).string()});
    EXPECT_EQ(sent.exit_code, 0) << harmless << ": " << sent.err;
  }
}

}  // namespace
}  // namespace velmor::cli
