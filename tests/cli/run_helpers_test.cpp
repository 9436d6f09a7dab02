// The helpers the run road shares with every command: the per-user folder and its registries,
// pipeline arguments, line pumps and small texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "cli/run/first_pictures.hpp"
#include "cli/run/run_grab.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/registry_subcommand.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/threads.hpp"
#include "cli/shell/write_back.hpp"
#include "deploy/registries.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/builtin_registry.hpp"
#include "pipeline/pipeline_file.hpp"
#include "platform/home.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {
namespace fs = std::filesystem;

// The per-user folder is named, not made: the code under test makes it.
class PerUserFolder : public ::testing::Test {
 protected:
  // Two missing levels, `home` and `deeper`, so the code under test has to make a parent as well
  // as the folder itself.
  void SetUp() override { env_.set("VELMOR_HOME", (root_ / "home" / "deeper").string()); }

  // Order matters: `root_` is initialised from `folder_`, so `folder_` has to be declared above
  // it. `env_` comes last and is therefore destroyed first, while the temporary folder still
  // exists.
  test::TempFolder folder_{"helpers"};
  const fs::path root_ = folder_.path();
  test::ScopedEnv env_;
};

// Walks through the sources in turn: VELMOR_HOME, then HOME, then none at all. VELMOR_HOME is
// taken as it stands, with nothing added to it.
TEST_F(PerUserFolder, HomeFolderIsMadeAndUsedAsItIs) {
  Result<fs::path> home = home_dir();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(*home, root_ / "home" / "deeper");
  EXPECT_TRUE(fs::is_directory(*home));

  // Without VELMOR_HOME the folder is `.velmor` inside HOME, so here the suffix is added.
  env_.unset("VELMOR_HOME");
  env_.set("HOME", root_.string());
  EXPECT_EQ(*home_dir(), root_ / ".velmor");
  env_.unset("HOME");
  // The refusal is expected with VELMOR_HOME, HOME and USERPROFILE all unset; the message names
  // only the first as the way out.
  env_.unset("USERPROFILE");
  Result<fs::path> none = home_dir();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no home directory; set VELMOR_HOME");
}

