// Example stores: opening one and its refusals, the id rule, catalogue readers, shipped lists,
// `examples publish` writing a store, and `examples` listing and `examples get` installing from
// it, through the program as users run it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "cli/examples/example_store.hpp"
#include "cli/examples/examples_publish.hpp"
#include "run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::ScopedEnv;
using test::TempFolder;

// Folds the three outcomes into one string: the error's text, or a marker in parentheses for an
// opened store and for no store, which is a success holding nothing.
std::string refusal_of(const Result<std::optional<ExampleStore>>& opening) {
  if (!opening.ok()) return opening.error().text();
  return opening->has_value() ? "(opened)" : "(no store)";
}

TEST(ExampleStore, OpensOrSaysWhy) {
  TempFolder root("store-open");
  ScopedEnv env;
  // Writes a catalogue, points the variable at its folder and returns what opening says. The
  // blanks around the path are deliberate: they must be trimmed for the folder to be found.
  const auto catalogue = [&](const char* text) {
    root.write("s/catalogue.json", text);
    env.set(kExamplesSourceVariable, "  " + (root / "s").string() + " ");
    return refusal_of(open_example_store());
  };
  // A variable of blanks only means that no store is set, which is not an error.
  env.set(kExamplesSourceVariable, "   ");
  EXPECT_EQ(refusal_of(open_example_store()), "(no store)");
  env.set(kExamplesSourceVariable, "https://x.example/store");
  EXPECT_NE(refusal_of(open_example_store()).find("is a URL (https://x.example/store)"),
            std::string::npos);
  // A local path, but `://` anywhere in the value is enough to have it refused as a URL.
  env.set(kExamplesSourceVariable, (root / "a://b").string());
  EXPECT_NE(refusal_of(open_example_store()).find("is a URL"), std::string::npos);
  env.set(kExamplesSourceVariable, (root / "missing").string());
  EXPECT_NE(refusal_of(open_example_store()).find("which is not a folder here"), std::string::npos);
  // The folder now exists without a catalogue, so the refusal moves on from the folder to the
  // file.
  fs::create_directories(root / "s");
  env.set(kExamplesSourceVariable, (root / "s").string());
  EXPECT_NE(refusal_of(open_example_store()).find("has no readable catalogue.json ("),
            std::string::npos);
  EXPECT_NE(catalogue("{").find("catalogue.json is not JSON: "), std::string::npos);
  const std::string path = (root / "s/catalogue.json").string();
  EXPECT_EQ(catalogue(R"({"format": 2})"),
            path +
                " is store format 2, and this engine reads format 1. A newer engine reads it; "
                "nothing in it was used.");
  // Only a whole, non-negative number counts as a format. `1.0` is not taken for 1, and a
  // catalogue that is not an object has no format at all.
  for (const char* text : {R"({"format": 1.0})", R"({"format": -1})", "{}", "[1]"}) {
    EXPECT_NE(catalogue(text).find("is store format (none)"), std::string::npos) << text;
  }
  // Opened directly because the helper returns only text. The variable still holds the padded path
  // from the last helper call, so the comparison of `source` also shows that the trimmed path is
  // kept.
  root.write("s/catalogue.json", R"({"format": 1})");
  const Result<std::optional<ExampleStore>> opened = open_example_store();
  ASSERT_TRUE(opened.ok() && opened->has_value()) << refusal_of(opened);
  EXPECT_EQ((*opened)->source, (root / "s").string());
  // A catalogue without an `example` list is valid and reads as an empty store.
  EXPECT_TRUE(catalogue_ids((*opened)->catalogue).empty());
}

