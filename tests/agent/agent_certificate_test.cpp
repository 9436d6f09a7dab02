/*
 * Checks how agent_certificate makes, stores, reads back and replaces the certificate and key in a
 * folder, and how check_cert_key turns the pair into a TLS configuration or refuses it. Each test
 * works in temporary folders and first settles the environment variables that can name the
 * machine, because that name goes into the certificate. Some results are compared with what
 * sha256sum and openssl print, so the tests need both programs and a POSIX shell.
 */
#include "agent/agent_certificate.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "agent/pairing_support.hpp"
#include "net/tls_peers.hpp"
#include "package/desk_identity.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::test::permission_bits;
using velmor::test::ScopedEnv;
using velmor::test::TempFolder;

// A shell command's exit status and what it printed on standard output.
struct Ran {
  // Stays -1 when the command could not be started or did not exit normally, for example when a
  // signal ended it, so no real exit status is mistaken for that.
  int status = -1;
  std::string output;
};
Ran run_shell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char chunk[4096];
  // Reads until the command closes its output. Each chunk is added by its byte count, so zero
  // bytes in the output are kept.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    ran.output.append(chunk, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code, and WEXITSTATUS has a meaning only when
  // WIFEXITED holds.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// This machine named `name` for the test, whatever the computer is called.
void name_machine(ScopedEnv& env, const std::string& name) {
  // Cleared so that a value from the surrounding environment cannot compete with the name set
  // below.
  env.unset("COMPUTERNAME");
  env.set("HOSTNAME", name);
}

TEST(AgentCertificate, FreshFolderWritesBothFilesAndReadsThemBack) {
  ScopedEnv env;
  name_machine(env, "Line-7");
  const TempFolder folder("agent");
  const AgentCertificate made = agent_certificate(folder.path()).value();
  EXPECT_EQ(folder.read(kAgentCertificateFile), made.certificate);
  EXPECT_EQ(folder.read(kAgentKeyFile), made.key);
  // Only the owner may read or write the private key.
  EXPECT_EQ(permission_bits(folder / kAgentKeyFile), 0600);
  EXPECT_EQ(made.fingerprint, net::certificate_fingerprint(made.certificate));

  // The fingerprint is the digest of the file as other programs see it.
  const fs::path certificate = folder / kAgentCertificateFile;
  const Ran digest = run_shell("sha256sum " + certificate.string());
  ASSERT_EQ(digest.status, 0);
  // sha256sum prints the digest first, as 64 hexadecimal digits for 32 bytes, and then the file
  // name, which is cut off here.
  EXPECT_EQ(made.fingerprint, "sha256:" + digest.output.substr(0, 64));
  // Its one name is this machine's.
  const Ran names =
      run_shell("openssl x509 -inform der -noout -ext subjectAltName -in " + certificate.string());
  ASSERT_EQ(names.status, 0);
  // "Line-7" is expected in lower case with an underscore for the hyphen. The newline in the
  // searched text makes sure that nothing follows the name on its line.
  EXPECT_NE(names.output.find("DNS:line_7\n"), std::string::npos) << names.output;

  // A second call on the same folder must read the stored pair; a newly made one would have
  // another fingerprint.
  const AgentCertificate again = agent_certificate(folder.path()).value();
  EXPECT_EQ(again.fingerprint, made.fingerprint);
  EXPECT_EQ(again.key, made.key);
  EXPECT_TRUE(check_cert_key(again).ok());
}

TEST(AgentCertificate, WithoutNameVariablesTheHostNameIsTheName) {
  ScopedEnv env;
  env.unset("COMPUTERNAME");
  env.unset("HOSTNAME");
  const TempFolder folder("agent");
  (void)agent_certificate(folder.path()).value();
  const Ran names = run_shell("openssl x509 -inform der -noout -ext subjectAltName -in " +
                              (folder / kAgentCertificateFile).string());
  // The expected name is worked out while both variables are still unset, so it comes from the
  // same source as the one in the certificate.
  EXPECT_NE(names.output.find("DNS:" + this_machine_name() + "\n"), std::string::npos)
      << names.output;
}

