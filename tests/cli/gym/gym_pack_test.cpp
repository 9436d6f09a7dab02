// `velmor gym pack`: the project's files gathered, packed under the project's name and read back
// with the package reader; its answers, the files it leaves out, and the links it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "cli/gym/gym_package_files.hpp"
#include "cli/run_program.hpp"
#include "package/package.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The text is 18 bytes long; AnswersInTextAndJson takes its size into account to reach an exact
// total.
const std::string kGymToml = "task = \"classify\"\n";

// The paths come back in the order the package holds them, which the tests compare as it is. A
// package that cannot be read records a failure and gives an empty list.
std::vector<std::string> package_paths(const fs::path& package) {
  Result<Package> read = read_package(package);
  // GoogleTest evaluates the streamed message only when the check fails, so error() is not called
  // on a good result.
  EXPECT_TRUE(read.ok()) << read.error().text();
  std::vector<std::string> paths;
  if (read.ok()) {
    for (const PackageFile& file : read->files) paths.push_back(file.path);
  }
  return paths;
}

// Hashes the package on disk, so the digest the command prints is checked against the file it
// really wrote.
std::string short_digest_of(const fs::path& file) {
  Result<std::string> digest = file_sha256(file);
  EXPECT_TRUE(digest.ok());
  return digest.ok() ? short_digest(*digest) : std::string();
}

// The smallest project used here: three files, which is where the `3 file(s)` in the tests comes
// from. The picture is plain text, so packing must not depend on decoding it.
class GymPack : public ::testing::Test {
 protected:
  GymPack() {
    temp_.write("gym/bolts/gym.toml", kGymToml);
    temp_.write("gym/bolts/captures/000001.png", "picture");
    temp_.write("gym/bolts/captures/000001.toml", "capture_version = 1\n");
  }
  fs::path project() const { return temp_ / "gym/bolts"; }

  TempFolder temp_{"gym-pack"};
};

// Six files are expected: the fixture's three, the nested export, the model and the link. The work
// folders `.export`, `.incoming` and `.velmor` are left out at the top of the project, the drafts
// and the deletion marker at any depth shown.
TEST_F(GymPack, PacksTheProjectUnderItsNameLeavingOutWorkAndDrafts) {
  temp_.write("gym/bolts/captures/.export/kept.txt", "a nested export is the user's own");
  temp_.write("gym/bolts/runs/r1/model.onnx", "model");
  temp_.write("gym/bolts/.export/000001.png", "derived");
  temp_.write("gym/bolts/.incoming/grab.png", "half added");
  temp_.write("gym/bolts/.velmor/captures.json", "{}");
  temp_.write("gym/bolts/.gym.draft.toml", "task = \"detect\"\n");
  temp_.write("gym/bolts/captures/.000001.draft.toml", "draft");
  temp_.write("gym/bolts/runs/.notes.draft.deleted", "");
  // The relative target is resolved from `captures`, so it leads to the model inside the project
  // and the link may be packed.
  fs::create_symlink("../runs/r1/model.onnx", project() / "captures/linked.onnx");
  // A named pipe is neither file nor folder. Opening it to read would normally wait for a writer,
  // so the walk has to pass over it for the command to finish.
  ASSERT_EQ(::mkfifo((project() / "captures/pipe").c_str(), 0600), 0);

  // The folders `made/here` do not exist yet; the command has to create them.
  const fs::path out = temp_ / "made/here/bolts.gym.velmor";
  const ProgramOutput packed = run_program({"gym", "pack", project().string(), "-o", out.string()});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(packed.out, out.string() + "  " + short_digest_of(out) + "\n");
  EXPECT_EQ(packed.err, "bolts: 6 file(s), 0.0 MB\n");
  EXPECT_EQ(package_paths(out), (std::vector<std::string>{
                                    "bolts/captures/.export/kept.txt", "bolts/captures/000001.png",
                                    "bolts/captures/000001.toml", "bolts/captures/linked.onnx",
                                    "bolts/gym.toml", "bolts/runs/r1/model.onnx"}));
  Result<Package> read = read_package(out);
  ASSERT_TRUE(read.ok());
  // Index 3 is `linked.onnx` in the order checked above. Holding the model's bytes shows that the
  // link was packed as the content of its target.
  EXPECT_EQ(read->files[3].bytes, "model");
}