TEST(ExampleStore, IdRuleAndCatalogueReaders) {
  // Both ends of the length rule are covered: one character and 64 pass, none and 65 are refused
  // below. A digit may come first, but `_` and `-` may not, though both are allowed later in an
  // id.
  for (const std::string& id :
       {std::string("a"), std::string("0"), std::string("screw_counting"), std::string(64, 'x')}) {
    EXPECT_EQ(check_example_id(id), std::nullopt) << id;
  }
  for (const std::string& id :
       {std::string(""), std::string(65, 'x'), std::string("_x"), std::string("-x"),
        std::string("Ab"), std::string("a.b"), std::string("a b"), std::string("\xC3\xA9")}) {
    EXPECT_TRUE(check_example_id(id)) << id;
  }
  EXPECT_EQ(*check_example_id("Bad"),
            "`Bad` is not an example id: one lower-case folder name, of letters, digits, `_` and "
            "`-`, such as `screw_counting`");
  // Holds a repeated id, an id that is a number, and fields of the wrong type, since a catalogue
  // comes from outside and the readers must cope with it.
  const nlohmann::json catalogue = nlohmann::json::parse(R"({"format":1,"example":[
    {"id":"a","bytes":-3,"nodes":1.0,"tools":["x",3,"y"],"title":"first"},
    {"id":7},{"id":"a","title":"second"},{"id":"b","bytes":12}]})");
  // The numeric id is dropped but the repeated one is kept; looking up `a` then gives the first of
  // the two.
  EXPECT_EQ(catalogue_ids(catalogue), (std::vector<std::string>{"a", "a", "b"}));
  const nlohmann::json& a = *catalogue_entry(catalogue, "a");
  EXPECT_EQ(entry_text(a, "title"), "first");
  // A count that is negative or written as `1.0` reads as 0 and is not an error. In the same way
  // the 3 among the tools is skipped and its neighbours are kept.
  EXPECT_EQ(entry_count(a, "bytes"), 0u);
  EXPECT_EQ(entry_count(a, "nodes"), 0u);
  EXPECT_EQ(entry_texts(a, "tools"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(entry_count(*catalogue_entry(catalogue, "b"), "bytes"), 12u);

  TempFolder root("store-thumb");
  root.write("t.jpg", "jpeg bytes");
  // The same bytes as `t.jpg`, so the digest fits and only the leading dot can be the reason for
  // refusing it.
  root.write(".t.jpg", "jpeg bytes");
  const std::string digest = *sha256_digest("jpeg bytes");
  // Both fields are passed as JSON so that a case can leave the digest null.
  const auto thumb = [&](nlohmann::json name, nlohmann::json sha) {
    return read_store_thumbnail(root.path(), {{"thumbnail", name}, {"thumbnail_sha256", sha}});
  };
  EXPECT_TRUE(thumb("t.jpg", digest));
  for (const char* name : {".t.jpg", "../t.jpg", "sub/t.jpg", "sub\\t.jpg"}) {
    EXPECT_FALSE(thumb(name, digest)) << name;
  }
  // A thumbnail is given out only when its digest is present and matches; null is not taken as
  // permission to skip the check.
  EXPECT_FALSE(thumb("t.jpg", nullptr));
  EXPECT_FALSE(thumb("t.jpg", "sha256:00"));
}

TEST(ExampleStore, ShippedList) {
  TempFolder root("store-shipped");
  for (const char* name : {"a", "b/c", "up"}) {
    root.write(std::string("ex/") + name + "/pipeline.toml", "format_version = 1\n");
  }
  // Valid TOML without `format_version`, so it must not count as a pipeline despite its file name.
  root.write("ex/notes/pipeline.toml", "title = 'not a pipeline'\n");
  // Starts with two byte order marks, and both must be passed over before the TOML is read. Eight
  // entries leave two examples: other spellings of `a` and `b/c` add no second entry, `../ex/up`
  // is refused although it leads to a real example, and the rest name no pipeline or are not text.
  root.write("ex/shipped.toml",
             "\xEF\xBB\xBF\xEF\xBB\xBF"
             "examples = [\"a\", \"b\\\\c\", \"b//c\", \"a/\", \"../ex/up\", "
             "\"notes\", \"gone\", 5]\n");
  ScopedEnv env;
  // The list is asked for as `ex`, relative to the working directory, and the shown paths begin
  // with that same name.
  env.enter(root.path());
  std::vector<std::string> shown;
  for (const FoundPipeline& f : shipped_examples("ex")) shown.push_back(f.display);
  EXPECT_EQ(shown, (std::vector<std::string>{"ex/a", "ex/b/c"}));
}

TEST(ExamplePublish, PathChecks) {
  const auto outside = [](const char* text) {
    return reads_outside_folder(toml::Value::string(text)).has_value();
  };
  // What counts is where the path ends up: `a/../../x` climbs above the folder, while `a/../x.png`
  // below only returns to its top. Drive letters are refused on this platform too.
  for (const char* text : {"../x.png", "a/../../x", "/x", "C:/x", "C:\\x", "/"}) {
    EXPECT_TRUE(outside(text)) << text;
  }
  for (const char* text : {"a/../x.png", "./a", "pics", "a//b"})
    EXPECT_FALSE(outside(text)) << text;
  TempFolder root("publish-names");
  root.write("ex/data/here.csv", "1");
  // Gives the first named file that is absent, or an empty string when there is none.
  const auto missing = [&](const char* toml_text) {
    Result<toml::Value> parsed = toml::parse_value(toml_text);
    return missing_named_file(*parsed, root / "ex").value_or("");
  };
  EXPECT_EQ(missing("a = 'data/here.csv'\nb = 'data/gone.csv'\n"), "data/gone.csv");
  // Each value has a slash but is not taken for a file name because of a blank, a URL scheme, `$`,
  // `{` or `%`. A node's type may contain a slash as well.
  EXPECT_EQ(missing("a = 'with space/x'\nb = 'http://h/x'\nc = 'a/$x'\nd = 'a/{x}'\ne = '%/x'\n"
                    "[[node]]\ntype = 'acme/node'\n"),
            "");
}

// Gives each test its own working directory, home and store setting. The tests name folders
// relative to that directory, and a store setting on the machine running them is removed so that
// it cannot change the results.
class ExamplesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.enter(root_.path());
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.unset(kExamplesSourceVariable);
  }
  // An example folder whose camera reads the picture of the bundled example.
  void example(const std::string& folder, const std::string& extra = "") {
    // `extra` goes in before the first `[[node]]`, so its keys belong to the top level; placed
    // after it they would become keys of the node.
    root_.write(folder + "/pipeline.toml",
                "# Caps: look at caps.\nformat_version = 1\n" + extra +
                    "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nparams.source = \"file\"\n"
                    "params.directory = \"pics\"\n");
    // A real picture, needed because the thumbnails checked later are made from it.
    root_.copy_in(fs::path(VELMOR_SOURCE_DIR) / "examples/hello/part.png", folder + "/pics/p.png");
  }
  nlohmann::json catalogue(const std::string& store) {
    return nlohmann::json::parse(root_.read(store + "/catalogue.json"));
  }
  // Declared before `env_`, so it is destroyed after it: the folder outlives the object that
  // entered it.
  TempFolder root_{"examples-cmd"};
  ScopedEnv env_;
};