// It holds the desk's key and secrets: made for its owner alone whatever the umask, while the
// folders above it are made as any folder is.
TEST_F(PerUserFolder, IsMadeOwnerOnlyWhateverTheUmask) {
  // The three masks tell an explicit mode from an inherited one. Under 0022 the parent comes out
  // as 0777 & ~0022 = 0755 while the inner folder must still be 0700. Under 0077 both are 0700, so
  // that mask alone would prove nothing.
  for (const mode_t mask : {0000, 0022, 0077}) {
    // Both levels go before each pass; a folder left from the pass before would keep the mode it
    // was made with.
    fs::remove_all(root_ / "home");
    // The umask belongs to the whole process, so it is put back straight after the call, before an
    // ASSERT can leave the test early.
    const mode_t old = ::umask(mask);
    const Result<fs::path> home = home_dir();
    ::umask(old);
    ASSERT_TRUE(home.ok()) << home.error().text();
    struct stat info {};
    ASSERT_EQ(::stat(home->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << mask;
    ASSERT_EQ(::stat((root_ / "home").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0777u & ~mask) << mask;
  }
}

TEST_F(PerUserFolder, RegistriesRoundTripAndAreNeverWrittenOverWhenBroken) {
  fs::create_directories(root_ / "line1");
  Result<fs::path> recorded = record_target("line1", root_ / "line1");
  ASSERT_TRUE(recorded.ok()) << recorded.error().text();
  // Recorded second although it sorts first, so the check on the text below can tell sorted keys
  // from keys in order of arrival.
  ASSERT_TRUE(record_target("a_first", root_).ok());
  // The registry holds the canonical path, with symbolic links resolved, so the expected value has
  // to be made canonical too.
  EXPECT_EQ(find_registry_entry("target", "line1"), fs::canonical(root_ / "line1").string());
  // A name that is not recorded comes back unchanged, which lets a caller pass a plain path
  // through the same lookup.
  EXPECT_EQ(find_registry_entry("target", "other"), "other");
  const std::string text = folder_.read("home/deeper/targets.toml");
  EXPECT_EQ(text.find("a_first = "), 0u) << text;  // keys in byte order
  // The leading newline ties the key to the start of a line after the first one.
  EXPECT_NE(text.find("\nline1 = \""), std::string::npos) << text;

  // A registry that does not parse is refused, and stays as it was.
  folder_.write("home/deeper/targets.toml", "line1 = [\n");
  EXPECT_FALSE(record_target("line2", root_).ok());
  // With the file unreadable the lookup answers as for an unknown name: the word itself, not the
  // path recorded earlier.
  EXPECT_EQ(find_registry_entry("target", "line1"), "line1");
  EXPECT_EQ(folder_.read("home/deeper/targets.toml"), "line1 = [\n");
}

TEST_F(PerUserFolder, TargetArguments) {
  // An empty agent.toml is enough here for the recorded folder to be treated as a machine and not
  // as a plain target folder.
  folder_.write("machine/agent.toml", "");
  ASSERT_TRUE(record_target("cell", root_ / "machine").ok());
  Result<fs::path> machine = parse_target_arg("cell");
  ASSERT_FALSE(machine.ok());
  // rfind with position 0 can only match at the very start, so this is a "starts with" check; the
  // rest of the message is left open.
  EXPECT_EQ(machine.error().root().rfind("`cell` is a machine reached through its agent", 0), 0u);
  EXPECT_NE(machine.error().root().find("velmor rollback cell."), std::string::npos);
  // `plain` is neither recorded nor made, yet it is accepted: parsing the argument does not
  // require the folder to exist.
  EXPECT_EQ(*parse_target_arg((root_ / "plain").string()), root_ / "plain");
  Result<fs::path> dash = parse_target_arg("-x");
  ASSERT_FALSE(dash.ok());
  EXPECT_EQ(dash.error().kind(), ErrorKind::Usage);
}

TEST_F(PerUserFolder, RegistryVerbs) {
  const fs::path home = root_ / "home" / "deeper";
  folder_.write("pics/a.png", "");
  auto read = [&](const char* name) { return folder_.read(home / name); };
  ASSERT_TRUE(registry_subcommand("dataset", {"add", "bolts", (root_ / "pics").string()}).ok());
  // Comparing the whole file shows that adding writes one line, with the canonical path, and
  // nothing else.
  EXPECT_EQ(read("datasets.toml"), "bolts = \"" + fs::canonical(root_ / "pics").string() + "\"\n");

  // A picture given where a folder belongs is refused, and the message closes with the command to
  // type instead, naming the picture's parent folder.
  Result<int> picture =
      registry_subcommand("dataset", {"add", "bolts", (root_ / "pics" / "a.png").string()});
  ASSERT_FALSE(picture.ok());
  EXPECT_TRUE(
      picture.error().root().ends_with("\n  velmor dataset add bolts " + (root_ / "pics").string()))
      << picture.error().root();

  // Removing a name that was never added is an error, not a silent success.
  Result<int> missing = registry_subcommand("dataset", {"rm", "nuts"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "no dataset called `nuts`");
  EXPECT_EQ(registry_subcommand("dataset", {"ls", "x"}).error().kind(), ErrorKind::Usage);
  EXPECT_FALSE(registry_subcommand("dataset", {"add", "2nd", "x"}).ok());

  // A camera keeps the link settings it had when its address changes.
  folder_.write(home / "cameras.toml", "top = { address = \"10.0.0.1\", packet_size = 8000 }\n");
  ASSERT_TRUE(registry_subcommand("camera", {"add", "top", "10.0.0.5"}).ok());
  EXPECT_EQ(read("cameras.toml"), "top = { address = \"10.0.0.5\", packet_size = 8000 }\n");
  ASSERT_TRUE(registry_subcommand("camera", {"rm", "top"}).ok());
  EXPECT_EQ(read("cameras.toml"), "");
}

TEST_F(PerUserFolder, CheckedWriteBackRefusesWhatCannotLoad) {
  const fs::path file = root_ / "pipeline.toml";
  // The text ends in a newline with the `[[node]]` table still open, so a further key can simply
  // be appended to it below.
  const std::string good =
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nparams = { source = \"file\", directory = \".\" }\n";
  folder_.write(file, good);
  // The unclosed `[flow` makes the replacement unparsable. The last argument is the action, which
  // becomes the opening words of the error.
  Status refused =
      write_pipeline_checked(file, "format_version = 2\n[flow\n", "replacing the document");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text().rfind(
                "replacing the document would leave a pipeline this engine cannot load, so "
                "nothing was written: ",
                0),
            0u)
      << refused.error().text();
  EXPECT_EQ(folder_.read(file), good);

  // `params` is an inline table and closes on its own line, so the appended `label` belongs to the
  // node and not to its parameters.
  const std::string relabelled = good + "label = \"Camera\"\n";
  ASSERT_TRUE(write_pipeline_checked(file, relabelled, "setting a label").ok());
  EXPECT_EQ(folder_.read(file), relabelled);
}

TEST_F(PerUserFolder, GrabNodePicture) {
  // One grey channel, so 8 × 8 pixels are 64 bytes, each with the value 50.
  std::vector<std::uint8_t> pixels(8 * 8, 50);
  Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 8, 8, 1);
  ASSERT_TRUE(png.ok());
  folder_.write_bytes("part.png", *png);
  const std::string camera =
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nparams = { source = \"file\", directory = \".\", frame = "
      "\"part.png\" }\n";
  folder_.write_pipeline(camera);
  Result<GrabbedPicture> unknown = grab_node_picture(root_.string(), "nope");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(),
            "there is no node `nope` in " + (root_ / "pipeline.toml").string() + ": it has cam");
  // The camera produces a picture but reads none. A grab keeps what a node was handed, so a valid
  // node id can still be refused.
  Result<GrabbedPicture> source = grab_node_picture(root_.string(), "cam");
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().text(),
            "`cam` was handed no picture on this run, so there is nothing to keep");

  // A node that reads the camera's picture is handed it.
  folder_.write_pipeline(camera +
                         "next = \"prep\"\n\n[[node]]\nid = \"prep\"\ntype = \"image_processing\"\n"
                         "params = { image = \"cam.image\" }\n");
  Result<GrabbedPicture> grabbed = grab_node_picture(root_.string(), "prep");
  ASSERT_TRUE(grabbed.ok()) << grabbed.error().text();
  // The width matches the 8 pixels encoded above, so the picture handed to `prep` has the size of
  // the camera's file.
  EXPECT_EQ(grabbed->picture.frame.width(), 8u);
  EXPECT_FALSE(grabbed->outputs.empty());
  // A grab leaves no run record behind.
  EXPECT_FALSE(fs::exists(root_ / ".velmor" / "pipeline.last-run.toml"));
}

// The first pictures a run can start reading before it loads: the named pictures of enabled
// file sources, each as the source's folder listing names it, and none where the file alone
// cannot tell.
TEST(FirstPictures, NamedPicturesOfFileSourcesOnly) {
  velmor::test::TempFolder folder("first-pictures");
  const fs::path root = folder.path();
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(root / "pics");
  fs::create_directories(elsewhere);
  // Builds one node block. `extra` goes in front of `params` as it is, so it must bring its own
  // line end, as `enabled = false\n` does.
  auto source = [](const std::string& id, const std::string& params,
                   const std::string& extra = "") {
    return "[[node]]\nid = \"" + id + "\"\ntype = \"camera_source\"\n" + extra + "params = { " +
           params + " }\n\n";
  };
  const std::string head = "format_version = 2\n\n[flow]\nstart = \"a\"\n\n";
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, fs::path>> expected;
  };
  // Paths compare element by element without being normalised: `directory = "."` must give root /
  // "." / "p.png", and root / "p.png" would not be equal. An absolute directory replaces the root
  // instead of being joined to it.
  const std::vector<Case> cases = {
      {head + source("a", "source = \"file\", directory = \".\", frame = \"p.png\""),
       {{"a", root / "." / "p.png"}}},
      {head + source("a", "source = \"file\", directory = \"pics/\", frame = \"p.png\"") +
           source("b",
                  "source = \"file\", directory = '" + elsewhere.string() + "', frame = \"q.png\""),
       {{"a", root / "pics" / "p.png"}, {"b", elsewhere / "q.png"}}},
      // Stepping through a folder, a camera, a source switched off.
      {head + source("a", "source = \"file\", directory = \".\"") +
           source("b", "source = \"camera\", frame = \"p.png\"") +
           source("c", "source = \"file\", directory = \".\", frame = \"p.png\"",
                  "enabled = false\n"),
       {}},
      // Variants may set another folder or picture.
      {"format_version = 2\ndefault_variant = \"x\"\n\n[flow]\nstart = \"a\"\n\n[[variant]]\n"
       "id = \"x\"\n\n" +
           source("a", "source = \"file\", directory = \".\", frame = \"p.png\""),
       {}},
      {"format_version = 2\n[[node]\n", {}},
  };
  // Taken by reference because the body compares the address of `c` with that of the last case; a
  // copy would never match.
  for (const Case& c : cases) {
    const fs::path pipeline = folder.write("pipeline.toml", c.text);
    // Every case but the last is a pipeline file that reads.
    EXPECT_EQ(pipeline_file_read(c.text).ok(), &c != &cases.back()) << c.text;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const FirstPicture& first : first_pictures(pipeline))
      found.emplace_back(first.node_id, first.file);
    EXPECT_EQ(found, c.expected) << c.text;
  }
  // A file that cannot be found gives an empty list, just as one that does not parse does.
  EXPECT_TRUE(first_pictures(root / "missing.toml").empty());
}

