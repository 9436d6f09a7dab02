// The trusted desks of a folder target: the file written byte for byte, what trusting and
// forgetting change, damaged lists refused, and `target trust|desks|forget-desk` on a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/trust_desk.hpp"
#include "base/civil_date.hpp"
#include "base/unix_clock.hpp"
#include "cli/target/target_trust.hpp"
#include "package/desk_identity.hpp"
#include "support/scoped_env.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The comment lines are spelled out here, so changing a word of them in the program fails the byte
// comparisons until this text is changed too.
constexpr std::string_view kTrustListHeader =
    "# The desks this line trusts: a switch-over is refused unless the slot is signed by one of\n"
    "# them (`velmor sign`). Public keys only. Changed with `velmor target trust` and\n"
    "# `velmor target forget-desk`. With none listed every switch-over is refused; deleting\n"
    "# this file is what returns the line to accepting unsigned slots.\n";

// Sixteen digits and 48 repeated ones make the 64 a key needs. The two keys differ from their
// first digit on, so a prefix of one cannot match the other.
const std::string kDeskKeyA = "0123456789abcdef" + std::string(48, 'a');
const std::string kDeskKeyB = "fedcba9876543210" + std::string(48, 'b');

std::string trusted_today() {
  return utc_date_text(static_cast<std::int64_t>(now_unix_seconds()));
}

class TrustedDesks : public ::testing::Test {
 protected:
  // The folder is named but not made, which lets the tests check who creates it and when.
  fs::path line() const { return folder_ / "line"; }
  std::string list() const { return folder_.read(line() / "trusted-desks.toml"); }

  test::TempFolder folder_{"trust"};
};

TEST_F(TrustedDesks, TheFileIsWrittenByteForByte) {
  // True means the list was changed. The line's folder does not exist yet, so trusting the first
  // desk also creates it.
  EXPECT_TRUE(trust_desk(line(), "desk-1", kDeskKeyA).value());
  EXPECT_TRUE(trust_desk(line(), "bench.2_b", kDeskKeyB).value());
  // Entries stand in the order they were trusted, each after a blank line, below the comment
  // lines, which are written once.
  const std::string golden =
      std::string(kTrustListHeader) + "\n[[desk]]\nname = \"desk-1\"\nkey = \"" + kDeskKeyA +
      "\"\nadded = \"" + trusted_today() + "\"\n\n[[desk]]\nname = " + "\"bench.2_b\"\nkey = \"" +
      kDeskKeyB + "\"\nadded = \"" + trusted_today() + "\"\n";
  EXPECT_EQ(list(), golden);
  const auto desks = read_trusted_desks(line()).value();
  ASSERT_EQ(desks.size(), 2U);
  EXPECT_EQ(desks[1].name, "bench.2_b");
  EXPECT_EQ(desks[1].added, trusted_today());
}

TEST_F(TrustedDesks, RenamingAKeyKeepsTheDayItWasFirstTrusted) {
  // The entry is written by hand with a day long past, because a date of today could not show
  // whether the old one was kept.
  folder_.write(line() / "trusted-desks.toml", std::string(kTrustListHeader) +
                                                   "\n[[desk]]\nname = \"old\"\nkey = \"" +
                                                   kDeskKeyA + "\"\nadded = \"2020-01-02\"\n");
  // The same name with the same key changes nothing and gives false. A new name for that key gives
  // true and replaces the entry, so the key is what identifies a desk and no second entry appears.
  EXPECT_FALSE(trust_desk(line(), "old", kDeskKeyA).value());
  EXPECT_TRUE(trust_desk(line(), "new", kDeskKeyA).value());
  EXPECT_EQ(list(), std::string(kTrustListHeader) + "\n[[desk]]\nname = \"new\"\nkey = \"" +
                        kDeskKeyA + "\"\nadded = \"2020-01-02\"\n");
}