TEST_F(ExamplesProgram, PublishChecksEveryExample) {
  example("src/caps");
  example("src/grp/bolts");
  root_.write("src/loose.toml", "format_version = 1\n");
  // Its contents are the same as those of `caps`, so only the capital in the folder name can keep
  // it out.
  example("src/Bad");
  root_.write("src/nopics/pipeline.toml",
              "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
              "params.source = \"file\"\nparams.directory = \"pics\"\n");
  // The folder exists but holds no picture, and publishing treats that like a missing folder.
  root_.write("src/nopics/pics/readme.txt", "no picture");
  // Without `params.source = "file"` the directory is not used, so its absence does not keep the
  // example out.
  root_.write("src/camera/pipeline.toml",
              "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
              "params.directory = \"nowhere\"\n");
  example("src/outside", "label = '../../secret.key'\n");
  example("src/named", "table = 'data/missing.csv'\n");
  root_.write("src/broken/pipeline.toml", "format_version = 1\n[[node]\n");
  root_.write("src/thumbless/pipeline.toml",
              "format_version = 1\n[[node]]\nid = \"c\"\ntype = \"camera_source\"\n"
              "params.source = \"file\"\nparams.directory = \"pics\"\n");
  // A picture that cannot be decoded costs the example only its thumbnail, which is null in the
  // catalogue; the example itself is still published.
  root_.write("src/thumbless/pics/p.png", "not a png");

  // `-o` and `--out` are one option and the last value wins, so `first` must not even be created.
  const auto out = run_program({"examples", "publish", "src", "-o", "first", "--out", "store"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_FALSE(fs::exists(root_ / "first"));
  const nlohmann::json c = catalogue("store");
  std::vector<std::string> ids;
  for (const auto& e : c["example"]) ids.push_back(e["id"]);
  // Sorted by id, so `bolts` leads although it lies deeper, in `grp`. `broken` is published too:
  // its TOML is not readable, so no file names can be checked in it. The indexes used below rest
  // on this order.
  EXPECT_EQ(ids, (std::vector<std::string>{"bolts", "broken", "camera", "caps", "thumbless"}));
  const nlohmann::json& caps = c["example"][3];
  EXPECT_EQ(caps["title"], "Caps");
  EXPECT_EQ(caps["tools"], nlohmann::json::array({"camera_source"}));
  EXPECT_EQ(caps["thumbnail"], "caps.jpg");
  EXPECT_EQ(caps["thumbnail_sha256"], *file_sha256(root_ / "store/caps.jpg"));
  EXPECT_EQ(caps["sha256"], *file_sha256(root_ / "store/caps.velmor"));
  EXPECT_EQ(caps["bytes"], fs::file_size(root_ / "store/caps.velmor"));
  EXPECT_EQ(c["example"][1]["group"], "");
  EXPECT_EQ(c["example"][0]["group"], "grp");
  EXPECT_EQ(c["example"][4]["thumbnail"], nullptr);
  const std::string text = root_.read("store/catalogue.json");
  EXPECT_EQ(text.substr(0, 17), "{\n  \"example\": [\n");
  EXPECT_EQ(text.back(), '\n');
  // One line per example: id, package size and the first 12 digits of the digest. The offset 7
  // steps over `sha256:`.
  EXPECT_NE(out.out.find("caps\t" + std::to_string(caps["bytes"].get<std::uint64_t>()) + "\t" +
                         caps["sha256"].get<std::string>().substr(7, 12) + "\n"),
            std::string::npos);
  for (const char* why :
       {"left out src/loose.toml: a loose pipeline", "left out src/Bad: `Bad` is not an example id",
        "left out src/nopics: names `pics`, which is not in its folder",
        "left out src/outside: reads `../../secret.key`, outside its own folder",
        "left out src/named: names `data/missing.csv`"}) {
    EXPECT_NE(out.err.find(why), std::string::npos) << why << "\n" << out.err;
  }

  // Published again with fewer examples, the catalogue lists only those.
  fs::remove_all(root_ / "src/caps");
  fs::remove_all(root_ / "src/grp");
  // `--json` is accepted before the word `publish` as well. The three examples left are `broken`,
  // `camera` and `thumbless`, and the five skipped are the same as before.
  const auto again = run_program({"examples", "--json", "publish", "src", "-o", "store"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(catalogue("store")["example"].size(), 3u);
  const nlohmann::json summary = nlohmann::json::parse(again.out);
  EXPECT_EQ(summary["store"], "store");
  EXPECT_EQ(summary["skipped"].size(), 5u);
  EXPECT_EQ(summary["example"][0].size(), 3u);
}

TEST_F(ExamplesProgram, PublishRefusesClashesOutsideLinksAndBadArguments) {
  // The id is the last folder name alone, so these two clash although their paths differ. Nothing
  // is chosen between them: the whole run fails before a catalogue is written.
  example("a/one/caps");
  example("b/caps");
  const auto clash = run_program({"examples", "publish", ".", "-o", "store"});
  EXPECT_EQ(clash.exit_code, 3);
  EXPECT_NE(clash.err.find("two examples would both be `caps` in the store: "), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "store/catalogue.json"));

  example("c/linked");
  root_.write("secret.key", "key");
  // The link leaves the example's folder, and packing would carry the key into the store. Unlike
  // an outside path in the TOML, which only leaves that example out, this ends the run with exit
  // code 3.
  fs::create_symlink(root_ / "secret.key", root_ / "c/linked/key");
  const auto linked = run_program({"examples", "publish", "c", "-o", "store2"});
  EXPECT_EQ(linked.exit_code, 3);
  EXPECT_NE(linked.err.find("outside the folder being packed"), std::string::npos) << linked.err;
  EXPECT_FALSE(fs::exists(root_ / "store2/linked.velmor"));

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Mistakes in the arguments exit with 64; a well-formed command that cannot be carried out, such
  // as the one on a missing folder below, exits with 3.
  for (const Case& c : {Case{{"-o"}, "-o needs the store's folder"},
                        Case{{"c", "--quick"}, "unknown option '--quick'"},
                        Case{{"c", "d", "-o", "s"}, "unexpected argument 'd'"},
                        Case{{}, "examples publish needs <dir> -o <store>"},
                        Case{{"c"}, "examples publish needs -o <store>"}}) {
    std::vector<std::string> args = {"examples", "publish"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto out = run_program(args);
    EXPECT_EQ(out.exit_code, 64) << c.error;
    EXPECT_NE(out.err.find(c.error), std::string::npos) << out.err;
  }
  const auto not_dir = run_program({"examples", "publish", "nothing", "-o", "s"});
  EXPECT_EQ(not_dir.exit_code, 3);
  EXPECT_NE(not_dir.err.find("nothing is not a directory of examples to publish."),
            std::string::npos);
}

TEST_F(ExamplesProgram, ListingArguments) {
  // No examples folder, no library and no store is an ordinary state: an empty list and success.
  const auto empty = run_program({"examples"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(run_program({"examples", "--json"}).out, "{\"example\":[]}\n");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // `get` is a command only as the first word; after `a` it is just one argument too many. The
  // usage text must follow each of these errors.
  for (const Case& c : {Case{{"get"}, "examples get needs the example's id"},
                        Case{{"get", "x", "--pictures"}, "unexpected argument '--pictures'"},
                        Case{{"a", "b"}, "unexpected argument 'b'"},
                        Case{{"a", "get"}, "unexpected argument 'get'"},
                        Case{{"-q"}, "`-q` is not an option `velmor examples` takes"},
                        Case{{"--library", "."}, "--library lists the example library"}}) {
    std::vector<std::string> args = {"examples"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto out = run_program(args);
    EXPECT_EQ(out.exit_code, 64) << c.error;
    EXPECT_NE(out.err.find(c.error), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("velmor examples get <id> [--json]"), std::string::npos);
  }
  const auto no_folder = run_program({"examples", "nowhere"});
  EXPECT_EQ(no_folder.exit_code, 3);
  EXPECT_NE(no_folder.err.find("nowhere is not a directory."), std::string::npos);
  // The same `-q` refused above is accepted once a folder has that name, so an existing folder
  // goes before the complaint about an unknown option.
  fs::create_directory(root_ / "-q");
  EXPECT_EQ(run_program({"examples", "-q"}).exit_code, 0);
  // `--json` anywhere: this is the get form, with JSON.
  const auto get = run_program({"examples", "--json", "get", "x"});
  // Exit code 3 and not 64 shows that the words were understood and only the example was not
  // found.
  EXPECT_EQ(get.exit_code, 3);
  EXPECT_NE(get.err.find("`x` is not on this desk"), std::string::npos) << get.err;
}

TEST_F(ExamplesProgram, LibraryListsEachExampleOnceAndGetInstalls) {
  example("src/caps");
  example("src/bolts");
  example("src/nuts");
  ASSERT_EQ(run_program({"examples", "publish", "src", "-o", "store"}).exit_code, 0);
  env_.set(kExamplesSourceVariable, (root_ / "store").string());
  // `nuts` is now both in the working folder and in the store, `caps` will be in the library and
  // the store, and `bolts` is in the store alone: one case for each state in the listing.
  example("examples/nuts");

  const auto got = run_program({"examples", "get", "caps"});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const fs::path installed = root_ / "home/examples/caps";
  // Compared in canonical form because the temporary folder may itself be reached through a link.
  EXPECT_EQ(got.out, fs::canonical(installed).generic_string() + "\n");
  EXPECT_TRUE(fs::exists(installed / "pics/p.png"));
  EXPECT_TRUE(fs::exists(root_ / "home/examples/caps.jpg"));
  const std::string kept = root_.read("home/examples/caps.toml");
  EXPECT_EQ(kept.substr(0, 16), "group = \"\"\nid = ");
  // An installed example is answered without opening the store.
  env_.set(kExamplesSourceVariable, "https://broken");
  EXPECT_EQ(run_program({"examples", "get", "caps"}).out, got.out);
  env_.set(kExamplesSourceVariable, (root_ / "store").string());
  // One in the examples folder is answered as it is, relative, and nothing is written.
  EXPECT_EQ(run_program({"examples", "get", "nuts"}).out, "examples/nuts\n");
  EXPECT_FALSE(fs::exists(root_ / "home/examples/nuts"));

  // Library junk is never listed.
  root_.write("home/examples/.x.part-12/pipeline.toml", "format_version = 1\n");
  root_.write("home/examples/Bad/pipeline.toml", "format_version = 1\n");
  fs::create_directories(root_ / "home/examples/y");
  const auto listed = run_program({"examples"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::string installed_text = fs::canonical(installed).generic_string();
  // The order is working folder, library, store, and an example found earlier is not repeated from
  // a later place. The first column is a path for those on disk and only the id for one still to
  // be fetched. Every title is `Caps` because the fixture writes the same text for all.
  EXPECT_EQ(listed.out, "examples/nuts\tCaps\tcamera_source\there\n" + installed_text +
                            "\tCaps\tcamera_source\tkept\nbolts\tCaps\tcamera_source\tavailable\n");
  const nlohmann::json json = nlohmann::json::parse(run_program({"examples", "--json"}).out);
  EXPECT_EQ(json["store"]["problem"], nullptr);
  EXPECT_EQ(json["example"][2]["path"], "");
  EXPECT_EQ(json["example"][2]["picture"], nullptr);
  // Pictures are sent only when asked for. Entry 1 is the installed `caps` and entry 2 the `bolts`
  // that is only in the store, so both places must supply one.
  const nlohmann::json pictured =
      nlohmann::json::parse(run_program({"examples", "--pictures", "--json"}).out);
  EXPECT_EQ(pictured["example"][1]["picture"].get<std::string>().substr(0, 23),
            "data:image/jpeg;base64,");
  EXPECT_EQ(pictured["example"][2]["picture"].get<std::string>().substr(0, 23),
            "data:image/jpeg;base64,");

  // A refused store still lists the rest and says why on standard error.
  env_.set(kExamplesSourceVariable, (root_ / "nowhere").string());
  // A store that cannot be read does not fail the listing: the exit code stays 0, and the reason
  // goes to standard error, away from the lines a script reads.
  const auto refused = run_program({"examples"});
  EXPECT_EQ(refused.exit_code, 0);
  EXPECT_NE(refused.out.find("\tkept\n"), std::string::npos);
  EXPECT_NE(refused.err.find("the example store was not read: VELMOR_EXAMPLES_SOURCE names"),
            std::string::npos);
}

TEST_F(ExamplesProgram, GetChecksTheDigestAndTwoGetsAgree) {
  example("src/caps");
  example("src/bolts");
  ASSERT_EQ(run_program({"examples", "publish", "src", "-o", "store"}).exit_code, 0);
  env_.set(kExamplesSourceVariable, (root_ / "store").string());
  nlohmann::json c = catalogue("store");
  // The catalogue is sorted, so entry 1 is `caps`, which gets a digest that does not match, and
  // entry 0 is `bolts`, which loses its digest. Both must be refused alike: a missing digest is no
  // weaker a reason than a wrong one.
  c["example"][1]["sha256"] = "sha256:" + std::string(64, '0');
  c["example"][0].erase("sha256");
  root_.write("store/catalogue.json", c.dump());
  for (const char* id : {"caps", "bolts"}) {
    const auto out = run_program({"examples", "get", id});
    EXPECT_EQ(out.exit_code, 3) << id;
    EXPECT_NE(out.err.find("is not the package the store's catalogue lists for"), std::string::npos)
        << out.err;
    EXPECT_NE(out.err.find("Nothing was written."), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(root_ / "home/examples/caps"));
  const auto none = run_program({"examples", "get", "nuts"});
  EXPECT_NE(none.err.find("has no example `nuts`. It has: bolts, caps."), std::string::npos);
  // A plain file stands where the example would go. It is reported and not replaced.
  root_.write("home/examples/plain", "x");
  EXPECT_NE(
      run_program({"examples", "get", "plain"}).err.find("is there and holds no pipeline.toml"),
      std::string::npos);

  // Publishing again writes a catalogue with the right digests, without which both downloads below
  // would be refused.
  ASSERT_EQ(run_program({"examples", "publish", "src", "-o", "store"}).exit_code, 0);
  // Sized before the threads start, so each writes to its own element and nothing moves; the joins
  // come before the first read.
  std::vector<test::ProgramOutput> outs(2);
  std::thread a([&] { outs[0] = run_program({"examples", "get", "caps"}); });
  std::thread b([&] { outs[1] = run_program({"examples", "get", "caps"}); });
  a.join();
  b.join();
  // Whichever finishes first, the other must not fail on finding the folder there, and both must
  // print the same path.
  EXPECT_EQ(outs[0].exit_code, 0) << outs[0].err;
  EXPECT_EQ(outs[1].exit_code, 0) << outs[1].err;
  EXPECT_EQ(outs[0].out, outs[1].out);
}

}  // namespace
}  // namespace velmor::cli