TEST(PipelineArgs, DraftPathAndDeployNames) {
  EXPECT_EQ(pipeline_draft_path("lines/a/station.toml"), fs::path("lines/a/.station.draft.toml"));
  // A bare file name has no parent folder, so the draft is placed in `./`.
  EXPECT_EQ(pipeline_draft_path("pipeline.toml"), fs::path("./.pipeline.draft.toml"));
  EXPECT_EQ(clean_deploy_name("  line one  "), "line one");
  EXPECT_EQ(clean_deploy_name("a/b"), std::nullopt);
  EXPECT_EQ(clean_deploy_name("tab\there"), std::nullopt);
  EXPECT_EQ(clean_deploy_name("   "), std::nullopt);
  // A name that is too long is cut to 80 characters, not refused; a slash, a tab or nothing but
  // blanks is refused.
  EXPECT_EQ(clean_deploy_name(std::string(100, 'x')), std::string(80, 'x'));
  // Characters, not bytes.
  std::string long_name;
  // This letter takes two bytes in UTF-8: 90 of them are 180 bytes, and the 80 that are kept are
  // 160. A cut by bytes would leave 80.
  for (int i = 0; i < 90; ++i) long_name += "\u00e9";
  EXPECT_EQ(clean_deploy_name(long_name)->size(), 160u);
}