TEST_F(TrustedDesks, NamesAndKeysAreCheckedBeforeTheFolderIsMade) {
  struct Case {
    std::string name, key, message;
  };
  // In the first case the name and the key are both wrong and the message is about the name, so
  // the name is checked first. Its 65 letters are one above the limit. The last two keys fail for
  // capital digits and for being one digit short, 63 in place of 64.
  const std::vector<Case> cases = {
      {std::string(65, 'n'), "not a key",
       "`" + std::string(65, 'n') +
           "` cannot be a desk's name: letters, digits, `_`, `-` and "
           "`.`, up to 64"},
      {"a desk", kDeskKeyA,
       "`a desk` cannot be a desk's name: letters, digits, `_`, `-` and `.`, up "
       "to 64"},
      {"desk", "0123456789ABCDEF" + std::string(48, 'a'),
       "that is not a desk's public key (64 lower-case hex digits)"},
      {"desk", kDeskKeyA.substr(1), "that is not a desk's public key (64 lower-case hex digits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto trusted = trust_desk(line(), c.name, c.key);
    ASSERT_FALSE(trusted.ok());
    EXPECT_EQ(trusted.error().text(), c.message);
    // A refused desk must leave no trace. Even an empty folder here would mean that something was
    // made before the checks.
    EXPECT_FALSE(fs::exists(line()));
  }
}

TEST_F(TrustedDesks, ForgettingTakesNamesAndKeyPrefixesOfEightOrMoreLowerHexDigits) {
  struct Case {
    const char* desk;
    std::size_t removed;
  };
  // "0123456" is a desk's name as well as the start of kDeskKeyA: seven digits match the name only.
  const std::vector<Case> cases = {
      {"0123456789ab", 1}, {"0123456", 1},  {"0123456789AB", 0},
      {"fedcba9", 0},      {"fedcba98", 1}, {"missing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desk);
    // Each case starts from the same two desks, so what an earlier one removed has no effect on
    // it.
    fs::remove_all(line());
    ASSERT_TRUE(trust_desk(line(), "first", kDeskKeyA).ok());
    ASSERT_TRUE(trust_desk(line(), "0123456", kDeskKeyB).ok());
    const std::string before = list();
    EXPECT_EQ(forget_desk(line(), c.desk).value(), c.removed);
    if (c.removed == 0) {
      EXPECT_EQ(list(), before);
    }
  }
  // Forgetting the last desk leaves the comment lines alone: a list that trusts no desk.
  ASSERT_EQ(forget_desk(line(), "first").value(), 1U);
  ASSERT_EQ(forget_desk(line(), "0123456").value(), 1U);
  EXPECT_EQ(list(), kTrustListHeader);
  // The first `value()` opens the result and the second the optional list. The list is there and
  // empty, which is not the same as having no list.
  EXPECT_TRUE(load_trust_list(line()).value().value().empty());
}

// A line's first start writes the empty list; a desk trusted before it (by another process, say)
// stays trusted.
TEST_F(TrustedDesks, AFreshLinesEmptyListNeverTakesThePlaceOfOneThere) {
  fs::create_directories(line());
  // True means the empty list was written. The later call gives false because it finds a file and
  // leaves the desk in it alone.
  EXPECT_TRUE(start_trust_list(line()).value());
  EXPECT_EQ(list(), kTrustListHeader);
  EXPECT_TRUE(trust_desk(line(), "desk-1", kDeskKeyA).value());
  EXPECT_FALSE(start_trust_list(line()).value());
  ASSERT_EQ(load_trust_list(line()).value().value().size(), 1U);
  EXPECT_EQ(read_trusted_desks(line()).value()[0].name, "desk-1");
}

TEST_F(TrustedDesks, OnlyAMissingFileMeansNoList) {
  // `load_trust_list` keeps a missing file apart from an empty list, whereas `read_trusted_desks`
  // gives no desks for a missing file, so a caller that must tell the two apart needs the first.
  EXPECT_FALSE(load_trust_list(line()).value().has_value());
  EXPECT_TRUE(read_trusted_desks(line()).value().empty());

  const fs::path file = line() / "trusted-desks.toml";
  const std::string damaged =
      file.string() + " is damaged, so this line cannot say which desks it trusts";
  // `make` puts one kind of damage at the file's path. It is a plain function pointer, so the
  // lambdas cannot capture and are handed the path and folder; null selects the link case.
  struct Case {
    const char* name;
    void (*make)(const fs::path&, const test::TempFolder&);
    std::string error_start;
  };
  // Just the start of each message is compared, since the rest can come from the TOML parser or
  // the system. An entry that is not a table has no name to show, hence the empty pair of
  // backquotes.
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& f, const test::TempFolder&) { fs::create_directories(f); },
       damaged + ": "},
      {"not TOML", [](const fs::path& f, const test::TempFolder& t) { t.write(f, "[[desk"); },
       damaged + ": TOML parse error"},
      {"a key that is not one",
       [](const fs::path& f, const test::TempFolder& t) {
         t.write(f, "[[desk]]\nname = \"x\"\nkey = \"ABC\"\n");
       },
       file.string() + " names a desk `x` with a key that is not one; it is damaged"},
      {"an entry that is not a table",
       [](const fs::path& f, const test::TempFolder& t) { t.write(f, "desk = [1]\n"); },
       file.string() + " names a desk `` with a key that is not one; it is damaged"},
      // Last: where no link can be made (Wine) the rest of the test is skipped.
      {"a link that leads nowhere", nullptr, damaged + ": "},
  };
  // Other keys and a `desk` that is not an array are no desks.
  folder_.write(file, "desk = \"x\"\nother = 1\n");
  EXPECT_TRUE(load_trust_list(line()).value().value().empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the case before left, which may be a folder standing where the next one
    // needs a file.
    fs::remove_all(line());
    if (c.make != nullptr) {
      c.make(file, folder_);
    } else {
      fs::create_directories(file.parent_path());
      // `gone` is not created, so the link leads nowhere. It must still count as a damaged list
      // and not as a missing one, which would mean a line that accepts unsigned slots.
      VELMOR_SYMBOLIC_LINK(file.parent_path() / "gone", file, os::LinkTarget::file);
    }
    // Reading, trusting and forgetting must all refuse the damaged list. A call that succeeds
    // gives an empty string, which cannot start with the expected text and so fails the check.
    for (const auto& failure :
         {load_trust_list(line()).ok() ? std::string() : load_trust_list(line()).error().text(),
          trust_desk(line(), "desk", kDeskKeyA).ok()
              ? std::string()
              : trust_desk(line(), "desk", kDeskKeyA).error().text(),
          forget_desk(line(), "desk").ok() ? std::string()
                                           : forget_desk(line(), "desk").error().text()}) {
      EXPECT_TRUE(failure.starts_with(c.error_start)) << failure;
    }
    // Nothing was rewritten in its place.
    std::error_code error;
    // The key would be in the file only if trusting the desk had replaced the damaged list. The
    // check for a regular file comes first, with an error code so that it does not throw, because
    // the path may be a folder or a broken link.
    EXPECT_FALSE(fs::is_regular_file(file, error) &&
                 folder_.read(file).find(kDeskKeyA) != std::string::npos);
  }
}

