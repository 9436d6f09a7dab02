// `velmor draft` as the editor runs it: making or finding the pipeline's draft, reporting the
// working copy's changes, saving them over the inspection and throwing them away, checking what
// it prints, its exit code and every file afterwards.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/edit/working_copy.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A fixture source judged by a verdict: loads with the built-in types alone.
constexpr const char* kPipeline = R"toml(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
next = "result"
params = { x = 1.0 }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "fix.fixture.x > 0" }
)toml";

constexpr const char* kUsage =
    "usage: velmor draft <pipeline.toml> [--save | --discard | --status] [--json]\n"
    "       velmor draft <pipeline.toml> --save-as <name> [--at <folder>] [--json]";

// A manifest that loads, with the type id given.
std::string manifest(const std::string& id) {
  return "manifest_version = 1\n[type]\nid = \"" + id +
         "\"\nname = \"T\"\nplugin = \"p\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\n"
         "summary = \"Measures.\"\n";
}

// The refusal of a save over `saved`, which another program changed or deleted after its draft
// was made.
std::string changed_since_refusal(const std::string& saved, const std::string& pipeline) {
  return "error: " + saved +
         " was changed by another program after its draft was made, so saving the draft would "
         "lose that change, and nothing was written. To keep the draft's changes, Save as a copy "
         "(velmor draft " +
         pipeline +
         " --save-as <name> --at <folder>); to keep the file as it is now, Discard the draft "
         "(velmor draft " +
         pipeline + " --discard), which drops the draft's changes.\n";
}

class DraftCommand : public ProgramFolderTest {
 protected:
  // A fresh inspection folder with the pipeline.
  fs::path inspection() {
    const fs::path folder = root_ / ("i" + std::to_string(++count_));
    folder_.write_pipeline(kPipeline, folder);
    return folder;
  }
  std::string read(const fs::path& path) const { return folder_.read(path); }

  int count_ = 0;
};

TEST_F(DraftCommand, MakesTheDraftOnceAndFindsItAfterwards) {
  const fs::path folder = inspection();
  const std::string pipeline = (folder / "pipeline.toml").string();
  const std::string draft = (folder / ".pipeline.draft.toml").string();
  for (int run = 0; run < 2; ++run) {
    const ProgramOutput r = run_program({"draft", pipeline});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, draft + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read(draft), kPipeline);
  }
  // An edit of the draft is not undone by asking for it again.
  folder_.write(draft, std::string(kPipeline) + "# edited\n");
  EXPECT_EQ(run_program({"draft", pipeline}).exit_code, 0);
  EXPECT_EQ(read(draft), std::string(kPipeline) + "# edited\n");
}