TEST(AgentCertificate, AMissingFileMakesANewPair) {
  ScopedEnv env;
  name_machine(env, "line");
  // Losing either file must replace both, since the half that is left cannot match a newly made
  // other half. Each round has its own folder, so the first removal does not affect the second.
  for (const std::string_view missing : {kAgentCertificateFile, kAgentKeyFile}) {
    const TempFolder folder("agent");
    const AgentCertificate old = agent_certificate(folder.path()).value();
    fs::remove(folder / missing);
    const AgentCertificate renewed = agent_certificate(folder.path()).value();
    EXPECT_NE(renewed.fingerprint, old.fingerprint) << missing;
    EXPECT_EQ(folder.read(kAgentCertificateFile), renewed.certificate) << missing;
    EXPECT_EQ(folder.read(kAgentKeyFile), renewed.key) << missing;
    EXPECT_EQ(permission_bits(folder / kAgentKeyFile), 0600) << missing;
    EXPECT_TRUE(check_cert_key(renewed).ok()) << missing;
  }
}

TEST(AgentCertificate, AFolderInPlaceOfAFileIsNoPair) {
  ScopedEnv env;
  name_machine(env, "line");
  const TempFolder folder("agent");
  const AgentCertificate old = agent_certificate(folder.path()).value();
  fs::remove(folder / kAgentKeyFile);
  // The name exists but is not a file that can hold a key. The test expects a new pair, with the
  // key file standing where the directory was.
  fs::create_directory(folder / kAgentKeyFile);
  const AgentCertificate renewed = agent_certificate(folder.path()).value();
  EXPECT_NE(renewed.fingerprint, old.fingerprint);
  EXPECT_EQ(folder.read(kAgentKeyFile), renewed.key);
}

TEST(AgentCertificate, AForeignKeyIsReadButRefusedByTheConfiguration) {
  ScopedEnv env;
  name_machine(env, "line");
  const TempFolder folder("agent");
  const TempFolder other("agent");
  const AgentCertificate mine = agent_certificate(folder.path()).value();
  const AgentCertificate theirs = agent_certificate(other.path()).value();
  folder.write(kAgentKeyFile, theirs.key);

  // The certificate is still this folder's own and the key is the other folder's: reading does not
  // compare the two, and the mismatch comes out only in check_cert_key.
  const AgentCertificate read = agent_certificate(folder.path()).value();
  EXPECT_EQ(read.fingerprint, mine.fingerprint);
  EXPECT_EQ(read.key, theirs.key);
  const auto refused = check_cert_key(read);
  ASSERT_FALSE(refused.ok());
  // Asserted first because front() on an empty container is undefined behaviour.
  ASSERT_FALSE(refused.error().contexts().empty());
  EXPECT_EQ(refused.error().contexts().front(),
            "the agent's certificate and key do not belong together");
}

TEST(AgentCertificate, TheConfigurationSpeaksTls13Only) {
  ScopedEnv env;
  name_machine(env, "line");
  const TempFolder folder("agent");
  const auto context = check_cert_key(agent_certificate(folder.path()).value()).value();
  const struct {
    const char* version;
    bool taken;
  } cases[] = {{"-tls1_2", false}, {"-tls1_3", true}};
  for (const auto& c : cases) {
    // Each case gets its own peer, and the handler does nothing, so the outcome depends on the
    // handshake alone.
    net::test::TlsPeer agent(context, [](net::TlsStream&) {});
    // The empty input ends s_client after the handshake instead of leaving it waiting, and its
    // exit status tells whether the handshake succeeded.
    const Ran client = run_shell("openssl s_client -connect " + agent.address() + " " + c.version +
                                 " </dev/null 2>/dev/null");
    EXPECT_EQ(client.status == 0, c.taken) << c.version << "\n" << client.output;
    if (c.taken) {
      EXPECT_NE(client.output.find("TLSv1.3"), std::string::npos) << client.output;
    }
  }
}

}  // namespace
}  // namespace velmor