// `target trust|desks|forget-desk` on a folder, in this process.
class TargetTrustOnFolder : public TrustedDesks {
 protected:
  // With its own home and a fixed computer name, the desk created during the test is called
  // `desk1` wherever it runs.
  TargetTrustOnFolder() {
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    env_.set("HOSTNAME", "desk1");
    env_.unset("COMPUTERNAME");
  }

  struct Answer {
    // Stays -1 when the command returns an error, so a refusal cannot be mistaken for exit code 0.
    int exit_code = -1;
    std::string out;
    std::string error;
  };
  Answer run(std::string_view sub, std::vector<std::string> words) const {
    ::testing::internal::CaptureStdout();
    // Nothing can leave between opening and closing the capture, so the next call to `run` is able
    // to open its own.
    auto result = cli::target_trust(sub, std::move(words));
    Answer answer;
    answer.out = ::testing::internal::GetCapturedStdout();
    if (result.ok()) {
      answer.exit_code = *result;
    } else {
      answer.error = result.error().text();
    }
    return answer;
  }

  test::ScopedEnv env_;
  // Calling `line()` here works because the base class, and with it `folder_`, is built before the
  // members of this class.
  std::string target_ = line().string();
};

TEST_F(TargetTrustOnFolder, TrustsShowsAndForgetsDesks) {
  // Without a list the line accepts unsigned slots. Near the end of this test the list exists but
  // is empty, and the same command then reports that every switch-over is refused.
  Answer none = run("desks", {target_});
  EXPECT_EQ(none.out, "this line trusts no desk, so it switches to unsigned slots too\n");
  EXPECT_EQ(run("desks", {target_, "--json"}).out, "[]\n");

  // Loads the desk from the same home the command uses, so the key expected below is the one that
  // `trust` adds when no `--desk` and `--key` are given.
  const Desk desk = load_or_create_desk(folder_ / "home").value();
  Answer trusted = run("trust", {target_});
  EXPECT_EQ(trusted.exit_code, 0) << trusted.error;
  EXPECT_EQ(trusted.out, "the line in " + target_ + " now trusts the desk `desk1` (key " +
                             desk.public_key.substr(0, 12) +
                             "): a switch-over there needs a slot signed by a desk it trusts\n");
  EXPECT_EQ(run("trust", {target_}).out,
            "the line in " + target_ + " already trusts the desk `desk1`\n");
  // Another desk can be trusted by giving its name and key. The two options are swapped in the
  // repeat below, which finds the same desk and reports `added` as false.
  Answer other = run("trust", {target_, "--key", kDeskKeyA, "--json", "--desk", "bench"});
  EXPECT_EQ(other.error, "");
  EXPECT_EQ(other.out, R"({"added":true,"desk":"bench","key":")" + kDeskKeyA + "\"}\n");
  EXPECT_EQ(run("trust", {target_, "--desk", "bench", "--key", kDeskKeyA, "--json"}).out,
            R"({"added":false,"desk":"bench","key":")" + kDeskKeyA + "\"}\n");

  EXPECT_EQ(run("desks", {target_}).out,
            "desk1\t" + desk.public_key.substr(0, 12) + "\tsince " + trusted_today() + "\nbench\t" +
                kDeskKeyA.substr(0, 12) + "\tsince " + trusted_today() + "\n");
  // Comparing parsed values ignores the order of keys inside an object, but the order of the desks
  // in the array still counts.
  const auto listed = nlohmann::json::parse(run("desks", {target_, "--json"}).out);
  EXPECT_EQ(listed, nlohmann::json::parse(R"([{"added":")" + trusted_today() +
                                          R"(","desk":"desk1","key":")" + desk.public_key +
                                          R"("},{"added":")" + trusted_today() +
                                          R"(","desk":"bench","key":")" + kDeskKeyA + "\"}]"));

  // Forgetting an unknown desk gives exit code 3 and a count of 0 in JSON, while the text form
  // returns an error that lists the desks there are.
  Answer nothing = run("forget-desk", {target_, "nobody", "--json"});
  EXPECT_EQ(nothing.exit_code, 3);
  EXPECT_EQ(nothing.out, R"({"desk":"nobody","forgotten":0,"trusted":2})"
                         "\n");
  EXPECT_EQ(run("forget-desk", {target_, "nobody"}).error,
            "this line trusts no desk called `nobody`. It trusts: desk1, bench");
  EXPECT_EQ(run("forget-desk", {target_, "bench"}).out,
            "the line in " + target_ + " no longer trusts the desk `bench`; 1 still trusted\n");
  // Twelve digits, as `desks` prints them, are above the minimum of eight, so a key copied from
  // that list is enough to forget the desk. The reply repeats the prefix as typed, not the desk's
  // name.
  const std::string prefix = desk.public_key.substr(0, 12);
  EXPECT_EQ(run("forget-desk", {target_, prefix}).out,
            "the line in " + target_ + " no longer trusts the desk `" + prefix +
                "`; it trusts no desk now, and refuses every switch-over until one is trusted "
                "again (`velmor target trust`, from that desk)\n");
  EXPECT_EQ(run("desks", {target_}).out,
            "this line trusts no desk any more, and refuses every switch-over until one is "
            "trusted: velmor target trust <target>, from that desk\n");
  EXPECT_EQ(run("forget-desk", {target_, "bench"}).error,
            "this line trusts no desk called `bench`. It trusts: none");
}