TEST(PipelineArgs, RegistryFlag) {
  std::vector<std::string> words = {"a", "--pipeline"};
  Result<NodeRegistry> refused = registry_from_pipeline_flag(words);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().root().rfind("--pipeline needs a path\n", 0), 0u);
  // The joined form `--pipeline=p` is not taken as the flag: the call succeeds and all three words
  // stay in place.
  words = {"a", "--pipeline=p", "b"};
  ASSERT_TRUE(registry_from_pipeline_flag(words).ok());
  EXPECT_EQ(words.size(), 3u);
}

TEST(TextHelpers, PercentilesAndPaths) {
  // Given unsorted on purpose. In order they are 1 to 5: the first result is the middle value, 3,
  // and the other three all land on 5.
  std::vector<std::int64_t> values = {5, 1, 3, 2, 4};
  EXPECT_EQ(percentiles(values), (std::array<std::int64_t, 4>{3, 5, 5, 5}));
  std::vector<std::int64_t> two = {1, 9};
  // The middle of two values falls at position 0.5, which rounds to 1 and so picks 9.
  EXPECT_EQ(percentiles(two)[0], 9);  // halves round away from zero

  // Only the leading `\\?\` is dropped; `UNC` stays in the shown path.
  EXPECT_EQ(display_path("\\\\?\\UNC\\srv\\share\\a"), "UNC\\srv\\share\\a");
  // The temporary folder may itself be reached through a symbolic link, so the base is resolved
  // first.
  const fs::path base = fs::canonical(fs::temp_directory_path());
  EXPECT_EQ(display_path_under(base, base / "pics" / "a.png"), "pics/a.png");
  EXPECT_EQ(display_path_under(base, base), ".");
  // A path outside the base is shown whole, without `..` steps.
  EXPECT_EQ(display_path_under(base, "/other/a.png"), "/other/a.png");
  EXPECT_EQ(forward_slashes("/root", "/root"), ".");
  EXPECT_EQ(forward_slashes("/root", "/root/a/pipeline.toml"), "a/pipeline.toml");
}

