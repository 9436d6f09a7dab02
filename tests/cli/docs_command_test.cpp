// The docs command over an asset table of its own: an index with areas and synonyms and a few
// pages, searched, shown, listed and exported; and the built program with the pages it carries.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "cli/docs/docs_command.hpp"
#include "cli/docs/docs_pages.hpp"
#include "cli/run/run_load.hpp"
#include "manifest/describe_json.hpp"
#include "manifest/registry.hpp"
#include "run_program.hpp"
#include "server/asset_table.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using cli::DocsOutput;
using server::Asset;
using Words = std::vector<std::string>;

// The members of each page stand out of order, as an index file may hold them.
const char* const kIndex = R"({
  "synonyms": {"roi": ["region"], "dmc": ["data matrix"], "Cam": ["camera"],
               "nok": ["fail", 3], "odd": "region"},
  "areas": [{"id": "nodes", "title": "Nodes", "summary": "s"},
            {"id": "cameras", "title": "Cameras", "summary": "s"},
            {"id": "concepts", "title": "Concepts", "summary": "s"}],
  "pages": [
    {"title": "Tolerance", "slug": "nodes/tolerance", "area": "nodes",
     "summary": "Pass or fail a measurement against its limits", "tags": ["limits", 4],
     "terms": ["upper limit"]},
    {"slug": "nodes/overview", "area": "nodes", "title": "Node overview",
     "summary": "What nodes do", "tags": [], "terms": []},
    {"slug": "cameras/overview", "area": "cameras", "title": "Cameras at a glance",
     "summary": "Connecting a camera", "tags": ["camera"], "terms": []},
    {"slug": "cameras/connect", "area": "cameras", "title": "Camera not found",
     "summary": "When the camera is not found", "tags": ["network"], "terms": ["roi"]},
    {"slug": "concepts/regions", "area": "concepts", "title": "Regions",
     "summary": "Where a node looks", "tags": [], "terms": []},
    {"slug": "concepts/ghost", "area": "concepts", "title": "Ghost", "summary": "No page",
     "tags": [], "terms": []}
  ]
})";

// A table of assets sorted by name, owning its bytes.
class AssetFixture {
 public:
  explicit AssetFixture(std::map<std::string, std::string> files) : files_(std::move(files)) {
    // The loop reads `files_`, not the parameter, which has been moved from by now. Walking the
    // map in its order is what keeps the table sorted by name.
    for (const auto& [name, bytes] : files_) assets_.push_back({name, "text/plain", bytes});
  }
  // The span points into this object, so the fixture must outlive every use of the table.
  std::span<const Asset> table() const { return assets_; }

 private:
  std::map<std::string, std::string> files_;  // sorted by name in byte order
  std::vector<Asset> assets_;
};

// `concepts/ghost` is in the index but has no text here, for the missing-page cases. `index.html`
// and `app.js` lie outside `docs/md/`, so export must leave them out. The wording of the texts
// counts too: the scores below depend on how often a word occurs in them.
std::map<std::string, std::string> documentation() {
  return {
      {"assets/app.js", "code"},
      {"docs/index.html", "<html>"},
      {"docs/md/cameras/connect.md", "Check the network cable. The camera must be found."},
      {"docs/md/cameras/overview.md", "# Cameras\nA camera takes the picture.\n"},
      {"docs/md/concepts/regions.md", "A region is where a node looks: roi."},
      {"docs/md/llms.txt", "# Velmor"},
      {"docs/md/nodes/overview.md", "Nodes compare values; a value value values value."},
      {"docs/md/nodes/tolerance.md", "The tolerance node compares a value with its limits."},
      {"docs/pages.json", kIndex},
  };
}

