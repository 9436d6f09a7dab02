// `rename` and `outputs` run as a user runs them, on small inspections with operator screens and
// a layout file: what each prints, its exit code, and every file's bytes afterwards.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "layout_header.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The flow starts at the camera; `found` reads it twice in its test, `result` reads `found`.
constexpr const char* kRenameLine = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "found"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "found"
type = "condition"
next = { true = "result" }
params = { expression = "is_present(cam.image) and cam.picture == 'part.png'" }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "found.status == 'ok'" }

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
)toml";

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in. Otherwise replacing `cam` by `camera` would
  // find the new `cam` again and never end. `from` must not be empty, as an empty text is found at
  // every position.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

constexpr const char* kRenameUsage = "usage: velmor rename <pipeline.toml> <old> <new>";
constexpr const char* kOutputsUsage =
    "usage: velmor outputs <pipeline.toml> <node> [--set <name>... | --all] [--json]";

// A test may make several inspections. `in_inspection` and `write` refer to the one made last, so
// paths into an earlier one have to be stored before the next call.
class RenameOutputs : public ProgramFolderTest {
 protected:
  // Writes the pipeline of a fresh inspection folder and gives the pipeline file.
  fs::path inspection(const std::string& text = kRenameLine) {
    // The counter gives each call a new folder (`i1`, `i2` and so on), so files left by one case
    // cannot influence the next.
    folder_name_ = "i" + std::to_string(++count_);
    return folder_.write_pipeline(text, folder_name_);
  }
  fs::path in_inspection(const std::string& name) const { return root_ / folder_name_ / name; }
  fs::path write(const std::string& name, const std::string& text) {
    return folder_.write(in_inspection(name), text);
  }

  // Counts the inspections made in this test; it is raised before use, so the first folder is
  // `i1`.
  int count_ = 0;
  // Folder of the latest inspection, relative to `root_`; empty until `inspection` has been
  // called.
  std::string folder_name_;
};

TEST_F(RenameOutputs, RenameCountsAndWritesThePipeline) {
  struct Case {
    std::string old_id, new_id, line;
  };
  const std::vector<Case> cases = {
      // The start, and one setting whose expression reads it twice; the start is in no node.
      {"cam", "camera", "renamed cam → camera · 2 references in 1 node\n"},
      // The camera's arrow and the verdict's expression.
      {"found", "gate", "renamed found → gate · 2 references in 2 nodes\n"},
      // Exactly one: a branch of the condition's arrow.
      {"result", "answer", "renamed result → answer · 1 reference in 1 node\n"},
      // Nothing names it.
      {"fix", "fixture", "renamed fix → fixture · 0 references in 0 nodes\n"},
  };
  // Each case starts from an untouched pipeline, because a successful rename rewrites the file and
  // the next old id would meet changed text.
  for (const Case& c : cases) {
    const fs::path pipeline = inspection();
    const ProgramOutput r = run_program({"rename", pipeline.string(), c.old_id, c.new_id});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.err, "");
    // The expected file is made by plain text replacement: first the id in double quotes, then the
    // id before a dot, as in `cam.image`. Comparing whole files also shows that spacing and the
    // order of keys are kept.
    EXPECT_EQ(folder_.read(pipeline),
              replaced(replaced(kRenameLine, "\"" + c.old_id + "\"", "\"" + c.new_id + "\""),
                       c.old_id + ".", c.new_id + "."))
        << c.old_id;
    // There was no layout file, and a rename must not create one.
    EXPECT_FALSE(anything_at(in_inspection("layout.toml")));
  }
}