// The path a script or a person takes up next is in the system's form (`\` on Windows), without
// the `./` step it was typed with.
TEST_F(DraftCommand, PrintsTheDraftInTheSystemsForm) {
  const fs::path folder = inspection();
  const ProgramOutput r = run_program({"draft", folder.generic_string() + "/./pipeline.toml"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, (folder / ".pipeline.draft.toml").make_preferred().string() + "\n");
}

TEST_F(DraftCommand, StatusReportsWithoutMakingAnything) {
  const fs::path folder = inspection();
  const std::string pipeline = (folder / "pipeline.toml").string();
  folder_.write(folder / "layout.toml", "[position]\n");
  folder_.write(folder / ".layout.draft.toml", "[position]\ncam = [1, 2]\n");
  folder_.write(folder / "hmi/.main.view.draft.toml", "title = 'x'\n");

  ProgramOutput r = run_program({"draft", pipeline, "--status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, pipeline + "\n");
  EXPECT_EQ(r.err, "new\thmi/main.view.toml\nchanged\tlayout.toml\n");
  EXPECT_FALSE(anything_at(folder / ".pipeline.draft.toml"));

  r = run_program({"draft", "--json", pipeline, "--status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\"changed\":true,\"draft\":" +
                       json_quoted((folder / ".pipeline.draft.toml").string()) +
                       ",\"editing\":" + json_quoted(pipeline) +
                       ",\"files\":[{\"change\":\"new\",\"file\":\"hmi/main.view.toml\"},{"
                       "\"change\":\"changed\",\"file\":\"layout.toml\"}],\"pipeline\":" +
                       json_quoted(pipeline) + ",\"pipeline_changed\":false}\n");

  // A draft that differs from the pipeline, in any mode with --json.
  folder_.write(folder / ".pipeline.draft.toml", "# other\n");
  fs::remove(folder / ".layout.draft.toml");
  fs::remove(folder / "hmi/.main.view.draft.toml");
  r = run_program({"draft", pipeline, "--json"});
  EXPECT_NE(r.out.find("\"changed\":true,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"files\":[],"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pipeline_changed\":true}"), std::string::npos) << r.out;
}

TEST_F(DraftCommand, SaveWritesThePipelineThenTheWorkingCopy) {
  const fs::path folder = inspection();
  const std::string pipeline = (folder / "pipeline.toml").string();
  const std::string changed = std::string(kPipeline) + "# saved from the draft\n";
  folder_.write(folder / ".pipeline.draft.toml", changed);
  folder_.write(folder / "hmi/main.view.toml", "view_version = 1\n[view]\ntitle = 'old'\n");
  folder_.write(folder / "hmi/.main.view.draft.toml", "view_version = 1\n[view]\ntitle = 'new'\n");
  folder_.write(folder / "hmi/logo.png", "png");
  folder_.write(folder / "hmi/.logo.png.draft.deleted", "");
  folder_.write(folder / "nodes/gauge/.node.draft.toml", manifest("acme/gauge"));

  const ProgramOutput r = run_program({"draft", pipeline, "--save", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "{\"changed\":false,\"draft\":" + json_quoted((folder / ".pipeline.draft.toml").string()) +
          ",\"editing\":" + json_quoted((folder / ".pipeline.draft.toml").string()) +
          ",\"files\":[],\"pipeline\":" + json_quoted(pipeline) + ",\"pipeline_changed\":false}\n");
  EXPECT_EQ(read(pipeline), changed);
  EXPECT_EQ(read(folder / ".pipeline.draft.toml"), changed);
  EXPECT_EQ(read(folder / "hmi/main.view.toml"), "view_version = 1\n[view]\ntitle = 'new'\n");
  EXPECT_FALSE(anything_at(folder / "hmi/logo.png"));
  EXPECT_EQ(read(folder / "nodes/gauge/node.toml"), manifest("acme/gauge"));
  for (const char* left :
       {"hmi/.main.view.draft.toml", "hmi/.logo.png.draft.deleted", "nodes/gauge/.node.draft.toml"})
    EXPECT_FALSE(anything_at(folder / left)) << left;
}

// A draft remembers what the pipeline file held when it was taken: a save over a file another
// program changed since refuses and writes nothing, naming the two ways to keep one version; once
// the draft is taken again (Discard), or over a file nobody else changed, a save goes as before.
TEST_F(DraftCommand, SaveRefusesAFileChangedSinceTheDraftWasTaken) {
  const fs::path folder = inspection();
  const std::string pipeline = (folder / "pipeline.toml").string();
  const fs::path draft = folder / ".pipeline.draft.toml";
  ASSERT_EQ(run_program({"draft", pipeline}).exit_code, 0);
  const ProgramOutput noted = run_program({"comments", pipeline, "result", "--set", "cli note"});
  ASSERT_EQ(noted.exit_code, 0) << noted.err;
  const std::string with_note = read(pipeline);
  ASSERT_NE(with_note.find("# cli note"), std::string::npos) << with_note;

  for (const std::string& drafted : {std::string(kPipeline), std::string(kPipeline) + "# mine\n"}) {
    folder_.write(draft, drafted);
    const ProgramOutput refused = run_program({"draft", pipeline, "--save"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, changed_since_refusal(pipeline, pipeline));
    EXPECT_EQ(read(pipeline), with_note);
    EXPECT_EQ(read(draft), drafted);
  }

  ASSERT_EQ(run_program({"draft", pipeline, "--discard"}).exit_code, 0);
  EXPECT_EQ(read(draft), with_note);
  folder_.write(draft, with_note + "# mine\n");
  const ProgramOutput saved = run_program({"draft", pipeline, "--save"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(read(pipeline), with_note + "# mine\n");
  // Saved, the draft starts from the new file: the next save goes too.
  folder_.write(draft, with_note + "# mine again\n");
  EXPECT_EQ(run_program({"draft", pipeline, "--save"}).exit_code, 0);
  EXPECT_EQ(read(pipeline), with_note + "# mine again\n");
}

// Every file of the working copy remembers what its saved file held when its draft or deletion
// marker was made by an edit through the draft: a save over one another program changed since
// refuses, naming that file, and writes nothing, the pipeline file neither; over files nobody else
// changed, the save writes them all.
TEST_F(DraftCommand, SaveRefusesAWorkingCopyFileChangedSinceItsDraftWasMade) {
  struct Case {
    std::string file;      // the saved file, relative to the inspection
    Words before;          // makes the saved file ({P}: the pipeline), or nothing
    Words edit;            // the edit through the draft ({D}: the draft, run in the inspection)
    std::string input;     // the edit's standard input
    bool deletes = false;  // the edit deletes the file in the working copy
  };
  const std::string node = manifest("acme/gauge");
  const std::vector<Case> cases = {
      {"hmi/main.view.toml",
       {"hmi", "new", "{P}", "main"},
       {"hmi", "add", "{D}", "main", "img", "image"},
       ""},
      {"hmi/main.view.toml",
       {"hmi", "new", "{P}", "main"},
       {"hmi", "delete", "{D}", "main"},
       "",
       true},
      // A file new in the draft: another program may make it meanwhile.
      {"hmi/sup.view.toml", {}, {"hmi", "new", "{D}", "sup"}, ""},
      {"layout.toml",
       {"layout", "{P}", "--set", "fix=0,0"},
       {"layout", "{D}", "--set", "fix=1,1"},
       ""},
      {"layout.toml",
       {"layout", "{P}", "--set", "fix=0,0"},
       {"layout", "{D}", "--clear"},
       "",
       true},
      {"nodes/gauge/node.toml",
       {},
       {"node", "source", "nodes/gauge", "node.toml", "--write", "--draft"},
       node + "# drafted\n"},
  };
  const auto filled = [](Words words, const fs::path& pipeline) {
    for (std::string& word : words) {
      if (word == "{P}") word = pipeline.string();
      if (word == "{D}") word = ".pipeline.draft.toml";
    }
    return words;
  };
  for (const Case& c : cases) {
    for (const bool changed_since : {true, false}) {
      const std::string label = c.edit[0] + " " + c.edit[1] + (changed_since ? ", changed" : "");
      const fs::path folder = inspection();
      const fs::path pipeline = folder / "pipeline.toml";
      const fs::path saved = folder / fs::path(c.file).make_preferred();
      if (c.file.starts_with("nodes/")) folder_.write(saved, node);
      if (!c.before.empty()) {
        const ProgramOutput made = run_program(filled(c.before, pipeline));
        ASSERT_EQ(made.exit_code, 0) << label << ": " << made.err;
      }
      ASSERT_EQ(run_program({"draft", pipeline.string()}).exit_code, 0);
      folder_.write(folder / ".pipeline.draft.toml", std::string(kPipeline) + "# mine\n");
      const ProgramOutput edited = run_program_feeding(filled(c.edit, pipeline), c.input,
                                                       VELMOR_BIN_DIR "/velmor", folder.string());
      ASSERT_EQ(edited.exit_code, 0) << label << ": " << edited.err;
      const fs::path draft = c.deletes ? cli::deletion_marker_of(saved) : cli::draft_path_of(saved);
      ASSERT_TRUE(anything_at(draft)) << label;
      const std::string drafted = read(draft);

      if (changed_since) {
        const std::string theirs =
            "# another program's change\n" + (anything_at(saved) ? read(saved) : std::string());
        folder_.write(saved, theirs);
        const ProgramOutput refused = run_program({"draft", pipeline.string(), "--save"});
        EXPECT_EQ(refused.exit_code, 3) << label;
        EXPECT_EQ(refused.out, "") << label;
        EXPECT_EQ(refused.err, changed_since_refusal(saved.string(), pipeline.string())) << label;
        EXPECT_EQ(read(pipeline), kPipeline) << label;
        EXPECT_EQ(read(saved), theirs) << label;
        EXPECT_EQ(read(draft), drafted) << label;
      } else {
        const ProgramOutput r = run_program({"draft", pipeline.string(), "--save"});
        EXPECT_EQ(r.exit_code, 0) << label << ": " << r.err;
        EXPECT_EQ(read(pipeline), std::string(kPipeline) + "# mine\n") << label;
        if (c.deletes) {
          EXPECT_FALSE(anything_at(saved)) << label;
        } else {
          EXPECT_EQ(read(saved), drafted) << label;
        }
        EXPECT_FALSE(anything_at(draft)) << label;
      }
    }
  }
}

// A file another program deleted after its draft was made is a change too: the save refuses in
// the same words, naming that file, and brings nothing back nor writes anything else.
TEST_F(DraftCommand, SaveRefusesAFileDeletedSinceItsDraftWasMade) {
  const struct {
    std::string label;
    std::string file;  // the saved file deleted, relative to the inspection
    Words deletes;     // the command that deletes it ({F}: the inspection); none: removed by hand
  } cases[] = {
      {"hmi delete", "hmi/main.view.toml", {"hmi", "delete", "{F}", "main"}},
      {"rm of the view", "hmi/main.view.toml", {}},
      {"rm of pipeline.toml", "pipeline.toml", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = inspection();
    const fs::path pipeline = folder / "pipeline.toml";
    const fs::path view = folder / "hmi" / "main.view.toml";
    ASSERT_EQ(run_program({"hmi", "new", pipeline.string(), "main"}).exit_code, 0);
    ASSERT_EQ(run_program({"draft", pipeline.string()}).exit_code, 0);
    const fs::path draft = folder / ".pipeline.draft.toml";
    folder_.write(draft, std::string(kPipeline) + "# mine\n");
    const ProgramOutput edited =
        run_program_feeding({"hmi", "add", ".pipeline.draft.toml", "main", "img", "image"},
                            std::nullopt, VELMOR_BIN_DIR "/velmor", folder.string());
    ASSERT_EQ(edited.exit_code, 0) << edited.err;
    const std::string view_drafted = read(cli::draft_path_of(view));
    const std::string saved_view = read(view);

    const fs::path deleted = folder / fs::path(c.file).make_preferred();
    if (c.deletes.empty()) {
      fs::remove(deleted);
    } else {
      Words words = c.deletes;
      for (std::string& word : words) {
        if (word == "{F}") word = folder.string();
      }
      const ProgramOutput r = run_program(words);
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    ASSERT_FALSE(anything_at(deleted));

    const ProgramOutput refused = run_program({"draft", pipeline.string(), "--save"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, changed_since_refusal(deleted.string(), pipeline.string()));
    EXPECT_FALSE(anything_at(deleted));
    if (deleted != pipeline) {
      EXPECT_EQ(read(pipeline), kPipeline);
    }
    if (deleted != view) {
      EXPECT_EQ(read(view), saved_view);
    }
    EXPECT_EQ(read(draft), std::string(kPipeline) + "# mine\n");
    EXPECT_EQ(read(cli::draft_path_of(view)), view_drafted);
  }
}

TEST_F(DraftCommand, SavesThatWouldLeaveUnreadableFilesWriteNothing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> drafts;  // relative path, text
    std::string err;                                          // {F} stands for the folder
    int exit = 3;
  };
  const std::string bad_view_start =
      "hmi/x.view.toml: reading hmi/x.view.toml: not a TOML document: TOML parse error at line 1, "
      "column 9";
  const std::vector<Case> cases = {
      // Drafts of other files alone are not saved.
      {{{"hmi/.x.view.draft.toml", "title = 'x'\n"}},
       "error: there is no draft of {F}/pipeline.toml to save. Nothing was changed.\n"},
      {{{".pipeline.draft.toml", kPipeline}, {"hmi/.x.view.draft.toml", "title = = 1\n"}},
       "error: saving would leave a file nothing can read, so nothing was written:\n  " +
           bad_view_start},
      // A screen is held to the view reader, not to TOML alone.
      {{{".pipeline.draft.toml", kPipeline}, {"hmi/.x.view.draft.toml", "view_version = 2\n"}},
       "error: saving would leave a file nothing can read, so nothing was written:\n  "
       "hmi/x.view.toml: reading hmi/x.view.toml: `view_version` is 2, and this engine reads "
       "version 1\n"},
      // A Gym project's settings are held to the project reader.
      {{{".pipeline.draft.toml", kPipeline}, {"gym/p/.gym.draft.toml", "task = \"sort\"\n"}},
       "error: saving would leave a file nothing can read, so nothing was written:\n  "
       "gym/p/gym.toml: in {F}/gym/p/gym.toml: `sort` is not a task. A Gym project makes one of: "
       "classify (one class for the whole region), segment (a class for every pixel), detect (a "
       "box round every object), anomaly (how unlike the good parts, learned from good parts "
       "only).\n"},
      {{{".pipeline.draft.toml", kPipeline},
        {"hmi/.x.view.draft.toml", "title = = 1\n"},
        {"nodes/n/.node.draft.toml", manifest("Acme/x")},
        {"gym/p/.gym.draft.toml", "\xff\n"}},
       "error: saving would leave files nothing can read, so nothing was written:\n  " +
           bad_view_start},
      {{{".pipeline.draft.toml", "format_version = 2\n[[node]]\nid = \"a\"\n"}},
       "error: saving the draft would leave a pipeline this engine cannot load, so nothing was "
       "written: ",
       4},
  };
  for (const Case& c : cases) {
    const fs::path folder = inspection();
    for (const auto& [path, text] : c.drafts) folder_.write(folder / path, text);
    const ProgramOutput r = run_program({"draft", (folder / "pipeline.toml").string(), "--save"});
    std::string err = c.err;
    // {F} and the path after it name a file in the inspection, in the system's own form.
    if (const std::size_t at = err.find("{F}/"); at != std::string::npos) {
      const std::size_t end = err.find_first_of(" :", at);
      err.replace(at, end - at,
                  (folder / err.substr(at + 4, end - at - 4)).make_preferred().string());
    }
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_EQ(read(folder / "pipeline.toml"), kPipeline);
    for (const auto& [path, text] : c.drafts) EXPECT_EQ(read(folder / path), text) << path;
    EXPECT_FALSE(anything_at(folder / "hmi/x.view.toml"));
    EXPECT_FALSE(anything_at(folder / "nodes/n/node.toml"));
  }

  // Each bad draft has its own line, indented by two spaces.
  const fs::path folder = root_ / ("i" + std::to_string(count_ - 1));
  const ProgramOutput r = run_program({"draft", (folder / "pipeline.toml").string(), "--save"});
  EXPECT_NE(r.err.find("\n  gym/p/gym.toml: it is not text: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n  nodes/n/node.toml: a node of your own is named `<publisher>/<name>`"),
            std::string::npos)
      << r.err;
}

TEST_F(DraftCommand, DiscardPutsTheSavedStateBack) {
  const fs::path folder = inspection();
  const std::string pipeline = (folder / "pipeline.toml").string();
  folder_.write(folder / ".pipeline.draft.toml", "# edited\n");
  folder_.write(folder / "hmi/main.view.toml", "title = 'old'\n");
  folder_.write(folder / "hmi/.main.view.draft.toml", "title = 'new'\n");
  folder_.write(folder / "hmi/.logo.png.draft.deleted", "");
  folder_.write(folder / "nodes/gauge/.node.draft.toml", "x");
  folder_.write(folder / ".layout.draft.toml", "[position]\n");
  folder_.write(folder / ".velmor/.pipeline.draft.last-run.toml", "x");
  folder_.write(folder / ".velmor/pipeline.last-run.toml", "kept");

  const ProgramOutput r = run_program({"draft", pipeline, "--discard"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, (folder / ".pipeline.draft.toml").string() + "\n");
  EXPECT_EQ(read(folder / ".pipeline.draft.toml"), kPipeline);
  EXPECT_EQ(read(folder / "hmi/main.view.toml"), "title = 'old'\n");
  for (const char* gone :
       {"hmi/.main.view.draft.toml", "hmi/.logo.png.draft.deleted", "nodes/gauge/.node.draft.toml",
        ".layout.draft.toml", ".velmor/.pipeline.draft.last-run.toml"})
    EXPECT_FALSE(anything_at(folder / gone)) << gone;
  EXPECT_EQ(read(folder / ".velmor/pipeline.last-run.toml"), "kept");

  const fs::path bare = inspection();
  const ProgramOutput none = run_program({"draft", (bare / "pipeline.toml").string(), "--discard"});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_EQ(none.err, "error: there is no draft of " + (bare / "pipeline.toml").string() +
                          " to discard. Nothing was changed.\n");
}

TEST_F(DraftCommand, CommandLinesItRefuses) {
  const fs::path folder = inspection();
  folder_.write(folder / ".pipeline.draft.toml", kPipeline);
  const std::string pipeline = (folder / "pipeline.toml").string();
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"P", "--save", "--discard"},
       64,
       "error: `--save` and `--discard` ask for different things. Pick one.\n\n" +
           std::string(kUsage) + "\n"},
      {{"P", "--status", "--save-as", "copy"},
       64,
       "error: `--status` and `--save-as` ask for different things. Pick one.\n\n" +
           std::string(kUsage) + "\n"},
      {{"P", "--save-as"},
       64,
       "error: --save-as needs a name: the new inspection's folder\n\n" + std::string(kUsage) +
           "\n"},
      {{"P", "--at"},
       64,
       "error: --at needs a folder: where the new inspection's folder is made\n\n" +
           std::string(kUsage) + "\n"},
      {{"P", "--force"}, 64, "error: unknown option '--force'\n\n" + std::string(kUsage) + "\n"},
      {{"P", "--at", "x", "--status"},
       3,
       "error: `--at` goes with `--save-as`: it says where the copy is made.\n"},
      {{(folder / ".pipeline.draft.toml").string()},
       3,
       "error: " + (folder / ".pipeline.draft.toml").string() +
           " is already a draft. Name the inspection it is a draft of.\n"},
  };
  for (const Case& c : cases) {
    Words args = c.args;
    for (std::string& word : args) {
      if (word == "P") word = pipeline;
    }
    args.insert(args.begin(), "draft");
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(read(folder / ".pipeline.draft.toml"), kPipeline);
}

}  // namespace
}  // namespace velmor::test