TEST_F(GymPack, AnswersInTextAndJson) {
  // gym.toml and two files of 2,500,000 bytes in all.
  temp_.write("gym/bolts/captures/000001.png", std::string(2'500'000 - kGymToml.size() - 20, 'p'));
  // The sizes are 18 for gym.toml, 20 here and 2,499,962 for the picture, 2,500,000 in all. That
  // prints as 2.5 MB when a megabyte is a million bytes; counted in units of 1,048,576 it would be
  // 2.4.
  temp_.write("gym/bolts/captures/000001.toml", std::string(20, 't'));
  const fs::path out = temp_ / "bolts.gym.velmor";
  const ProgramOutput text =
      run_program({"gym", "pack", project().string(), "--out", out.string()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.err, "bolts: 3 file(s), 2.5 MB\n");

  // Named by its gym.toml, the same project makes the same package.
  const ProgramOutput json =
      run_program({"gym", "--json", "pack", (project() / "gym.toml").string(), "-o", out.string()});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // With `--json` the summary line is not printed, as the object already carries the file count
  // and the bytes.
  EXPECT_EQ(json.err, "");
  Result<std::string> digest = file_sha256(out);
  ASSERT_TRUE(digest.ok());
  // `bytes` is the total size of the files packed, not the size of the package written.
  EXPECT_EQ(json.out, "{\"bytes\":2500000,\"digest\":\"" + *digest + "\",\"files\":3,\"path\":\"" +
                          out.string() + "\",\"project\":\"bolts\"}\n");
  // The first answer is compared with the digest of the second package, which has replaced the
  // first at the same path. They agree only if both runs wrote identical bytes.
  EXPECT_EQ(text.out, out.string() + "  " + short_digest(*digest) + "\n");
}

TEST_F(GymPack, ABrokenGymTomlStillPacksAndAProjectFolderTypedAsDotHasItsName) {
  // The array is never closed, so this is not TOML; the file must be carried as bytes without
  // being parsed.
  temp_.write("gym/bolts/gym.toml", "task = [not toml");
  const ProgramOutput packed =
      run_program_in(project().string(), {"gym", "pack", ".", "-o", "bolts.gym.velmor"});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(packed.err, "bolts: 3 file(s), 0.0 MB\n");
  const std::vector<std::string> first = package_paths(project() / "bolts.gym.velmor");
  EXPECT_EQ(first, (std::vector<std::string>{"bolts/captures/000001.png",
                                             "bolts/captures/000001.toml", "bolts/gym.toml"}));

  // Packed again into the same file inside the project: the earlier package is not carried.
  const ProgramOutput again =
      run_program_in(project().string(), {"gym", "pack", ".", "-o", "bolts.gym.velmor"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Had the package picked up its earlier self, a fourth path, `bolts/bolts.gym.velmor`, would
  // show here.
  EXPECT_EQ(package_paths(project() / "bolts.gym.velmor"), first);
}

TEST_F(GymPack, RefusesALinkOutOfTheProjectAndAFolderThatIsNoProject) {
  temp_.write("elsewhere/secret.png", "not the project's");
  // The link lies in the project but its target does not, so following it would carry a foreign
  // file into the package.
  fs::create_symlink(temp_ / "elsewhere/secret.png", project() / "captures/000002.png");
  const fs::path out = temp_ / "bolts.gym.velmor";
  const ProgramOutput refused =
      run_program({"gym", "pack", project().string(), "-o", out.string()});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_NE(
      refused.err.find((project() / "captures/000002.png").string() + " is a symbolic link to "),
      std::string::npos)
      << refused.err;
  // A refusal must leave nothing at the output path, not even a partial package.
  EXPECT_FALSE(fs::exists(out));

  // The parent folder holds a project but has no gym.toml of its own, and the command does not
  // search below it. This counts as wrong usage, exit code 64, where the link above gives 3.
  const ProgramOutput none =
      run_program({"gym", "pack", (temp_ / "gym").string(), "-o", out.string()});
  EXPECT_EQ(none.exit_code, 64);
  EXPECT_NE(none.err.find((temp_ / "gym").string() + " is not a Gym project: it has no gym.toml."),
            std::string::npos)
      << none.err;
}

// The walk gives each folder's names in byte order, depth first; the package writer orders whole
// paths by their bytes, so a name with a byte below `/` after a shared start sorts differently.
TEST_F(GymPack, WalkIsDepthFirstByNameAndThePackageByPath) {
  // As names, `a` comes before `a-b`, so the walk gives `a/b` first. As whole paths the second
  // byte decides: `-` is 0x2D and `/` is 0x2F, so `a-b/x` comes first in the package. Capital `A`,
  // 0x41, precedes both.
  temp_.write("gym/bolts/a-b/x", "1");
  temp_.write("gym/bolts/a/b", "2");
  temp_.write("gym/bolts/A", "3");
  std::vector<PackageSource> found;
  // The walk's paths are relative to the project; the leading `bolts/` is seen only in the
  // package.
  ASSERT_TRUE(cli::collect_gym_package_files(project(), found).ok());
  std::vector<std::string> walked;
  for (const PackageSource& source : found) walked.push_back(source.path);
  EXPECT_EQ(walked, (std::vector<std::string>{"A", "a/b", "a-b/x", "captures/000001.png",
                                              "captures/000001.toml", "gym.toml"}));

  const fs::path out = temp_ / "bolts.gym.velmor";
  ASSERT_EQ(run_program({"gym", "pack", project().string(), "-o", out.string()}).exit_code, 0);
  EXPECT_EQ(
      package_paths(out),
      (std::vector<std::string>{"bolts/A", "bolts/a-b/x", "bolts/a/b", "bolts/captures/000001.png",
                                "bolts/captures/000001.toml", "bolts/gym.toml"}));
}

}  // namespace
}  // namespace velmor::test
