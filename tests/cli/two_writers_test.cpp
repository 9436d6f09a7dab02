// Two writers on one inspection at once: pairs of real `velmor` processes, each running its own
// series of edits on one folder, keep every change either reports as made; and a writer that
// dies holding the inspection's lock leaves it to the next one, which said what it waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "os/build_target.hpp"
#include "os/file.hpp"
#include "platform/child_process.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"
#include "support/png_file.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

constexpr int kRounds = 8;

// One writer's series: the command of round `i` (1 to kRounds).
using Series = std::function<Words(int)>;

class TwoWriters;

struct WriterPair {
  const char* name;
  // Makes what both writers start from, in the test's folder.
  std::function<void(TwoWriters&)> prepare;
  Series first;
  Series second;
  // Checks the folder once both are done, given every answer of each.
  std::function<void(TwoWriters&, const std::vector<ProgramOutput>&,
                     const std::vector<ProgramOutput>&)>
      check;
};

class TwoWriters : public ProgramFolderTest, public ::testing::WithParamInterface<WriterPair> {
 public:
  ProgramOutput velmor(const Words& args) { return run_program_in(root_.string(), args); }

  fs::path at(const std::string& name) const { return root_ / name; }

  // Runs a command the set-up needs, which must succeed.
  void must(const Words& args) {
    const ProgramOutput r = velmor(args);
    ASSERT_EQ(r.exit_code, 0) << args.front() << ": " << r.err;
  }

  std::string read(const std::string& name) {
    Result<std::string> text = read_file(root_ / name);
    return text.ok() ? *text : std::string();
  }

  void write(const std::string& name, const std::string& text) {
    fs::create_directories((root_ / name).parent_path());
    ASSERT_TRUE(write_file_atomic(root_ / name, text).ok());
  }

  // A 4 x 4 grey picture of its own: no two names give the same bytes.
  void picture(const std::string& name, int shade) {
    fs::create_directories((root_ / name).parent_path());
    write_png(root_ / name, 4, 4, PNG_COLOR_TYPE_GRAY, 8,
              std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(shade)));
  }
};

std::string n(int i) {
  return std::to_string(i);
}

// Every answer succeeded.
void all_succeeded(const std::vector<ProgramOutput>& answers) {
  for (const ProgramOutput& r : answers) EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The first word of an answer's first line (a capture's id, say).
std::string first_word(const ProgramOutput& r) {
  return r.out.substr(0, r.out.find_first_of("\t\n"));
}

void expect_has(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "no `" << part << "` in:\n" << text;
}

// The ids two series of `gym add` printed are all different, and each has its sidecar.
void expect_captures_kept(TwoWriters& t, const std::vector<ProgramOutput>& answers,
                          std::vector<std::string>& ids) {
  for (const ProgramOutput& r : answers) {
    const std::string id = first_word(r);
    EXPECT_FALSE(id.empty()) << r.err;
    for (const std::string& earlier : ids) EXPECT_NE(id, earlier) << "one number picked twice";
    ids.push_back(id);
    EXPECT_FALSE(t.read("insp/gym/caps/captures/" + id + ".toml").empty()) << id;
  }
}

std::size_t sidecars_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".toml") ++count;
  }
  return count;
}

// A fixture and a row of kRounds conditions c1, c2, …: each round of a series edits a node of its
// own, so every change made stays to be seen, and one lost to the other writer shows.
void row_of_nodes(TwoWriters& t) {
  std::string text =
      "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
      "type = \"fixture_source\"\nnext = \"c1\"\nparams = { x = 1.0, y = 2.0 }\n";
  for (int i = 1; i <= kRounds; ++i) {
    text += "\n[[node]]\nid = \"c" + n(i) + "\"\ntype = \"condition\"\n";
    if (i < kRounds) text += "next = { true = \"c" + n(i + 1) + "\" }\n";
    text += "params = { expression = \"fix.fixture.x > " + n(i) + "\" }\n";
  }
  t.write("insp/pipeline.toml", text);
}

Words set_bound(const std::string& pipeline, int i) {
  return {"set", pipeline, "c" + n(i), "expression", "fix.fixture.x > " + n(100 + i)};
}

// Every node's expression holds the bound its round set.
void expect_bounds_set(const std::string& pipeline, int step = 1) {
  for (int i = 1; i <= kRounds; i += step) {
    expect_has(pipeline, "expression = \"fix.fixture.x > " + n(100 + i) + "\"");
  }
}

void expect_positions_set(const std::string& layout, int from = 1, int step = 1) {
  for (int i = from; i <= kRounds; i += step) {
    expect_has(layout, "\"c" + n(i) + "\" = [" + n(i) + ", " + n(10 * i) + "]");
  }
}