TEST_F(RenameOutputs, RenameRefusalsWriteNothing) {
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const fs::path pipeline = inspection();
  const std::string p = pipeline.string();
  const std::string view = "[[element]]\nbind = \"cam\"\n";
  // The view and the layout both name `cam`, so a refused rename that still got as far as these
  // files would show in the comparison at the end.
  write("hmi/line.view.toml", view);
  const std::string layout = std::string(kLayoutHeader) + "\"cam\" = [1, 2]\n";
  write("layout.toml", layout);
  // Wrong words give exit 64 and add the usage line after a blank one. A rename that this pipeline
  // does not allow gives exit 3 and the message alone.
  const std::vector<Case> cases = {
      {{"rename", p, "cam"},
       64,
       std::string("rename needs <pipeline> <old> <new>\n\n") + kRenameUsage},
      {{"rename", p, "cam", "camera", "x"},
       64,
       std::string("unexpected argument 'x'\n\n") + kRenameUsage},
      {{"rename", p, "cam", "cam"}, 3, "`cam` is already its own name"},
      {{"rename", p, "cam", "found"},
       3,
       "a node called `found` already exists. Renaming onto it would silently merge two nodes' "
       "references into one, which is the kind of edit that looks right in a diff and is not."},
      {{"rename", p, "nope", "x"},
       3,
       "no node called `nope`. This pipeline has: cam, found, result, fix"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n") << c.args.back();
  }
  // `var` is no node id: refused by the id rules, with exit 3.
  const ProgramOutput var = run_program({"rename", p, "cam", "var"});
  EXPECT_EQ(var.exit_code, 3);
  EXPECT_EQ(var.out, "");
  // Checked once after all the refusals: pipeline, view and layout must still have the bytes they
  // started with.
  EXPECT_EQ(folder_.read(pipeline), kRenameLine);
  EXPECT_EQ(folder_.read(in_inspection("hmi/line.view.toml")), view);
  EXPECT_EQ(folder_.read(in_inspection("layout.toml")), layout);
}

// The screens follow the rule for references; the layout box and arrows move to the new id.
TEST_F(RenameOutputs, RenameFollowsIntoScreensAndLayout) {
  const fs::path pipeline = inspection();
  // Five values here change: three `bind` or `annotation` values, the diagnosis frame and the
  // action target. `camx` only begins like the id, and an `annotation` must be the bare id to
  // count, so `cam.image` stays there but changes in `bind`.
  const std::string a = R"toml(# The line's main screen
title = "Line"

[[element]]
id = "pic"
bind = "cam.image"   # the picture
annotation = "cam.image"

[[element]]
id = "name"
bind = "camx"
annotation = "cam"
diagnosis = { frame = "cam.picture", other = "found" }

[[element]]
id = "button"
bind = "cam"
action = { kind = "variant", target = "cam" }
)toml";
  // The heading comment stays, while the one behind the rewritten `bind` value goes with the old
  // value. The lines that name nothing renamed keep their bytes.
  const std::string a_after = R"toml(# The line's main screen
title = "Line"

[[element]]
id = "pic"
bind = "camera.image"
annotation = "cam.image"

[[element]]
id = "name"
bind = "camx"
annotation = "camera"
diagnosis = { frame = "camera.picture", other = "found" }

[[element]]
id = "button"
bind = "camera"
action = { kind = "variant", target = "camera" }
)toml";
  // Here the diagnosis is a table of its own instead of an inline one, and its key is neither
  // `frame` nor `bind`. The value is found all the same, and is written back in double quotes
  // although it stood in single ones.
  const std::string b =
      "[[element]]\nid = \"v\"\nbind = \"cam.picture\"\n\n[element.diagnosis]\n"
      "seen = 'cam'\n";
  const std::string b_after =
      "[[element]]\nid = \"v\"\nbind = \"camera.picture\"\n\n"
      "[element.diagnosis]\nseen = \"camera\"\n";
  // Left alone: an inline array of elements, a view naming other nodes, one that is not TOML,
  // a file that is no view, and a folder whose name ends like one.
  const std::string inline_array = "element = [{ bind = \"cam\" }]\n";
  const std::string other = "[[element]]\nbind = \"found\"\n";
  const std::string broken = "[[element]\nbind = \"cam\"\n";
  write("hmi/a.view.toml", a);
  write("hmi/b.view.toml", b);
  write("hmi/c.view.toml", inline_array);
  write("hmi/d.view.toml", other);
  write("hmi/e.view.toml", broken);
  // Cutting the last 8 characters takes off `"found"` and the line break, so this file binds `cam`
  // just as a view would. Only its name keeps it out, and the count of views in the answer shows
  // that it was not taken in.
  write("hmi/notes.toml", other.substr(0, other.size() - 8) + "\"cam\"\n");
  fs::create_directories(in_inspection("hmi/f.view.toml"));
  // `cam` is a key twice, once for the box and once for the route, and both must move. `(start)`
  // and the arrow's end at `found` do not belong to the renamed node.
  write("layout.toml", std::string(kLayoutHeader) + "\"(start)\" = [0, 0]\n\"cam\" = [1, 2]\n" +
                           "\n[route]\n\"cam\" = { to = \"found\", via = [[5, 5]] }\n");

  const ProgramOutput r = run_program({"rename", pipeline.string(), "cam", "camera"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The 7 bindings are five in `a` and two in `b`. The pipeline's own references are counted apart
  // from them.
  EXPECT_EQ(r.out, "renamed cam → camera · 2 references in 1 node · 7 bindings in 2 views\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(folder_.read(in_inspection("hmi/a.view.toml")), a_after);
  EXPECT_EQ(folder_.read(in_inspection("hmi/b.view.toml")), b_after);
  EXPECT_EQ(folder_.read(in_inspection("hmi/c.view.toml")), inline_array);
  EXPECT_EQ(folder_.read(in_inspection("hmi/d.view.toml")), other);
  EXPECT_EQ(folder_.read(in_inspection("hmi/e.view.toml")), broken);
  EXPECT_EQ(folder_.read(in_inspection("layout.toml")),
            std::string(kLayoutHeader) + "\"(start)\" = [0, 0]\n\"camera\" = [1, 2]\n" +
                "\n[route]\n\"camera\" = { to = \"found\", via = [[5, 5]] }\n");
}

TEST_F(RenameOutputs, ScreenPartCountsOneBindingAndView) {
  const fs::path pipeline = inspection();
  write("hmi/one.view.toml", "[[element]]\nbind = \"found\"\n");
  write("hmi/two.view.toml", "[[element]]\nbind = \"result\"\n");
  // Only one of the two views names `found`, so the answer must use the singular for both words
  // and leave out the view bound to `result`.
  const ProgramOutput r = run_program({"rename", pipeline.string(), "found", "gate"});
  EXPECT_EQ(r.out, "renamed found → gate · 2 references in 2 nodes · 1 binding in 1 view\n");
}

// Through the working copy: the pipeline's draft is named, so the screens and the layout change
// in their drafts and the saved files stay as they were. A view made only in the draft counts;
// one deleted in the draft is not touched.
TEST_F(RenameOutputs, RenameOfADraftPipelineWritesDrafts) {
  // Called for the folder and the saved pipeline it makes; the path is not needed, because the
  // draft beside it is what gets renamed.
  inspection();
  const fs::path draft = write(".pipeline.draft.toml", kRenameLine);
  const std::string saved_view = "[[element]]\nbind = \"cam\"\n";
  const std::string layout = std::string(kLayoutHeader) + "\"cam\" = [1, 2]\n";
  write("hmi/saved.view.toml", saved_view);
  write("hmi/gone.view.toml", saved_view);
  // An empty marker file is enough to make the view count as deleted in the working copy, although
  // the saved view is still there.
  write("hmi/.gone.view.toml.draft.deleted", "");
  write("hmi/.new.view.draft.toml", "[[element]]\nbind = \"cam.image\"\n");
  write("layout.toml", layout);

  const ProgramOutput r = run_program({"rename", draft.string(), "cam", "camera"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The two views are the saved one and the one that exists only as a draft. With the deleted one
  // included it would say three.
  EXPECT_EQ(r.out, "renamed cam → camera · 2 references in 1 node · 2 bindings in 2 views\n");
  EXPECT_EQ(folder_.read(in_inspection("pipeline.toml")), kRenameLine);
  EXPECT_EQ(folder_.read(in_inspection("hmi/saved.view.toml")), saved_view);
  // The saved view had no draft before, so one is made from its text with the new id in it. The
  // view that already was a draft is changed in place.
  EXPECT_EQ(folder_.read(in_inspection("hmi/.saved.view.draft.toml")),
            "[[element]]\nbind = \"camera\"\n");
  EXPECT_EQ(folder_.read(in_inspection("hmi/.new.view.draft.toml")),
            "[[element]]\nbind = \"camera.image\"\n");
  EXPECT_EQ(folder_.read(in_inspection("hmi/gone.view.toml")), saved_view);
  // Writing a draft for the deleted view would bring it back into the working copy.
  EXPECT_FALSE(anything_at(in_inspection("hmi/.gone.view.draft.toml")));
  EXPECT_EQ(folder_.read(in_inspection("layout.toml")), layout);
  EXPECT_EQ(folder_.read(in_inspection(".layout.draft.toml")),
            std::string(kLayoutHeader) + "\"camera\" = [1, 2]\n");
}

// A failed screen write ends the verb after the pipeline was written.
TEST_F(RenameOutputs, FailedScreenWriteComesAfterThePipeline) {
  const fs::path pipeline = inspection();
  write("hmi/a.view.toml", "[[element]]\nbind = \"cam\"\n");
  // Without write permission the folder can still be listed and its view read, so the rename gets
  // as far as writing the screen and fails there.
  fs::permissions(in_inspection("hmi"), fs::perms::owner_read | fs::perms::owner_exec);
  const ProgramOutput r = run_program({"rename", pipeline.string(), "cam", "camera"});
  // The permissions come back before anything is checked, so a failing check cannot leave behind a
  // folder that is hard to remove.
  fs::permissions(in_inspection("hmi"), fs::perms::owner_all);
  // File permissions do not hold root back, so the write would succeed and the checks below would
  // not apply.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("error: writing " + in_inspection("hmi/a.view.toml").string()),
            std::string::npos)
      << r.err;
  // The pipeline keeps its new id although the command failed: it is written first and is not put
  // back when a screen cannot follow.
  EXPECT_NE(folder_.read(pipeline).find("start = \"camera\""), std::string::npos);
}

TEST_F(RenameOutputs, OutputsListsPorts) {
  const fs::path pipeline = inspection();
  const std::string p = pipeline.string();
  // One line for each output, with name, type and state separated by tabs.
  const ProgramOutput text = run_program({"outputs", p, "cam"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "image\timage\tworked out\npicture\tstring\tworked out\n");
  const std::string json =
      "{\"node\":\"cam\",\"output\":[{\"name\":\"image\",\"produced\":true,\"type\":\"image\"},"
      "{\"name\":\"picture\",\"produced\":true,\"type\":\"string\"}]}\n";
  // `--json` may stand before, between or behind the other words, and giving it twice changes
  // nothing.
  for (const Words& args :
       {Words{"outputs", "--json", p, "cam"}, Words{"outputs", p, "cam", "--json"},
        Words{"outputs", p, "--json", "cam", "--json"}}) {
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, json);
  }
  // With an `outputs` key, the ports it leaves out are off.
  const fs::path chosen = inspection(replaced(kRenameLine, "frame = \"part.png\" }",
                                              "frame = \"part.png\" }\noutputs = [\"picture\"]"));
  const ProgramOutput off = run_program({"outputs", chosen.string(), "cam"});
  EXPECT_EQ(off.out, "image\timage\toff\npicture\tstring\tworked out\n");
  const ProgramOutput missing = run_program({"outputs", p, "nope"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err, "error: no node called `nope` in " + p + "\n");
}

TEST_F(RenameOutputs, OutputsChoosesAndRefuses) {
  const fs::path pipeline = inspection();
  const std::string p = pipeline.string();
  // --set after the names, several names: written in the order typed.
  const ProgramOutput set = run_program({"outputs", p, "cam", "picture", "image", "--set"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "cam\tpicture, image\n");
  const std::string with_outputs =
      replaced(kRenameLine, "frame = \"part.png\" }",
               "frame = \"part.png\" }\noutputs = [\"picture\", \"image\"]");
  EXPECT_EQ(folder_.read(pipeline), with_outputs);
  // --all takes the key away again.
  const ProgramOutput all = run_program({"outputs", p, "cam", "--all", "--json"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, "cam\tall\n");
  // Taking the key away gives back the original file byte for byte, with no empty line left where
  // it stood.
  EXPECT_EQ(folder_.read(pipeline), kRenameLine);

  struct Case {
    Words args;
    std::string message;
  };
  // Names without `--set` get the advice to add it, even when `--all` is there too. `--set`
  // without names asks for names, and only `--set`, names and `--all` together count as a
  // contradiction.
  const std::vector<Case> cases = {
      {{"outputs", p},
       "outputs needs <pipeline> <node>, then --set and the names to work out (or --all)"},
      {{"outputs", "--json", p},
       "outputs needs <pipeline> <node>, then --set and the names to work out (or --all)"},
      {{"outputs", p, "cam", "image", "picture"},
       "outputs only reads unless told to write. To work out just these, write `velmor outputs " +
           p +
           " cam --set image picture`; with no names it lists every output and whether it is on"},
      {{"outputs", p, "cam", "image", "--all"},
       "outputs only reads unless told to write. To work out just these, write `velmor outputs " +
           p + " cam --set image`; with no names it lists every output and whether it is on"},
      {{"outputs", p, "cam", "--set", "--all"},
       "--set needs the names of the outputs to work out; --all switches every one back on"},
      {{"outputs", p, "cam", "--all", "--set", "image"},
       "outputs takes either --all or a list of names, not both"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.message;
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + kOutputsUsage + "\n");
  }
  // Choosing checks no port: the guarded write decides what an unknown name means.
  const ProgramOutput missing = run_program({"outputs", p, "nope", "--all"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err,
            "error: no node called `nope`. This pipeline has: cam, found, result, fix\n");
  // The pipeline was back at its original text before the refusals began, so this shows that none
  // of them wrote to it.
  EXPECT_EQ(folder_.read(pipeline), kRenameLine);
}

}  // namespace
}  // namespace velmor::test
