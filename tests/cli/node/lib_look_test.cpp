// `velmor node lib ls`, `info` and `search`, run as the program: what a node is built with, what
// a library would bring, and libraries found by name, none of them changing a node.
#include <gtest/gtest.h>

#include "cli/node/lib_fixture.hpp"

namespace velmor::cli::libs {
namespace {

using node_builder::fixture::write_text;

class LibLook : public ::testing::Test, public LibBench {
 protected:
  LibLook() {
    add_crate(CrateSpec("fastfft").at("6.2.0"));
    add_crate(CrateSpec("fastfft").at("6.4.1"));
    add_crate(CrateSpec("fastfft_extra").needs("fastfft = \"6\"").with_build_script());
    add_crate(CrateSpec("copyleft").licensed("GPL-3.0-only"));
  }
  // A PATH where no cargo is, so a command that starts it fails.
  void hide_cargo() {
    fs::create_directories(root() / "empty-bin");
    env().set("PATH", (root() / "empty-bin").string());
  }
  // A stand-in cargo that records its arguments and answers as `script` says.
  void stand_in_cargo(const std::string& script) {
    const fs::path program = root() / "fake-bin/cargo";
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (root() / "args").string() +
                            "\"\n" + script);
    fs::permissions(program, fs::perms::owner_all);
    env().set("PATH", (root() / "fake-bin").string() + ":/usr/bin:/bin");
    env().unset("VELMOR_LIBRARY_SOURCE");
  }
};

TEST_F(LibLook, AFreshNodeUsesNoLibraries) {
  EXPECT_EQ(lib({"ls", node_word()}).out, "nodes/ripple uses no libraries\n");
  const test::ProgramOutput r = lib({"ls", node_word(), "--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\"bytes\":0,\"libraries\":[],\"node\":\"nodes/ripple\",\"not_added\":[],"
            "\"problem\":null,\"source_folder\":\"" +
                workshop().source().string() + "\",\"unsaved\":[]}\n");
}

TEST_F(LibLook, ListsEachLibraryWithWhoNamedItAndItsBuildCode) {
  workshop().make_node("ripple", {"fastfft_extra = \"=1.0.0\""});
  ASSERT_TRUE(workshop().vendor_node(node()).ok());
  const test::ProgramOutput r = lib({"ls", node_word()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "fastfft\t6.4.1\tMIT\tbrought in by another\n"
            "fastfft_extra\t1.0.0\tMIT\tnamed by the node\truns code during a build\n");

  // A line typed by hand is not added, and cargo is not asked.
  write_text(node() / "Cargo.toml", test::read_whole_file((node() / "Cargo.toml").string()) +
                                        "\n[dependencies.gizmo]\nversion = \"1\"\n");
  hide_cargo();
  const test::ProgramOutput typed = lib({"ls", node_word()});
  EXPECT_EQ(typed.exit_code, 0) << typed.err;
  EXPECT_EQ(typed.out,
            "nodes/ripple names gizmo in its Cargo.toml, which was not added with `velmor node lib "
            "add` or whose adding did not finish, so the node will not build. Add it, or take it "
            "out with `velmor node lib rm nodes/ripple <library>`\n");
}

TEST_F(LibLook, AVendorFolderEditedByHandIsTheProblem) {
  workshop().make_node("ripple", {"fastfft_extra = \"=1.0.0\""});
  ASSERT_TRUE(workshop().vendor_node(node()).ok());
  fs::remove_all(node() / "vendor/fastfft-6.4.1");
  const std::string problem = "nodes/ripple's libraries do not match what was added: ";
  const test::ProgramOutput json = lib({"ls", node_word(), "--json"});
  EXPECT_EQ(json.exit_code, 3);
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  ASSERT_TRUE(answer["problem"].is_string());
  const std::string text = answer["problem"];
  EXPECT_TRUE(text.starts_with(problem)) << text;
  EXPECT_TRUE(
      text.ends_with("\nA library is added, changed or removed with `velmor node lib`, not "
                     "by editing Cargo.toml, Cargo.lock or vendor/."));
  EXPECT_EQ(answer["libraries"], nlohmann::json::array());

  const test::ProgramOutput plain = lib({"ls", node_word()});
  EXPECT_EQ(plain.exit_code, 3);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "error: " + text + "\n");
}

TEST_F(LibLook, SearchInTheSourceFolderLowerCasesTheWordsAndNeverStartsCargo) {
  hide_cargo();
  const test::ProgramOutput both = lib({"search", "FastFFT"});
  EXPECT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.out,
            "fastfft\t6.2.0\t\nfastfft\t6.4.1\t\nfastfft_extra\t1.0.0\t\n"
            "`velmor node lib info <library>` says what one brings and whether it may be added\n");
  EXPECT_EQ(lib({"search", "extra", "--json"}).out,
            "{\"found\":[{\"about\":\"\",\"name\":\"fastfft_extra\",\"version\":\"1.0.0\"}]}\n");
  EXPECT_EQ(lib({"search", "wavelet", "gabor"}).out, "nothing found for: wavelet gabor\n");
  EXPECT_EQ(lib({"search", "wavelet", "--json"}).out, "{\"found\":[]}\n");
}

TEST_F(LibLook, SearchOfTheRegistryReadsCargosLinesAndNeverTakesAWordForAnOption) {
  stand_in_cargo(
      "echo 'fastfft = \"6.2.0\"    # Fast Fourier transforms'\n"
      "echo 'fft-lite = \"0.1.0\"'\n"
      "echo '... and 41 crates more (use --limit N to see more)'\n");
  const test::ProgramOutput r = lib({"search", "fft", "--index=evil"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "fastfft\t6.2.0\tFast Fourier transforms\nfft-lite\t0.1.0\t\n"
            "`velmor node lib info <library>` says what one brings and whether it may be added\n");
  EXPECT_EQ(test::read_whole_file((root() / "args").string()),
            "search\n--limit\n10\n--\nfft\n--index=evil\n");

  stand_in_cargo(
      "echo '    Updating crates.io index' >&2\necho 'error: no route to host' >&2\n"
      "exit 101\n");
  const test::ProgramOutput failed = lib({"search", "fft"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.err,
            "error: crates.io could not be searched. If this computer has no route to the "
            "internet, that is why.\nWhat cargo said:\nerror: no route to host\n");
}

TEST_F(LibLook, InfoResolvesTheLibraryAloneAndSaysWhetherItMayBeAdded) {
  const test::ProgramOutput plain = lib({"info", "fastfft@6.2"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "fastfft 6.4.1\tMIT\n"
            "may be added, if it builds for a node: `velmor node lib add <node folder> "
            "fastfft@6.4.1`\n");

  const test::ProgramOutput extra = lib({"info", "fastfft_extra"});
  EXPECT_EQ(extra.exit_code, 0) << extra.err;
  EXPECT_EQ(extra.out,
            "fastfft_extra 1.0.0\tMIT\nbrings with it: fastfft 6.4.1\n"
            "runs code on this computer during a build, so adding it needs --allow-build-code: "
            "fastfft_extra 1.0.0\n"
            "may be added, if it builds for a node: `velmor node lib add <node folder> "
            "fastfft_extra@1.0.0`\n");

  const test::ProgramOutput gpl = lib({"info", "copyleft", "--json"});
  EXPECT_EQ(gpl.exit_code, 3);
  const nlohmann::json answer = nlohmann::json::parse(gpl.out);
  EXPECT_EQ(answer["version"], "1.0.0");
  EXPECT_EQ(answer["licence"], "GPL-3.0-only");
  EXPECT_EQ(answer["build_code_said"], nullptr);
  ASSERT_FALSE(answer["refused"].empty());
  EXPECT_EQ(answer["warning"], kWarning);

  const test::ProgramOutput missing = lib({"info", "nosuchthing"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_TRUE(missing.err.starts_with("nosuchthing could not be looked up:\n")) << missing.err;

  const test::ProgramOutput option = lib({"info", "fastfft", "--allow-build-code"});
  EXPECT_EQ(option.exit_code, 64);
  EXPECT_TRUE(option.err.starts_with("error: unexpected argument '--allow-build-code'\n"));
}

TEST_F(LibLook, TheSubcommandIsChosenByItsWordAndItsNumberOfWords) {
  for (const Words& words : std::vector<Words>{{},
                                               {"ls"},
                                               {"rm", node_word()},
                                               {"rm", node_word(), "a", "b"},
                                               {"ls", node_word(), "extra"},
                                               {"Add", "x", "y"},
                                               {"search"}}) {
    const test::ProgramOutput r = lib(words);
    EXPECT_EQ(r.exit_code, 64) << r.err;
    std::string typed = "lib";
    for (const std::string& word : words) typed += " " + word;
    EXPECT_TRUE(r.err.starts_with("error: `velmor node " + typed + "` is not one of the forms"))
        << r.err;
  }
  // `--json` counts wherever it stands, and never as a word.
  EXPECT_EQ(test::run_program_in(root().string(), {"node", "--json", "lib", "ls", node_word()})
                .out.substr(0, 10),
            "{\"bytes\":0");
}

}  // namespace
}  // namespace velmor::cli::libs