class DocsCommand : public ::testing::Test {
 protected:
  Result<DocsOutput> docs(Words words) { return cli::run_docs(std::move(words), assets_.table()); }
  // For calls that should succeed: an error is recorded as a failure and yields an empty string,
  // so the comparison in the test fails as well.
  std::string out(Words words) {
    const Result<DocsOutput> answer = docs(std::move(words));
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().text());
    return answer.ok() ? answer->out : std::string();
  }
  // For errors in the words given. A call that succeeds returns "(no error)", which no expected
  // message equals, so the test fails with a readable difference.
  std::string usage(Words words) {
    const Result<DocsOutput> answer = docs(std::move(words));
    if (answer.ok()) return "(no error)";
    EXPECT_EQ(answer.error().kind(), ErrorKind::Usage) << answer.error().text();
    // The message without the usage lines that follow it.
    const std::string message = answer.error().message();
    // A message without a blank line is returned whole, since `find` then gives `npos` and
    // `substr` takes everything.
    return message.substr(0, message.find("\n\n"));
  }
  // For errors about the documentation rather than the words. It checks that the kind is not Usage
  // and returns the full text.
  std::string refusal(Words words) {
    const Result<DocsOutput> answer = docs(std::move(words));
    if (answer.ok()) return "(no error)";
    EXPECT_NE(answer.error().kind(), ErrorKind::Usage);
    return answer.error().text();
  }
  AssetFixture assets_{documentation()};
};

// Scores single words directly, without the search command, so each step of the ranking can be
// checked as a number.
TEST_F(DocsCommand, TheLadderOfOneWord) {
  const Result<cli::DocsIndex> index = cli::docs_index(assets_.table());
  ASSERT_TRUE(index.ok());
  const cli::SynonymTable synonyms = cli::docs_synonyms(index->document);
  // The slug must be one the index lists, since the iterator is dereferenced unchecked. A page
  // without a text is scored with an empty one.
  auto page = [&](const std::string& slug) {
    const auto at = std::find_if(index->pages.begin(), index->pages.end(),
                                 [&](const cli::DocPage& p) { return p.slug == slug; });
    return cli::ScoredPage(*at, cli::docs_page_text(slug, assets_.table()).value_or(""));
  };
  struct Case {
    const char* slug;
    const char* word;
    // Empty means the word is not found at all, which drops the page from a search; it is not the
    // same as a low score.
    std::optional<std::uint32_t> score;
  };
  // A page gets its best match, not a sum: `camera` is a keyword of `cameras/overview` and also
  // stands in its summary and text, yet scores 12. Text hits count up to three: `value` occurs
  // five times in the `nodes/overview` text, counting those inside `values`, and gives 3. A
  // synonym is worth nine tenths in whole numbers, so `nok` through `fail` gives 4 * 9 / 10 = 3.
  const Case cases[] = {
      {"nodes/tolerance", "limits", 12},      // a whole keyword
      {"nodes/tolerance", "tolerance", 12},   // the slug's last segment
      {"nodes/overview", "node", 10},         // a word of the title
      {"nodes/tolerance", "upper", 6},        // a word of a keyword
      {"nodes/tolerance", "measurement", 4},  // a word of the summary
      {"nodes/tolerance", "compares", 1},     // once in the text
      {"cameras/overview", "camera", 12},     // keyword beats the text
      {"nodes/overview", "values", 2},        // twice in the text, "values" counted in "values"
      {"nodes/overview", "value", 3},         // 4 times as a substring
      {"nodes/tolerance", "tol", 3},          // the start of a title word
      {"nodes/tolerance", "lim", 3},          // the start of a keyword
      {"nodes/tolerance", "compar", 1},       // the start of a word of the text
      {"nodes/tolerance", "zebra", std::nullopt},
      {"concepts/regions", "roi", 1},  // its own text (1) beats nothing
      {"nodes/overview", "roi", std::nullopt},
      {"cameras/connect", "roi", 12},            // a keyword of its own beats region's 9
      {"cameras/connect", "dmc", std::nullopt},  // "data" and "matrix" must both be found
      {"cameras/connect", "nok", std::nullopt},
      {"nodes/tolerance", "nok", 3},  // fail: summary 4 * 9 / 10
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::docs_word_score(page(c.slug), c.word, synonyms), c.score)
        << c.slug << " / " << c.word;
  }
  // A text score of 1 still gives 1; a word of the title 10 * 9 / 10.
  const cli::SynonymTable region{{"roi", {"region"}}, {"xx", {"compares"}}};
  // The page has `roi` in its own text, which gives 1 with this smaller table just as with the one
  // from the index.
  EXPECT_EQ(cli::docs_word_score(page("concepts/regions"), "roi", region), 1u);
  const cli::SynonymTable title{{"zz", {"node"}}, {"yy", {"regions"}}};
  // `zz` stands nowhere in the page, so the score comes through `node` alone: 10 for a title word,
  // reduced to 9.
  EXPECT_EQ(cli::docs_word_score(page("nodes/overview"), "zz", title), 9u);
  EXPECT_EQ(cli::docs_word_score(page("concepts/regions"), "yy", title), 10u);  // 12 * 9 / 10
  // `compares` occurs once in the text, and 1 * 9 / 10 is 0 in whole numbers. The expected 1 shows
  // that a synonym found at all never falls to 0.
  EXPECT_EQ(cli::docs_word_score(page("nodes/tolerance"), "xx", region), 1u);
}