Words place(const std::string& pipeline, int i) {
  return {"layout", pipeline, "--set", "c" + n(i) + "=" + n(i) + "," + n(10 * i)};
}

void gym_project(TwoWriters& t) {
  t.must({"gym", "new", "insp", "caps", "--task", "classify", "--class", "good", "--class", "bad"});
}

const WriterPair kPairs[] = {
    {"GymAddBesideGymAdd",
     [](TwoWriters& t) {
       gym_project(t);
       for (int i = 1; i <= kRounds; ++i) {
         t.picture("pics/a" + n(i) + ".png", i);
         t.picture("pics/b" + n(i) + ".png", 100 + i);
       }
     },
     [](int i) {
       return Words{"gym", "add", "insp/gym/caps", "pics/a" + n(i) + ".png"};
     },
     [](int i) {
       return Words{"gym", "add", "insp/gym/caps", "pics/b" + n(i) + ".png"};
     },
     [](TwoWriters& t, const auto& first, const auto& second) {
       std::vector<std::string> ids;
       expect_captures_kept(t, first, ids);
       expect_captures_kept(t, second, ids);
       // Two files each: a picture and its sidecar.
       EXPECT_EQ(sidecars_in(t.at("insp/gym/caps/captures")), 2U * kRounds);
     }},
    {"HmiAddBesideHmiAdd",
     [](TwoWriters& t) {
       t.must({"hmi", "new", "insp", "main"});
     },
     [](int i) { return Words{"hmi", "add", "insp", "main", "a" + n(i), "clock"}; },
     [](int i) { return Words{"hmi", "add", "insp", "main", "b" + n(i), "clock"}; },
     [](TwoWriters& t, const auto&, const auto&) {
       const std::string view = t.read("insp/hmi/main.view.toml");
       for (int i = 1; i <= kRounds; ++i) {
         expect_has(view, "id = \"a" + n(i) + "\"");
         expect_has(view, "id = \"b" + n(i) + "\"");
       }
     }},
    {"SetBesideComments", row_of_nodes, [](int i) { return set_bound("insp", i); },
     [](int i) {
       return Words{"comments", "insp", "c" + n(i), "--set", "note " + n(i)};
     },
     [](TwoWriters& t, const auto&, const auto&) {
       const std::string pipeline = t.read("insp/pipeline.toml");
       expect_bounds_set(pipeline);
       for (int i = 1; i <= kRounds; ++i) expect_has(pipeline, "# note " + n(i) + "\n");
     }},
    {"LayoutBesideSet", row_of_nodes, [](int i) { return place("insp", i); },
     [](int i) { return set_bound("insp", i); },
     [](TwoWriters& t, const auto&, const auto&) {
       expect_positions_set(t.read("insp/layout.toml"));
       expect_bounds_set(t.read("insp/pipeline.toml"));
     }},
    {"GymLabelBesideGymAdd",
     [](TwoWriters& t) {
       gym_project(t);
       Words add = {"gym", "add", "insp/gym/caps"};
       for (int i = 1; i <= kRounds; ++i) {
         t.picture("pics/c" + n(i) + ".png", i);
         t.picture("pics/b" + n(i) + ".png", 100 + i);
         add.push_back("pics/c" + n(i) + ".png");
       }
       t.must(add);
     },
     [](int i) {
       return Words{"gym", "label", "insp/gym/caps", n(i), i % 2 ? "good" : "bad"};
     },
     [](int i) {
       return Words{"gym", "add", "insp/gym/caps", "pics/b" + n(i) + ".png"};
     },
     [](TwoWriters& t, const auto&, const auto& second) {
       for (int i = 1; i <= kRounds; ++i) {
         const std::string id = std::string(6 - n(i).size(), '0') + n(i);
         expect_has(t.read("insp/gym/caps/captures/" + id + ".toml"),
                    std::string("class = \"") + (i % 2 ? "good" : "bad") + "\"");
       }
       std::vector<std::string> ids;
       expect_captures_kept(t, second, ids);
       EXPECT_EQ(sidecars_in(t.at("insp/gym/caps/captures")), 2U * kRounds);
     }},
    {"NodeImportBesideNodeImport",
     [](TwoWriters& t) {
       t.must({"new", "from"});
       for (int i = 1; i <= kRounds; ++i) {
         for (const std::string side : {"a", "b"}) {
           t.must({"node", "new", "from", "acme/" + side + n(i)});
           t.must({"node", "export", "from/nodes/" + side + n(i), "-o",
                   "out/" + side + n(i) + ".node.velmor"});
         }
       }
     },
     [](int i) {
       return Words{"node", "import", "insp", "out/a" + n(i) + ".node.velmor"};
     },
     [](int i) {
       return Words{"node", "import", "insp", "out/b" + n(i) + ".node.velmor"};
     },
     [](TwoWriters& t, const auto&, const auto&) {
       for (int i = 1; i <= kRounds; ++i) {
         expect_has(t.read("insp/nodes/a" + n(i) + "/node.toml"), "acme/a" + n(i));
         expect_has(t.read("insp/nodes/b" + n(i) + "/node.toml"), "acme/b" + n(i));
       }
       EXPECT_FALSE(t.read("insp/nodes/.gitignore").empty());
     }},
    {"DatasetLabelBesideDatasetLabel",
     [](TwoWriters& t) {
       for (int i = 1; i <= kRounds; ++i) {
         t.write("caps/a" + n(i) + ".toml", "[label]\n");
         t.write("caps/b" + n(i) + ".toml", "[label]\n");
       }
     },
     [](int i) {
       return Words{"dataset", "label", "caps", "a" + n(i), "good"};
     },
     [](int i) {
       return Words{"dataset", "label", "caps", "b" + n(i), "bad"};
     },
     [](TwoWriters& t, const auto&, const auto&) {
       for (int i = 1; i <= kRounds; ++i) {
         expect_has(t.read("caps/a" + n(i) + ".toml"), "class = \"good\"");
         expect_has(t.read("caps/b" + n(i) + ".toml"), "class = \"bad\"");
       }
     }},
    // The editor's way: edits go to the drafts, and a save takes them in and drops the drafts it
    // saved, so an edit of a draft between a save's read and its clean-up would be lost.
    {"DraftSaveBesideSet",
     [](TwoWriters& t) {
       row_of_nodes(t);
       t.must({"draft", "insp"});
     },
     [](int) {
       return Words{"draft", "insp", "--save"};
     },
     [](int i) {
       const std::string draft = "insp/.pipeline.draft.toml";
       return i % 2 ? set_bound(draft, i) : place(draft, i);
     },
     [](TwoWriters& t, const auto&, const auto&) {
       t.must({"draft", "insp", "--save"});
       expect_bounds_set(t.read("insp/pipeline.toml"), 2);
       expect_positions_set(t.read("insp/layout.toml"), 2, 2);
     }},
};