TEST_F(TargetTrustOnFolder, RefusesWordsItDoesNotTake) {
  const std::string usage =
      "target trust <target> [--json], target desks <target> [--json], target forget-desk "
      "<target> <desk> [--json]";
  struct Case {
    const char* sub;
    std::vector<std::string> words;
    std::string message;
  };
  // `desks` takes one plain word and `forget-desk` two, so one more or one fewer gives the usage
  // text. `--desk` and `--key` are refused singly, since a name without a key, or a key without a
  // name, does not describe a desk.
  const std::vector<Case> cases = {
      {"trust", {}, usage},
      {"desks", {target_, "extra"}, usage},
      {"forget-desk", {target_}, usage},
      {"forget-desk", {target_, "a", "b"}, usage},
      {"trust",
       {target_, "--desk", "bench"},
       "target trust takes both --desk <name> and --key "
       "<hex>, or neither"},
      {"trust",
       {target_, "--key", kDeskKeyA},
       "target trust takes both --desk <name> and --key "
       "<hex>, or neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = cli::target_trust(c.sub, c.words);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::Usage);
    EXPECT_TRUE(result.error().text().starts_with(c.message)) << result.error().text();
  }
  // All the refusals above happened before anything was written, so the line's folder has still
  // not been made.
  EXPECT_FALSE(fs::exists(line()));
  // Other options are passed over.
  EXPECT_EQ(run("desks", {target_, "--verbose"}).exit_code, 0);
}

}  // namespace
}  // namespace velmor
