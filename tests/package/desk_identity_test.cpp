/*
 * Checks how a desk comes by its name and its Ed25519 key pair. The name tests feed
 * this_machine_name through environment variables and read_desk_name through small TOML files. The
 * fixture tests call load_or_create_desk on a temporary home and change desk.toml or desk-key.pk8
 * between calls, so what a call returns depends on what the steps before it left on disk. Refusals
 * are compared as text, because that text tells the user how to put things right.
 */
#include "package/desk_identity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/private_access.hpp"
#include "package/desk_key.hpp"
#include "platform/host_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

TEST(DeskIdentity, ThisMachineNameIsFitForAName) {
  // COMPUTERNAME is taken before HOSTNAME. Letters are lowered, outer spaces dropped and other
  // characters turned into `_`, with `m_` put in front of a leading digit: `7 line` gives
  // `m_7_line`.
  struct Case {
    std::optional<std::string> computer, host;
    std::string name;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "7 line", "m_7_line"},
      {" Line-3.Cell ", "ignored", "line_3_cell"},
      {std::nullopt, "Prüfplatz", "pr_fplatz"},
      // Windows keeps no empty variable: setting one to nothing takes it away.
      {std::nullopt, "", os::built_for_windows() ? "" : "m_"},
      {std::nullopt, "\xFF", ""},  // not text: the next source gives the name
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    c.computer ? env.set("COMPUTERNAME", *c.computer) : env.unset("COMPUTERNAME");
    c.host ? env.set("HOSTNAME", *c.host) : env.unset("HOSTNAME");
    const std::string name = this_machine_name();
    // An empty expectation means the name comes from the machine running the test, so all that can
    // be asked is that there is one.
    if (c.name.empty()) {
      EXPECT_FALSE(name.empty());
    } else {
      EXPECT_EQ(name, c.name);
    }
  }
  // Without either variable the system's host name serves, so Linux desks are not all alike.
  ScopedEnv env;
  env.unset("COMPUTERNAME");
  env.unset("HOSTNAME");
  const std::optional<std::string> host = platform::system_host_name();
  ASSERT_TRUE(host.has_value());
  // The raw host name may hold capitals or dots, so it is passed through HOSTNAME to get the
  // cleaned form that the fallback has to equal.
  env.set("HOSTNAME", *host);
  const std::string from_variable = this_machine_name();
  env.unset("HOSTNAME");
  EXPECT_EQ(this_machine_name(), from_variable);
}

TEST(DeskIdentity, ReadDeskName) {
  TempFolder folder;
  // Spaces around a real name are kept, while a blank name, a number, a missing `name` and
  // malformed TOML all read as no name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"name = \"bench-2\"\n", "bench-2"}, {"name = \" spaced \"\n", " spaced "},
      {"name = \"  \"\n", std::nullopt},   {"name = 7\n", std::nullopt},
      {"key = \"x\"\n", std::nullopt},     {"name = \n", std::nullopt},
  };
  for (const auto& [text, name] : cases) {
    const fs::path path = folder.write("desk.toml", text);
    EXPECT_EQ(read_desk_name(path), name) << text;
  }
  EXPECT_EQ(read_desk_name(folder / "missing.toml"), std::nullopt);
}

// With HOSTNAME fixed, the default name is `m_7_line` on whichever machine runs the tests. `home_`
// is declared before the two paths because their initialisers use it.
class DeskFiles : public ::testing::Test {
 protected:
  DeskFiles() {
    env_.unset("COMPUTERNAME");
    env_.set("HOSTNAME", "7 line");
  }
  ScopedEnv env_;
  TempFolder home_;
  fs::path key_ = home_ / "desk-key.pk8";
  fs::path toml_ = home_ / "desk.toml";
};