TEST_P(TwoWriters, KeepEveryChangeEitherReports) {
  const WriterPair& pair = GetParam();
  must({"new", "insp"});
  pair.prepare(*this);
  if (HasFatalFailure()) return;

  std::vector<ProgramOutput> first;
  std::vector<ProgramOutput> second;
  auto run_series = [this](const Series& series, std::vector<ProgramOutput>& answers) {
    for (int i = 1; i <= kRounds; ++i) answers.push_back(velmor(series(i)));
  };
  std::thread beside([&] { run_series(pair.second, second); });
  run_series(pair.first, first);
  beside.join();

  all_succeeded(first);
  all_succeeded(second);
  pair.check(*this, first, second);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoWriters, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

// The helper that takes an inspection's lock, says "held" and waits to be ended.
std::string lock_holder_program() {
  return std::string(VELMOR_BIN_DIR "/lock_holder") + (os::built_for_windows() ? ".exe" : "");
}

// Starts a program with its output and errors on pipes.
platform::ContainedChild start_piped(const Words& argv, const fs::path& folder) {
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.folder = folder.string();
  spec.input = platform::ChildStream::null;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  spec.tethered = false;
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  EXPECT_TRUE(child.ok()) << argv.front();
  return std::move(child).value();
}

// What a pipe gives until `part` is among it, or until it ends.
std::string read_until(int fd, const std::string& part) {
  std::string text;
  char buffer[256];
  while (text.find(part) == std::string::npos) {
    const std::ptrdiff_t got = os::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

class InspectionLockHolder : public ProgramFolderTest {};

TEST_F(InspectionLockHolder, AWaitingWriterSaysWhoHoldsItAndGoesOnOnceTheHolderIsKilled) {
  ASSERT_EQ(run_program_in(root_.string(), {"new", "insp"}).exit_code, 0);
  platform::ContainedChild holder = start_piped({lock_holder_program(), "insp"}, root_);
  // Its line ends as the system writes text ("\r\n" on Windows), so the word alone is waited for.
  ASSERT_EQ(read_until(holder.output_fd(), "held").substr(0, 4), "held");

  // The writer waits, and after a while says for whom.
  platform::ContainedChild writer =
      start_piped({VELMOR_BIN_DIR "/velmor", "set", "insp", "cam", "gain", "7"}, root_);
  const std::string waiting = "waiting for process " + std::to_string(holder.pid());
  const std::string said = read_until(writer.errors_fd(), "\n");
  EXPECT_EQ(said, waiting + ", which is changing the inspection in insp\n");

  holder.kill_group();
  (void)holder.wait();
  std::string out = read_until(writer.output_fd(), "\n");
  EXPECT_EQ(writer.wait().code, 0);
  EXPECT_EQ(out, "cam.gain\t(default) -> 7.0\n");

  // The lock a killed holder left is free at once: the next writer has nothing to say.
  const ProgramOutput next = run_program_in(root_.string(), {"set", "insp", "cam", "gain", "8"});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_NE(read_whole_file((root_ / "insp/pipeline.toml").string()).find("gain = 8.0"),
            std::string::npos);
}

// A verb given a budget (as the editor's server gives one) that spends it waiting for the lock
// answers whom it waits for, and changes nothing, then or later.
TEST_F(InspectionLockHolder, AWriterPastItsBudgetSaysWhoItWaitsForAndChangesNothing) {
  ASSERT_EQ(run_program_in(root_.string(), {"new", "insp"}).exit_code, 0);
  const std::string before = read_whole_file((root_ / "insp/pipeline.toml").string());
  platform::ContainedChild holder = start_piped({lock_holder_program(), "insp"}, root_);
  ASSERT_EQ(read_until(holder.output_fd(), "held").substr(0, 4), "held");

  const ProgramOutput gave_up = run_program_feeding(
      {"set", "insp", "cam", "gain", "7"}, std::nullopt, VELMOR_BIN_DIR "/velmor", root_.string(),
      {{"VELMOR_LOCK_BUDGET_MS", "300"}});
  EXPECT_EQ(gave_up.exit_code, 3);
  EXPECT_EQ(gave_up.err, "error: waiting for process " + std::to_string(holder.pid()) +
                             ", which is changing the inspection in insp: this gave up after 0.3 "
                             "s, so nothing was changed. Try again once it is done.\n");
  holder.kill_group();
  (void)holder.wait();
  EXPECT_EQ(read_whole_file((root_ / "insp/pipeline.toml").string()), before);
}

class LongGymAdd : public ProgramFolderTest {};

// A folder add takes the lock a picture at a time: while it is held up (here its reader takes
// no more of its lines), another writer of the inspection gets in, and the add then goes on to
// its end.
TEST_F(LongGymAdd, LetsOtherWritersInBetweenItsPictures) {
  ASSERT_EQ(run_program_in(root_.string(), {"new", "insp"}).exit_code, 0);
  ASSERT_EQ(run_program_in(root_.string(), {"gym", "new", "insp", "caps", "--task", "classify",
                                            "--class", "good", "--class", "bad"})
                .exit_code,
            0);
  // More lines than a pipe holds, so the add comes to wait on its reader part-way.
  constexpr int kPictures = 600;
  const std::string stem(120, 'p');
  fs::create_directories(root_ / "pics");
  for (int i = 0; i < kPictures; ++i) {
    std::vector<std::uint8_t> pixels(16, static_cast<std::uint8_t>(i % 251));
    pixels[0] = static_cast<std::uint8_t>(i / 251);
    write_png(root_ / "pics" / (stem + std::to_string(1000 + i) + ".png"), 4, 4,
              PNG_COLOR_TYPE_GRAY, 8, pixels);
  }
  platform::ContainedChild adder =
      start_piped({VELMOR_BIN_DIR "/velmor", "gym", "add", "insp/gym/caps", "pics"}, root_);
  std::string lines = read_until(adder.output_fd(), "\n");
  ASSERT_EQ(lines.substr(0, 7), "000001\t");

  // A budget turns a writer that would wait for the whole add into a failure that says so.
  const ProgramOutput set = run_program_feeding({"set", "insp", "cam", "gain", "7"}, std::nullopt,
                                                VELMOR_BIN_DIR "/velmor", root_.string(),
                                                {{"VELMOR_LOCK_BUDGET_MS", "60000"}});
  EXPECT_EQ(set.exit_code, 0) << set.err;

  // Read to its end: no NUL is among its lines.
  lines += read_until(adder.output_fd(), std::string(1, '\0'));
  EXPECT_EQ(adder.wait().code, 0);
  EXPECT_EQ(static_cast<int>(std::count(lines.begin(), lines.end(), '\n')), kPictures);
  EXPECT_NE(read_whole_file((root_ / "insp/pipeline.toml").string()).find("gain = 7.0"),
            std::string::npos);
}

}  // namespace
}  // namespace velmor::test