TEST(TextHelpers, RecordedValues) {
  EXPECT_EQ(format_recorded_value(Recorded(RecordedAbsent{"did_not_run", std::nullopt})),
            "<did_not_run>");
  EXPECT_EQ(format_recorded_value(Recorded(RecordedAbsent{"none", "no_picture"})),
            "<none: no_picture>");
  RecordedScalar scalar;
  scalar.value = 2.5;
  scalar.units = "mm";
  EXPECT_EQ(format_recorded_value(Recorded(scalar)), "2.5 mm");
  scalar.value = 3;
  scalar.units = "";
  EXPECT_EQ(format_recorded_value(Recorded(scalar)), "3");
  // Widened to a double this value is about 0.10000000149, which is what would be printed if the
  // shorter 32-bit form were not used.
  scalar.value = static_cast<float>(0.1);  // the 32-bit value, not its double expansion
  EXPECT_EQ(format_recorded_value(Recorded(scalar)), "0.1");
  EXPECT_EQ(format_recorded_value(Recorded(RecordedInt{-4})), "-4");
  // As plain text an absent value is its reason alone, without the state or the angle brackets.
  EXPECT_EQ(recorded_value_text(absent_none("no_picture")), "no_picture");
}

TEST(LinePump, LinesWithoutTheirEndsThenTheEnd) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  auto [sender, receiver] = LineChannel::open();
  std::thread pump(line_pump, pipe_fds[0], std::move(sender), true);
  // Covers a CRLF end, a bare LF, an empty line that must be kept, and a last line with no end at
  // all.
  const std::string text = "one\r\ntwo\n\nlast";
  ASSERT_EQ(::write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(pipe_fds[1]);
  // The loop ends when `receive` gives nothing. That depends on the write end being closed above:
  // the pump then reads the end of the pipe, finishes, and the channel closes with it.
  std::vector<std::string> lines;
  while (std::optional<std::string> line = receiver.receive()) lines.push_back(*line);
  pump.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));

  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Nothing reads yet, but four bytes fit in the pipe's own buffer, so the write does not block.
  ASSERT_EQ(::write(pipe_fds[1], "a\r\nb", 4), 4);
  ::close(pipe_fds[1]);
  // The collector joins the lines again with a plain `\n`, and gives one to the last line too,
  // though `b` had none.
  EXPECT_EQ(stderr_collector(pipe_fds[0]), "a\nb\n");
}

// The built-in types always register; when they do not, the program itself is broken, and it
// stops rather than report an ordinary error.
TEST(BuiltinTypes, ARegistrationThatFailsStopsTheProgram) {
  ASSERT_TRUE(builtin_types_registry().ok());
  // The threadsafe style starts the test program afresh for the dying statement instead of only
  // forking, which matters because another test here starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first registration succeeds; the second, into the same registry, claims type ids already
  // taken, and `camera_source` is the one reported. The program ends in the child process, so the
  // test itself goes on.
  EXPECT_DEATH(
      {
        NodeRegistry registry = registry_new();
        require_builtin_types(nodes::register_builtin_nodes(registry));
        require_builtin_types(nodes::register_builtin_nodes(registry));
      },
      "a manifest shipped in this crate must parse: two manifests claim the type id "
      "'camera_source'");
}

}  // namespace
}  // namespace velmor::cli