TEST_F(DocsCommand, SearchOrdersAndPrints) {
  // Every word has to be found in a page: `cameras/overview` has `camera` but not `not`, so it is
  // left out.
  EXPECT_EQ(out({"search", "camera", "not", "found"}),
            "cameras/connect\tCamera not found: When the camera is not found\n");
  // One quoted argument with blanks and a tab is split into the same three words as separate
  // arguments.
  EXPECT_EQ(out({"search", " camera  not\tfound "}), out({"search", "camera", "not", "found"}));
  EXPECT_EQ(out({"search", "CAMERA", "NOT", "FOUND"}), out({"search", "camera", "not", "found"}));
  // "cam" starts camera in two titles or keywords, score 3 each: the shorter slug first.
  EXPECT_EQ(out({"search", "cam"}),
            "cameras/connect\tCamera not found: When the camera is not found\n"
            "cameras/overview\tCameras at a glance: Connecting a camera\n");
  // Both pages score 12 through the last segment of their slug, so the shorter slug comes first.
  // Members print in alphabetical order because `nlohmann::json` keeps its objects sorted.
  EXPECT_EQ(
      out({"search", "overview", "--json"}),
      R"([{"page":"nodes/overview","score":12,"summary":"What nodes do","title":"Node overview"},)"
      R"({"page":"cameras/overview","score":12,"summary":"Connecting a camera","title":"Cameras at a glance"}])"
      "\n");
  EXPECT_EQ(out({"search", "overview", "--area", "cameras"}),
            "cameras/overview\tCameras at a glance: Connecting a camera\n");
  // The limit is applied after ordering, so the best page is the one that stays. A leading plus is
  // allowed, as for `--frames` of `velmor watch`.
  EXPECT_EQ(out({"search", "overview", "--limit", "+1"}),
            "nodes/overview\tNode overview: What nodes do\n");
  // A word twice adds twice: keyword 12 + 12 beats the other page's title word.
  EXPECT_EQ(out({"search", "camera", "camera", "--json"})
                .rfind(R"([{"page":"cameras/overview","score":24,)", 0),
            0u);
}