TEST_F(DeskFiles, MadeOnFirstUseThenKept) {
  auto desk = load_or_create_desk(home_.path());
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  EXPECT_EQ(desk->name, "m_7_line");
  // An Ed25519 public key is 32 bytes, so 64 hex digits.
  EXPECT_EQ(desk->public_key.size(), 64U);
  os::FileStatus info;
  ASSERT_EQ(os::status_of(key_, info, true), 0);
  // Mode bits mean something only where the system keeps them; the mask leaves the nine permission
  // bits, and 0600 is read and write for the owner.
  if (os::permission_bits_kept()) {
    EXPECT_EQ(info.mode_bits & 0777, 0600U);
  }
  EXPECT_FALSE(os::open_to_others(key_).open) << "the key is made its owner's alone";
  EXPECT_EQ(home_.read(toml_),
            "# This desk, as the lines that trust it know it. `key` is the public half of "
            "desk-key.pk8;\n"
            "# the private half never leaves this folder. `name` may be changed.\n"
            "name = \"m_7_line\"\n"
            "key = \"" +
                desk->public_key + "\"\n");
  EXPECT_EQ(hex_encode(desk_public_key(desk->private_key).value()), desk->public_key);

  // The same key serves from then on; an edited `key` line changes nothing.
  home_.write("desk.toml", "name = \"bench\"\nkey = \"00\"\n");
  auto again = load_or_create_desk(home_.path());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->public_key, desk->public_key);
  EXPECT_EQ(again->name, "bench");

  // A key moved aside: a new pair, the name kept and the key line rewritten.
  fs::rename(key_, home_ / "old-key.pk8");
  auto renewed = load_or_create_desk(home_.path());
  ASSERT_TRUE(renewed.ok());
  EXPECT_NE(renewed->public_key, desk->public_key);
  EXPECT_EQ(renewed->name, "bench");
  EXPECT_NE(home_.read(toml_).find("name = \"bench\"\nkey = \"" + renewed->public_key + "\"\n"),
            std::string::npos);

  // desk.toml removed: the desk goes by the computer's name and the file is not made again.
  fs::remove(toml_);
  // The key file is still there, which is what tells this call from a first use, when desk.toml is
  // written.
  auto unnamed = load_or_create_desk(home_.path());
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed->name, "m_7_line");
  EXPECT_FALSE(fs::exists(toml_));
}

TEST_F(DeskFiles, RefusesBadNamesAndKeys) {
  ASSERT_TRUE(load_or_create_desk(home_.path()).ok());
  for (const std::string& name : {std::string("two words"), std::string(65, 'a')}) {
    home_.write("desk.toml", "name = \"" + name + "\"\n");
    auto refused = load_or_create_desk(home_.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "`" + name + "` in " + toml_.string() +
                  " cannot be a desk's name, which a line prints and a command types: letters, "
                  "digits, `_`, `-` and `.`, up to 64");
  }
  // 64 is the longest name allowed, and this valid name also makes sure that the refusal below
  // comes from the key.
  home_.write("desk.toml", "name = \"" + std::string(64, 'a') + "\"\n");
  EXPECT_TRUE(load_or_create_desk(home_.path()).ok());

  home_.write("desk-key.pk8", "not a key");
  auto refused = load_or_create_desk(home_.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            key_.string() +
                " is not a key this desk can sign with; move it aside and a new one is made: that "
                "is not an Ed25519 private key");
}

// A key file that others may reach (written as any file is, so that it takes the usual bits or the
// folder's access list) is refused with the command that makes it private on this system.
TEST_F(DeskFiles, RefusesAKeyOthersCanReach) {
  auto desk = load_or_create_desk(home_.path());
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  // Removing the file first matters: writing over it would keep the owner-only access it was made
  // with.
  fs::remove(key_);
  home_.write("desk-key.pk8", desk->private_key);
  // Stops here if the folder's own defaults already made the new file private, since the refusal
  // could then not be seen.
  ASSERT_TRUE(os::open_to_others(key_).open);
  auto refused = load_or_create_desk(home_.path());
  ASSERT_FALSE(refused.ok());
  const std::string text = refused.error().text();
  EXPECT_TRUE(text.starts_with(key_.string() + " is open to other users (")) << text;
  EXPECT_NE(text.find("and a desk's private key must be its owner's alone, so it is not used. "
                      "Make it private: "),
            std::string::npos)
      << text;
  if (os::built_for_windows()) {
    EXPECT_NE(
        text.find("icacls \"" + key_.string() + "\" /inheritance:r /grant:r \"%USERNAME%:F\""),
        std::string::npos)
        << text;
  } else {
    EXPECT_TRUE(text.ends_with("chmod 600 " + key_.string())) << text;
  }
}

}  // namespace
}  // namespace velmor
