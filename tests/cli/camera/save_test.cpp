// `velmor camera save`: the picture file names, writing a picture whole or not at all, the answer,
// and saving pictures of the aravis fake.
#include "cli/camera/camera_save.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/civil_date.hpp"
#include "cli/camera/data_url.hpp"
#include "cli/run_program.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using velmor::test::ProgramOutput;
using velmor::test::run_program;

// directory_iterator gives entries in no set order, so the names are sorted to be comparable. Dot
// files are listed too, which is what lets the tests below notice a temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CivilDate, StampsInFileNames) {
  // Stamps are in UTC. The cases sit on the leap year rules: 2000 has a 29 February, but 2100 does
  // not, so one second after 21000228-235959 comes 21000301-000000. The last case is the final
  // second that fits a four-digit year.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "19700101-000000"},
      {951'782'400, "20000229-000000"},
      {1'700'000'000, "20231114-221320"},
      {4'107'542'399, "21000228-235959"},
      {4'107'542'400, "21000301-000000"},
      {253'402'300'799, "99991231-235959"},
  };
  for (const auto& [seconds, stamp] : cases)
    EXPECT_EQ(format_civil_date(seconds), stamp) << seconds;
}

TEST(SaveGrabPng, CountsPastNamesTakenAndNeverReplacesOne) {
  velmor::test::TempFolder temp("camera-save");
  // None of the three levels exists yet, so the save has to create them all.
  const fs::path folder = temp / "a/b/c";
  const std::vector<std::uint8_t> png = {1, 2, 3};
  auto first = save_grab_png(folder, "overhead", png, 1'700'000'000);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, "overhead-20231114-221320-1.png");
  // The same camera in the same second gives the same stem, so only the count at the end can keep
  // the two pictures apart: -1 is taken and -2 is used.
  auto second = save_grab_png(folder, "overhead", png, 1'700'000'000);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "overhead-20231114-221320-2.png");
  // The bytes arrive exactly as passed. Three bytes that are no real PNG are accepted, so the
  // content is not checked on the way.
  EXPECT_EQ(temp.read("a/b/c/overhead-20231114-221320-2.png"), "\x01\x02\x03");

  // A file made by hand under the first name is passed over and kept.
  temp.write("d/10.0.0.5-20231114-221320-1.png", "mine");
  auto third = save_grab_png(temp / "d", "10.0.0.5", png, 1'700'000'000);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, "10.0.0.5-20231114-221320-2.png");
  EXPECT_EQ(temp.read("d/10.0.0.5-20231114-221320-1.png"), "mine");

  // A folder that is a file cannot be made.
  temp.write("plain", "x");
  // The parent of the wanted folder is a regular file. The failure comes back as an error naming
  // the folder, not as an exception.
  auto refused = save_grab_png(temp / "plain/sub", "overhead", png, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text().rfind("creating " + (temp / "plain/sub").string(), 0), 0u)
      << refused.error().text();
}

TEST(SaveGrabPng, AWriteCutShortLeavesNoPicture) {
  velmor::test::TempFolder temp("camera-save");
  const fs::path folder = temp / "cut";
  fs::create_directories(folder);
  // The size limit is set in a forked child because it holds for a whole process: set here, it
  // would also cut short files written by later tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files of this process may not grow past 4 KiB: the write stops there.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // SIGXFSZ ends a process by default. With it ignored, the write past the limit fails with an
    // error instead, and save_grab_png gets the chance to tidy up and report it.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::uint8_t> png(64 * 1024, 7);
    // The child tells its result through its exit status, turned round: 0 when the save failed as
    // wanted. _exit leaves without running exit handlers or flushing buffers copied from the
    // parent, which would otherwise print test output twice.
    const auto saved = save_grab_png(folder, "overhead", png, 1'700'000'000);
    ::_exit(saved.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Rules out a child ended by a signal, for which WEXITSTATUS would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write is a failure";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{}) << "neither a picture nor a part of one";
}

TEST(SaveGrabPng, CameraNamesCannotLeaveTheFolder) {
  // Slashes, backslashes and control bytes each become one underscore, while dots and spaces stay:
  // `../../etc/x` turns into `.._.._etc_x`, a single file name. A name that is just `.` or `..`
  // would still mean a folder, so it is replaced as a whole. The case with a NUL needs the
  // explicit length 3, since a plain literal would end after `a`.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"overhead", "overhead"},
      {"10.0.0.5", "10.0.0.5"},
      {"line 2.left", "line 2.left"},
      {"../../etc/x", ".._.._etc_x"},
      {"a\\b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"a\nb\x7f", "a_b_"},
      {"..", "_"},
      {".", "_"},
  };
  for (const auto& [name, piece] : cases) EXPECT_EQ(file_name_piece(name), piece) << name;

  velmor::test::TempFolder temp("camera-save");
  auto saved = save_grab_png(temp / "in", "..", std::vector<std::uint8_t>{1}, 0);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, "_-19700101-000000-1.png");
  // Listing the parent shows that nothing was written beside the folder `in`, where a `..` taken
  // literally would have led.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"in"});
}

TEST(SaveAnswerText, GivesThePathOrTheAnswer) {
  const nlohmann::json answer = {{"full", "data:..."}, {"png", "data:p"}, {"ip", "10.0.0.5"}};
  // The last argument chooses the form: false gives just the path and a newline, ready for use in
  // a shell, and true gives the answer as JSON.
  EXPECT_EQ(save_answer_text(answer, "pictures/x-1.png", "pictures/x-1.png", false),
            "pictures/x-1.png\n");
  const std::string text = save_answer_text(answer, "pictures/x-1.png", "pictures/x-1.png", true);
  ASSERT_EQ(text.back(), '\n');
  const auto json = nlohmann::json::parse(text);
  // The full-size data URL is dropped, since the saved file already holds that picture. The small
  // `png` and the other fields pass through.
  EXPECT_FALSE(json.contains("full"));
  EXPECT_EQ(json["path"], "pictures/x-1.png");
  // The path was given relative, so it is resolved against the current folder.
  EXPECT_EQ(json["absolute"], (fs::current_path() / "pictures/x-1.png").string());
  EXPECT_EQ(json["png"], "data:p");
}

TEST(CameraSave, NeedsAFolder) {
  // The camera is given but the folder is not. overhead is not registered either, yet the answer
  // is a usage error: the arguments are checked before the name is looked up.
  const ProgramOutput run = run_program({"camera", "save", "overhead"});
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.err.rfind("error: camera save needs <name|ip> <dir>. For example: velmor camera "
                          "save overhead pictures/parts\n\nusage:",
                          0),
            0u)
      << run.err;
}

TEST(CameraSave, KeepsTheFakesPictureAtFullSize) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("camera-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  home.write("cameras.toml", "overhead = \"127.0.0.1\"\n");
  gige::test::FakeCamera fake("127.0.0.1");
  // The command must not start before the fake answers, or it could fail for want of a camera
  // rather than for a fault in saving.
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(127, 0, 0, 1)));

  const fs::path folder = home / "new/a/b";
  // --width is there to show that it shrinks the preview in the answer and not the file: the
  // picture on disk stays 512 wide while `png` is 100 wide.
  const ProgramOutput run =
      run_program({"camera", "save", "overhead", folder.string(), "--width", "100", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  const std::vector<std::string> saved = names_in(folder);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].rfind("overhead-", 0), 0u);
  // The last six characters are the count and the extension; a new folder starts counting at 1.
  EXPECT_EQ(saved[0].substr(saved[0].size() - 6), "-1.png");
  EXPECT_EQ(answer["path"], (folder / saved[0]).string());
  EXPECT_EQ(answer["absolute"], (folder / saved[0]).string());
  EXPECT_EQ(answer["registered_as"], "overhead");
  EXPECT_EQ(answer["how"], "next_frame");
  EXPECT_TRUE(answer.contains("note"));
  EXPECT_FALSE(answer.contains("full"));
  EXPECT_EQ(answer["source_width"], 512);
  // imread gives an empty Mat when it cannot read a file, so an unreadable picture fails the size
  // checks below with 0 columns.
  const cv::Mat file = cv::imread((folder / saved[0]).string(), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(file.cols, 512);
  EXPECT_EQ(file.rows, 512);
  EXPECT_EQ(velmor::test::decode_data_url(answer["png"]).cols, 100);

  // Without --json the path alone; the address is named as it is registered.
  const ProgramOutput text = run_program({"camera", "save", "127.0.0.1", folder.string()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out.rfind((folder / "overhead-").string(), 0), 0u) << text.out;
  // The second picture stands beside the first. Should both fall in the same second, the count at
  // the end of the name still keeps them apart.
  EXPECT_EQ(names_in(folder).size(), 2u);
}

// Killed once the picture's temporary file is whole, a save leaves no picture; the next save
// into the folder removes the temporary the killed one left.
TEST(CameraSave, TheNextSaveRemovesWhatAKilledOneLeft) {
  VELMOR_REQUIRE_ISOLATED();
  velmor::test::TempFolder home("camera-home");
  velmor::test::ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());
  home.write("cameras.toml", "overhead = \"127.0.0.1\"\n");
  gige::test::FakeCamera fake("127.0.0.1");
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(127, 0, 0, 1)));
  const fs::path folder = home / "shots";

  env.set("VELMOR_TEST_KILL_BEFORE_RENAME", ".png");
  const ProgramOutput killed = run_program({"camera", "save", "overhead", folder.string()});
  // Must be unset before the saves below, which would otherwise be killed in the same way.
  env.unset("VELMOR_TEST_KILL_BEFORE_RENAME");
  EXPECT_EQ(killed.exit_code, velmor::test::killed_exit_code()) << killed.err;
  const std::vector<std::string> left = names_in(folder);
  ASSERT_EQ(left.size(), 1u);
  // The leading dot and the .tmp ending keep the unfinished file from being taken for a picture by
  // anything that looks for *.png.
  EXPECT_TRUE(left[0].starts_with(".overhead-") && left[0].ends_with(".tmp")) << left[0];

  // The killed process still held control of the camera: it is the camera's to give up once
  // its heartbeat runs out.
  ProgramOutput saved;
  // Early attempts may be refused while the camera still counts the killed process as its
  // controller. The loop ends at the first success, so exactly one picture is made. It is entered
  // only if a fresh ProgramOutput has a non-zero exit code.
  for (int attempt = 0; attempt < 5 && saved.exit_code != 0; ++attempt) {
    saved = run_program({"camera", "save", "overhead", folder.string()});
  }
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const std::vector<std::string> now = names_in(folder);
  // One file in all means both that the old temporary is gone and that refused attempts left
  // nothing of their own.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(now[0].starts_with("overhead-") && now[0].ends_with(".png")) << now[0];
}

}  // namespace
}  // namespace velmor::cli