TEST_F(DocsCommand, SearchWithoutMatches) {
  // The words are given with capitals but come back in lower case, as they were searched.
  const Result<DocsOutput> none = docs({"search", "Zebra", "Stripes"});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->out, "");
  EXPECT_EQ(none->err, "no page has all of: zebra stripes. Try fewer words, or velmor docs list\n");
  // With `--json` an empty result is still a valid document, and the hint is left out so that a
  // script reads only JSON.
  const Result<DocsOutput> json = docs({"search", "zebra", "--json"});
  EXPECT_EQ(json->out, "[]\n");
  EXPECT_EQ(json->err, "");
  // Pages did match here and the limit cut them all, so the hint that no page has the words would
  // be wrong and must not appear.
  const Result<DocsOutput> zero = docs({"search", "camera", "--limit", "0"});
  EXPECT_EQ(zero->out, "");
  EXPECT_EQ(zero->err, "");
  // The synonym table's names are compared as written: "Cam" never matches.
  EXPECT_EQ(out({"search", "cam", "--area", "nodes"}), "");
}

TEST_F(DocsCommand, SearchRefusals) {
  // Refused are a minus sign, a plus without digits, an empty value, 2^64 as one more than 64 bits
  // hold, a fraction and a doubled plus. None of them may fall back to a default limit.
  for (const char* limit : {"-1", "+", "", "18446744073709551616", "1.5", "++1"}) {
    EXPECT_EQ(usage({"search", "camera", "--limit", limit}),
              std::string("--limit takes a whole number, not '") + limit + "'");
  }
  EXPECT_EQ(usage({"search", "camera", "--limit"}), "--limit needs a number");
  // The areas in this message are fixed examples: `comms` is not in the test's index. The message
  // about an unknown area, further down, lists the areas the index really has.
  EXPECT_EQ(usage({"search", "camera", "--area"}),
            "--area needs an area, as velmor docs list prints them: nodes, cameras, comms");
  EXPECT_EQ(usage({"search", "camera", "--deep"}), "unknown option '--deep'");
  // A word of blanks splits into nothing, so it counts as no search word at all, even with an
  // option beside it.
  EXPECT_EQ(usage({"search", "--json", "  "}),
            "say what to look for, for example: velmor docs search camera not found");
  // Area names are compared with their case, unlike the search words.
  EXPECT_EQ(usage({"search", "camera", "--area", "Nodes"}),
            "there is no area 'Nodes'. The areas are nodes, cameras, concepts");
  EXPECT_EQ(usage({}), "docs needs a subcommand");
  EXPECT_EQ(usage({"find"}), "docs has no subcommand 'find'");
}

TEST_F(DocsCommand, ShowFindsOnePage) {
  const std::string tolerance = "The tolerance node compares a value with its limits.";
  // Slashes around the name and any number of trailing `.md` are stripped before the lookup, so
  // all six forms lead to the same page.
  for (const char* word : {"tolerance", "tolerance.md", "tolerance.md.md", "/tolerance/",
                           "nodes/tolerance", "//nodes/tolerance.md"}) {
    EXPECT_EQ(out({"show", word}), tolerance) << word;
  }
  // A bare last segment works only while a single page has it. Otherwise the candidates are listed
  // in index order and none is picked.
  EXPECT_EQ(refusal({"show", "overview"}),
            "'overview' is more than one page: nodes/overview, cameras/overview. Name it in full");
  // A name with an area must match a whole slug; `tolerance` existing under `nodes` does not help
  // it.
  EXPECT_EQ(refusal({"show", "cameras/tolerance"}),
            "there is no page 'cameras/tolerance'. Pages are named area/page, as velmor docs list "
            "prints them; velmor docs search cameras/tolerance looks for it by its words");
  // The short name is resolved through the index first, so the error can give the full slug of the
  // page whose text is absent.
  EXPECT_EQ(refusal({"show", "ghost"}), "the page concepts/ghost is listed but missing");
  EXPECT_EQ(usage({"show"}), "name one page, for example: velmor docs show nodes/tolerance");
  EXPECT_EQ(usage({"show", "a", "b"}),
            "name one page, for example: velmor docs show nodes/tolerance");

  // A page whose whole slug is the word wins over pages that share only its last segment.
  std::map<std::string, std::string> files = documentation();
  nlohmann::json index = nlohmann::json::parse(kIndex);
  // The entry has neither area, summary, tags nor terms, which the index reader has to accept.
  // Three slugs now end in `overview`, one of them being just that.
  index["pages"].push_back({{"slug", "overview"}, {"title", "All"}});
  files["docs/pages.json"] = index.dump();
  files["docs/md/overview.md"] = "everything";
  // The fixture is a named object because its table has to stay valid through the call.
  const AssetFixture more(files);
  const Result<DocsOutput> shown = cli::run_docs({"show", "overview"}, more.table());
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->out, "everything");
}

TEST_F(DocsCommand, ListInIndexOrderOrAsSortedJson) {
  // The order is that of the index file, with `nodes/tolerance` before `nodes/overview`, not
  // alphabetical. `concepts/ghost` is listed too, since listing does not look for the texts.
  EXPECT_EQ(out({"list"}),
            "nodes/tolerance\tTolerance\nnodes/overview\tNode overview\n"
            "cameras/overview\tCameras at a glance\ncameras/connect\tCamera not found\n"
            "concepts/regions\tRegions\nconcepts/ghost\tGhost\n");
  const std::string json = out({"list", "--json"});
  EXPECT_EQ(json.substr(0, 10), R"({"areas":[)");
  // The number 4 among the tags comes back unchanged: the JSON list passes the index on as
  // written, while the search reads only the strings in it.
  EXPECT_NE(json.find(R"({"area":"nodes","slug":"nodes/tolerance","summary":"Pass or fail a )"
                      R"(measurement against its limits","tags":["limits",4],"terms":["upper )"
                      R"(limit"],"title":"Tolerance"})"),
            std::string::npos);
  // The index file begins with the synonyms, so this order shows that members are sorted on
  // output.
  EXPECT_LT(json.find("\"pages\""), json.find("\"synonyms\""));
  EXPECT_EQ(json.back(), '\n');
  // Together with the check above, the single newline is the last character and the whole document
  // stands on one line.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
  EXPECT_EQ(usage({"list", "pages"}), "unexpected argument 'pages'");
  // `--json` is an option only when it stands alone after `list`; with another word behind it, the
  // first word is the one reported.
  EXPECT_EQ(usage({"list", "--json", "x"}), "unexpected argument '--json'");
}

TEST_F(DocsCommand, ExportWritesThePagesAndTheIndex) {
  const TempFolder folder("docs");
  const std::string target = (folder / "out").string();
  // The six are the files under `docs/md/`, five pages and `llms.txt`. The ghost entry has no file
  // and is not counted, and the index is named separately. The target folder does not exist yet,
  // so export creates it.
  EXPECT_EQ(out({"export", target}), "wrote 6 pages and the index to " + target + "\n");
  // The index is written byte for byte, not parsed and printed again, which would sort its
  // members.
  EXPECT_EQ(folder.read("out/pages.json"), kIndex);
  EXPECT_EQ(folder.read("out/nodes/tolerance.md"),
            "The tolerance node compares a value with its limits.");
  EXPECT_EQ(folder.read("out/llms.txt"), "# Velmor");
  EXPECT_FALSE(fs::exists(folder / "out/index.html"));
  EXPECT_FALSE(fs::exists(folder / "out/app.js"));

  // A folder that already exists is accepted as long as nothing is in it.
  fs::create_directories(folder / "empty");
  EXPECT_EQ(out({"export", (folder / "empty").string()}).substr(0, 13), "wrote 6 pages");
  EXPECT_TRUE(fs::exists(folder / "empty/cameras/connect.md"));

  // A hidden file is enough to make a folder count as used, so an export never mixes with files
  // already there.
  folder.write("used/.keep", "");
  EXPECT_EQ(usage({"export", (folder / "used").string()}),
            (folder / "used").string() + " already has files in it: name a new or empty folder");
  EXPECT_EQ(usage({"export"}), "name the folder to write, for example: velmor docs export docs");
}

TEST(DocsPages, IndexAndPageReading) {
  // The table is damaged on purpose: one text is not valid UTF-8, the tags mix a string with a
  // number, and the second page entry is a bare number.
  const AssetFixture odd(
      {{"docs/md/a/b.md", "\xff\xfe"},
       {"docs/md/a/c.md", "fine"},
       {"docs/pages.json", R"({"pages":[{"slug":"a/b","tags":["x",1],"terms":["y z"]},7]})"}});
  const Result<cli::DocsIndex> index = cli::docs_index(odd.table());
  ASSERT_TRUE(index.ok());
  // The bare 7 is kept as an entry with empty fields instead of failing the index or being
  // dropped.
  ASSERT_EQ(index->pages.size(), 2u);
  EXPECT_EQ(index->pages[0].slug, "a/b");
  EXPECT_EQ(index->pages[0].title, "");
  // Tags come first, then terms, each term kept whole with its blank; the number among the tags is
  // skipped.
  EXPECT_EQ(index->pages[0].words, (std::vector<std::string>{"x", "y z"}));
  EXPECT_EQ(index->pages[1].slug, "");
  EXPECT_EQ(cli::docs_page_text("a/b", odd.table()), std::nullopt);  // not UTF-8
  EXPECT_EQ(cli::docs_page_text("a/c", odd.table()), "fine");
  EXPECT_EQ(cli::docs_page_text("c", odd.table()), std::nullopt);
  // The name is not resolved as a path, so dots cannot lead out of `docs/md/` to the other assets.
  EXPECT_EQ(cli::docs_page_text("../pages", odd.table()), std::nullopt);

  const AssetFixture no_pages(
      std::map<std::string, std::string>{{"docs/pages.json", R"({"pages":{}})"}});
  // Pages given as an object instead of an array count as no pages, not as an error. Only text
  // that is not JSON, as in the next case, makes the reading fail.
  EXPECT_TRUE(cli::docs_index(no_pages.table())->pages.empty());

  const AssetFixture broken(std::map<std::string, std::string>{{"docs/pages.json", "{"}});
  const Result<cli::DocsIndex> bad = cli::docs_index(broken.table());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("reading the documentation index: ", 0), 0u);
  // A missing page is searched with an empty text and found by its index entry.
  const Result<DocsOutput> ghost =
      cli::run_docs({"search", "ghost"}, AssetFixture(documentation()).table());
  // The fixture was a temporary and is gone by this line, so the answer has to own its text and
  // not point into the table.
  EXPECT_EQ(ghost->out, "concepts/ghost\tGhost: No page\n");
}

// The index asset decides which of the program tests below run: those for a build without
// documentation or those for a build with it. The others skip themselves.
bool program_carries_docs() {
  return server::find_asset(server::program_assets(), "docs/pages.json") != nullptr;
}

TEST(DocsProgram, AnswersThatItCarriesNoDocumentation) {
  if (program_carries_docs()) GTEST_SKIP() << "this build carries its documentation";
  const std::string none =
      "error: this velmor was built without its editor, so it has no "
      "documentation inside.";
  // Each subcommand that needs the index must give the same answer and exit code 3, with nothing
  // on standard output.
  for (const Words& words : {Words{"docs", "list"}, Words{"docs", "search", "camera"},
                             Words{"docs", "show", "nodes/tolerance"}}) {
    const ProgramOutput r = run_program(words);
    EXPECT_EQ(r.exit_code, 3) << words[1];
    EXPECT_EQ(r.err.rfind(none, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The words are checked first.
  EXPECT_EQ(run_program({"docs", "search"}).exit_code, 64);
  // Exit code 64 marks wrong words, 3 the absent documentation. Getting 64 in a build without
  // pages proves the order of the two checks.
  EXPECT_EQ(run_program({"docs", "list", "x"}).exit_code, 64);
}

TEST(DocsProgram, CarriesItsPages) {
  if (!program_carries_docs()) GTEST_SKIP() << "this build has no web client";
  const std::span<const Asset> assets = server::program_assets();
  const std::optional<std::string> page = cli::docs_page_text("nodes/tolerance", assets);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->rfind("# Tolerance (`tolerance`)\n", 0), 0u);
  // A page is named with its area, and the name is only ever compared with the table's names.
  EXPECT_EQ(cli::docs_page_text("tolerance", assets), std::nullopt);
  EXPECT_EQ(cli::docs_page_text("../index", assets), std::nullopt);
  EXPECT_EQ(cli::docs_page_text("nodes/../nodes/tolerance", assets), std::nullopt);

  const Result<cli::DocsIndex> index = cli::docs_index(assets);
  ASSERT_TRUE(index.ok()) << index.error().text();
  // The number is that of the shipped index and has to change along with it when an area is added
  // or removed.
  EXPECT_EQ(index->document["areas"].size(), 16u);
  for (const cli::DocPage& entry : index->pages) {
    // Unlike the ghost entry of the test's own index, each page the shipped index lists must have
    // a readable text.
    EXPECT_TRUE(cli::docs_page_text(entry.slug, assets).has_value()) << entry.slug;
  }

  const ProgramOutput roi = run_program({"docs", "search", "roi"});
  EXPECT_EQ(roi.exit_code, 0) << roi.err;
  EXPECT_EQ(roi.out.rfind("concepts/regions\t", 0), 0u) << roi.out;
  const ProgramOutput shown = run_program({"docs", "show", "nodes/tolerance"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("## Settings"), std::string::npos);
}

// The rows of a node page's settings table: each row's setting, type and default cells.
std::vector<std::vector<std::string>> settings_rows(const std::string& page) {
  std::vector<std::vector<std::string>> rows;
  // The heading must be a whole line, so a longer heading that begins with the same word does not
  // match. A page without it gives no rows.
  std::size_t at = page.find("\n## Settings\n");
  if (at == std::string::npos) return rows;
  // `at` points to the newline before the heading. Searching from the next character finds the one
  // that ends the heading, and the rows are read from the line after it.
  at = page.find('\n', at + 1) + 1;
  while (at < page.size()) {
    const std::size_t end = page.find('\n', at);
    const std::string line = page.substr(at, end - at);
    // On a last line without a newline `end` is `npos`; `substr` above then takes the rest, and
    // this sets `at` to the page size, which ends the loop.
    at = end == std::string::npos ? page.size() : end + 1;
    // Only a heading of the same level ends the section. A `### ` line does not start with `## `
    // and is passed over by the next test.
    if (line.starts_with("## ")) break;
    // A row begins with a setting in backticks, so the table's header, its dashed line and plain
    // text are skipped.
    if (!line.starts_with("| `")) continue;
    // Between "| " and " |", cells are parted by " | " where no backslash escapes the bar.
    std::vector<std::string> cells;
    std::string cell;
    // Two characters go at each end, which is why the length shrinks by four.
    const std::string inner = line.substr(2, line.size() - 4);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      // Only an escaped bar or backslash loses its backslash; before any other character it stays.
      // The inner text `a\|b | c` gives the cells `a|b` and `c`.
      if (inner[i] == '\\' && i + 1 < inner.size() &&
          (inner[i + 1] == '|' || inner[i + 1] == '\\')) {
        cell += inner[++i];
      } else if (inner.compare(i, 3, " | ") == 0) {
        cells.push_back(cell);
        cell.clear();
        // The loop's own step adds the third character of the separator. An empty cell works too:
        // right after one separator the next one follows at once, and an empty string is pushed.
        i += 2;
      } else {
        cell += inner[i];
      }
    }
    // No separator follows the last cell, so it is added here.
    cells.push_back(cell);
    for (std::string& text : cells) {
      // The length check keeps a lone backtick from counting as both the opening and the closing
      // one.
      if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
        text = text.substr(1, text.size() - 2);
      }
    }
    // All cells of the row are kept; the test below insists on four and compares the first three.
    rows.push_back(cells);
  }
  return rows;
}

// Each type's settings are compared with what `describe --json` answers, made here from the
// manifests the program carries: one program per type would only repeat the one asked below.
TEST(DocsProgram, NodePagesShowWhatDescribeSays) {
  if (!program_carries_docs()) GTEST_SKIP() << "this build has no web client";
  const ProgramOutput types = run_program({"types"});
  ASSERT_EQ(types.exit_code, 0) << types.err;
  const Result<NodeRegistry> registry = cli::builtin_types_registry();
  ASSERT_TRUE(registry.ok()) << registry.error().text();
  // Failures are recorded and an empty object is returned, so callers can go on reading members
  // with defaults.
  const auto describe_json = [&](const std::string& type) {
    const Manifest* manifest = manifest_registry_get(registry->manifests, type);
    EXPECT_NE(manifest, nullptr) << type;
    if (manifest == nullptr) return nlohmann::json::object();
    const Result<nlohmann::json> object = manifest_json_with_status(*manifest);
    EXPECT_TRUE(object.ok()) << type;
    return object.ok() ? *object : nlohmann::json::object();
  };
  const std::string first = types.out.substr(0, types.out.find('\t'));
  // One real run of `describe` is compared with the value built in this process. That agreement
  // lets the loop below use the in-process value for the other types.
  const ProgramOutput described = run_program({"describe", first, "--json"});
  ASSERT_EQ(described.exit_code, 0) << described.err;
  EXPECT_EQ(nlohmann::json::parse(described.out), describe_json(first));

  std::size_t checked = 0;
  for (std::size_t at = 0; at < types.out.size();) {
    const std::size_t end = types.out.find('\n', at);
    const std::string type = types.out.substr(at, types.out.find('\t', at) - at);
    // This relies on each line of `types` ending in a newline. Without one `end` would be `npos`,
    // and adding 1 would set `at` back to 0.
    at = end + 1;
    const std::optional<std::string> page =
        cli::docs_page_text("nodes/" + type, server::program_assets());
    ASSERT_TRUE(page.has_value()) << type << " has no page";
    // A type without settings has no `param` member; the empty array then matches a page without a
    // settings table, which gives no rows.
    const nlohmann::json params = describe_json(type).value("param", nlohmann::json::array());
    const std::vector<std::vector<std::string>> rows = settings_rows(*page);
    // Rows and settings are paired by position below, so the page must list them in the manifest's
    // order as well as in the same number.
    ASSERT_EQ(rows.size(), params.size()) << type;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 4u) << type << " row " << i;
      const nlohmann::json& param = params[i];
      EXPECT_EQ(rows[i][0], param.value("path", "")) << type;
      std::string kind = param.value("type", "");
      if (param.contains("values")) {
        kind += ":";
        for (const nlohmann::json& value : param["values"]) {
          // The first value follows the colon after a blank, later ones after a comma. A type
          // `enum` with the values `a` and `b` grows from `enum:` to `enum: a` and then `enum: a,
          // b`.
          kind += (kind.back() == ':' ? " " : ", ") + value.get<std::string>();
        }
      }
      EXPECT_EQ(rows[i][1], kind) << type << "." << rows[i][0];
      if (param.contains("default")) {
        // The cell is read as JSON and compared by value, so spacing does not matter, but a text
        // default must stand in quotes on the page.
        EXPECT_EQ(nlohmann::json::parse(rows[i][2]), param["default"]) << type << "." << rows[i][0];
      } else {
        EXPECT_EQ(rows[i][2], "") << type << "." << rows[i][0];
      }
    }
    ++checked;
  }
  // Without a lower bound the test would pass on an empty list of types, since the loop would
  // check nothing.
  EXPECT_GT(checked, 40u);
}

}  // namespace
}  // namespace velmor::test
