/*
 * Answers the search, show, list and export forms of `velmor docs` from the pages embedded in the
 * program's assets. run_docs picks the form by the first word and passes the whole list on, so a
 * form's own arguments start at index 1. Each form loads the index and returns its text as a
 * DocsOutput; printing is left to docs_command. Search compares lower-cased words with lower-cased
 * pages, adds up one score per word and drops a page as soon as one word finds nothing.
 */
#include "cli/docs/docs_command.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/usage_text.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

bool is_word_character(char32_t c) {
  // The underscore joins words, so "camera_id" stays one word while "camera-id" gives "camera" and
  // "id". Characters beyond ASCII are left to the Unicode test.
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return is_alphanumeric(c);
}

// Appends the longest runs of characters of the text that `keep` accepts, in order.
template <typename Keep>
void append_runs(std::string_view text, Keep keep, std::vector<std::string>& out) {
  std::size_t at = 0;
  // npos means that no run is open. It marks the state between runs, so an offset of 0 can still
  // be a real start.
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    // utf8_next moves `at` past the character it reads, so its first byte is remembered here. A
    // run begins at that byte, or ends just before it when the character is not kept.
    const std::size_t here = at;
    const bool kept = keep(utf8_next(text, at));
    if (kept && start == std::string_view::npos) start = here;
    if (!kept && start != std::string_view::npos) {
      out.emplace_back(text.substr(start, here - start));
      start = std::string_view::npos;
    }
  }
  // A run that reaches the end of the text meets no rejected character to close it. In "a-bc" the
  // dash closes "a", and "bc" is added only here.
  if (start != std::string_view::npos) out.emplace_back(text.substr(start));
}

// The words of a text: its longest runs of word characters.
void append_words(std::string_view text, std::vector<std::string>& out) {
  append_runs(text, is_word_character, out);
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  append_words(text, words);
  return words;
}

// The text split at white space.
std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> pieces;
  append_runs(
      text, [](char32_t c) { return !is_white_space(c); }, pieces);
  return pieces;
}

bool has_whole(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool has_start(const std::vector<std::string>& words, std::string_view w) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& word) { return word.starts_with(w); });
}

// Occurrences of w in the text as a plain substring, without overlap, from the start.
std::size_t occurrences(std::string_view text, std::string_view w) {
  // The search resumes behind each hit, so "aa" is counted twice in "aaaa". The word must not be
  // empty, as the position would then never advance; ladder_score calls this only with a word it
  // has found among the page's text words, which are never empty.
  std::size_t count = 0;
  for (std::size_t at = text.find(w); at != std::string_view::npos;
       at = text.find(w, at + w.size())) {
    ++count;
  }
  return count;
}

// For "nodes/tolerance" this is "tolerance". A slug without a slash is returned whole.
std::string last_segment(std::string_view slug) {
  const std::size_t slash = slug.rfind('/');
  return std::string(slash == std::string_view::npos ? slug : slug.substr(slash + 1));
}

// For "nodes/tolerance" this is "nodes". A slug without a slash is its own area.
std::string area_of(std::string_view slug) {
  return std::string(slug.substr(0, slug.find('/')));
}

// The score of one word on the ladder alone.
std::optional<std::uint32_t> ladder_score(const ScoredPage& page, std::string_view w) {
  // The rungs are tried in order and the first that fits decides, so scores from several places
  // are not added together. Whole words are tried everywhere before beginnings of words.
  if (has_whole(page.keywords, w) || page.slug_last == w) return 12;
  if (has_whole(page.title_words, w)) return 10;
  if (has_whole(page.keyword_words, w)) return 6;
  if (has_whole(page.summary_words, w)) return 4;
  if (has_whole(page.text_words, w)) {
    // The count is capped at five, so long pages do not win by length: 1 occurrence scores 1, 2 or
    // 3 score 2, and 4 or more score 3. Substrings count too, so once "cam" stands alone
    // somewhere, each "camera" in the text adds to its count.
    const std::size_t n = std::min<std::size_t>(occurrences(page.text, w), 5);
    return static_cast<std::uint32_t>(n / 2 + 1);
  }
  // A beginning is enough at this point, so "toler" still finds a title with "tolerance", though
  // for less than a whole title word.
  if (has_start(page.title_words, w) || has_start(page.keyword_words, w)) return 3;
  if (has_start(page.text_words, w)) return 1;
  return std::nullopt;
}

struct SearchWords {
  std::vector<std::string> words;
  std::optional<std::string> area;
  std::uint64_t limit = 10;
  bool json = false;
};

// One or more decimal digits after at most one "+", fitting an unsigned machine word.
std::optional<std::uint64_t> whole_number(std::string_view word) {
  // from_chars does not accept a plus sign, so one is removed beforehand. A second one fails the
  // digit test, as does a minus sign.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // The characters are known to be digits by now, so what can still fail is the size:
  // 18446744073709551616 is one too large and gives no value.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

Result<SearchWords> read_search_words(const std::vector<std::string>& words) {
  SearchWords search;
  // Index 0 holds the word "search" itself. An option that takes a value checks `last` first, so
  // stepping to the next word stays inside the list. When an option is repeated, the later value
  // replaces the earlier one.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool last = i + 1 == words.size();
    if (word == "--json") {
      search.json = true;
    } else if (word == "--area") {
      if (last) {
        return usage_error_str(
            "--area needs an area, as velmor docs list prints them: nodes, cameras, comms");
      }
      search.area = words[++i];
    } else if (word == "--limit") {
      if (last) return usage_error_str("--limit needs a number");
      const std::string& value = words[++i];
      const std::optional<std::uint64_t> limit = whole_number(value);
      if (!limit) return usage_error("--limit takes a whole number, not '" + value + "'");
      search.limit = *limit;
    } else if (word.starts_with("--")) {
      return usage_error("unknown option '" + word + "'");
    } else {
      // A quoted "Camera not found" is split into the same three lower-case words as when they are
      // typed separately. An argument of white space alone adds nothing, so it can still end in
      // the error below.
      for (const std::string& piece : split_white(word)) search.words.push_back(to_lower(piece));
    }
  }
  if (search.words.empty()) {
    return usage_error_str(
        "say what to look for, for example: velmor docs search camera not found");
  }
  return search;
}

// Entries without a text id are passed over. If "areas" is missing or is not an array, the list
// stays empty and any area is refused.
Status check_area(const nlohmann::json& document, const std::string& area) {
  std::vector<std::string> ids;
  const auto areas = document.find("areas");
  if (areas != document.end() && areas->is_array()) {
    for (const nlohmann::json& entry : *areas) {
      const auto id = entry.is_object() ? entry.find("id") : entry.end();
      if (entry.is_object() && id != entry.end() && id->is_string()) {
        ids.push_back(id->get<std::string>());
      }
    }
  }
  if (std::find(ids.begin(), ids.end(), area) != ids.end()) return ok();
  return usage_error("there is no area '" + area + "'. The areas are " + join_texts(ids, ", "));
}

// The page pointer leads into the pages of the index held by docs_search, so a hit must not
// outlive that index.
struct Hit {
  const DocPage* page;
  std::uint32_t score;
};

Result<DocsOutput> docs_search(const std::vector<std::string>& words,
                               std::span<const server::Asset> assets) {
  VELMOR_TRY_ASSIGN(const SearchWords search, read_search_words(words));
  VELMOR_TRY_ASSIGN(const DocsIndex index, docs_index(assets));
  const SynonymTable synonyms = docs_synonyms(index.document);
  // The area is checked before any page is scored, so a mistyped one is answered with the list of
  // areas and not with an empty result.
  if (search.area) VELMOR_CHECK(check_area(index.document, *search.area));

  std::vector<Hit> hits;
  for (const DocPage& page : index.pages) {
    if (search.area && area_of(page.slug) != *search.area) continue;
    // A page whose text cannot be read is still scored by its title, summary and keywords, with an
    // empty text.
    const ScoredPage scored(page, docs_page_text(page.slug, assets).value_or(std::string()));
    std::uint32_t total = 0;
    bool matched = true;
    // Every word has to match. A page with one search word as a keyword (12) and another in its
    // summary (4) totals 16, while a page lacking either word is left out however well the other
    // one fits.
    for (const std::string& w : search.words) {
      const std::optional<std::uint32_t> score = docs_word_score(scored, w, synonyms);
      if (!score) {
        matched = false;
        break;
      }
      total += *score;
    }
    if (matched) hits.push_back({&page, total});
  }
  // Equal scores put the shorter slug first, then the one earlier in byte order, so ties do not
  // depend on the order of the index.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.page->slug.size() != b.page->slug.size()) {
      return a.page->slug.size() < b.page->slug.size();
    }
    return a.page->slug < b.page->slug;
  });
  // This is noted before the cut to the limit. With `--limit 0` the list ends up empty although
  // pages matched, and the message that no page has the words must not appear then.
  const bool none_matched = hits.empty();
  if (hits.size() > search.limit) hits.resize(search.limit);

  DocsOutput output;
  // When nothing matched, the JSON form still prints an empty array and leaves the error text
  // empty, so its reader gets valid JSON in either case.
  if (search.json) {
    JsonStream json(output.out);
    json.begin_array();
    for (const Hit& hit : hits) {
      json.begin_object()
          .key("page")
          .string(hit.page->slug)
          .key("score")
          .integer(static_cast<std::uint64_t>(hit.score));
      json.key("summary").string(hit.page->summary).key("title").string(hit.page->title);
      json.end_object();
    }
    json.end_array();
    output.out += '\n';
  } else {
    for (const Hit& hit : hits) {
      output.out += hit.page->slug + '\t' + hit.page->title + ": " + hit.page->summary + '\n';
    }
  }
  // Finding nothing is not a failure: the hint goes to the error text of an ordinary result, and
  // the command still returns 0.
  if (none_matched && !search.json) {
    output.err = "no page has all of: " + join_texts(search.words, " ") +
                 ". Try fewer words, or velmor docs list\n";
  }
  return output;
}

// The page word without its trailing ".md"s, then without "/" at either end.
std::string trimmed_page_word(std::string word) {
  while (word.ends_with(".md")) word.resize(word.size() - 3);
  // Only the outer slashes go, so "/nodes/tolerance.md" becomes "nodes/tolerance". An empty word,
  // or one of slashes alone, comes back empty.
  const std::size_t first = word.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const std::size_t last = word.find_last_not_of('/');
  return word.substr(first, last - first + 1);
}

Result<DocsOutput> docs_show(const std::vector<std::string>& words,
                             std::span<const server::Asset> assets) {
  if (words.size() != 2) {
    return usage_error_str("name one page, for example: velmor docs show nodes/tolerance");
  }
  const std::string word = trimmed_page_word(words[1]);
  VELMOR_TRY_ASSIGN(const DocsIndex index, docs_index(assets));
  const DocPage* shown = nullptr;
  std::vector<const DocPage*> candidates;
  for (const DocPage& page : index.pages) {
    // A full slug wins over any match by last segment. The candidates are gathered in the same
    // pass but used only when no full slug fits, so "tolerance" opens "nodes/tolerance" if no
    // other page ends that way and is otherwise answered with the choices.
    if (page.slug == word && shown == nullptr) shown = &page;
    if (last_segment(page.slug) == word) candidates.push_back(&page);
  }
  if (shown == nullptr && candidates.size() == 1) shown = candidates.front();
  if (shown == nullptr && candidates.size() > 1) {
    std::vector<std::string> slugs;
    for (const DocPage* page : candidates) slugs.push_back(page->slug);
    return Error("'" + word + "' is more than one page: " + join_texts(slugs, ", ") +
                 ". Name it in full");
  }
  if (shown == nullptr) {
    return Error("there is no page '" + word +
                 "'. Pages are named area/page, as velmor docs list prints them; velmor docs "
                 "search " +
                 word + " looks for it by its words");
  }
  // The index and the page texts are separate assets, so a listed page can still have no text. The
  // same error covers a text that is not valid UTF-8.
  std::optional<std::string> text = docs_page_text(shown->slug, assets);
  if (!text) return Error("the page " + shown->slug + " is listed but missing");
  return DocsOutput{std::move(*text), {}};
}

Result<DocsOutput> docs_list(const std::vector<std::string>& words,
                             std::span<const server::Asset> assets) {
  const bool json = words.size() == 2 && words[1] == "--json";
  if (words.size() > 1 && !json) return usage_error("unexpected argument '" + words[1] + "'");
  VELMOR_TRY_ASSIGN(const DocsIndex index, docs_index(assets));
  DocsOutput output;
  if (json) {
    // The parsed index is printed whole, including members that DocPage does not carry.
    output.out = json_text(index.document) + '\n';
    return output;
  }
  for (const DocPage& page : index.pages) output.out += page.slug + '\t' + page.title + '\n';
  return output;
}

Result<DocsOutput> docs_export(const std::vector<std::string>& words,
                               std::span<const server::Asset> assets) {
  if (words.size() != 2) {
    return usage_error_str("name the folder to write, for example: velmor docs export docs");
  }
  const std::string& typed = words[1];
  const fs::path folder = utf8_path(typed);
  std::error_code error;
  os::FolderIterator listing(folder, error);
  // A folder that cannot be listed, such as one not there yet, passes this test and is created
  // below. A listing that does not start at its end has at least one entry, and the export refuses
  // to mix its files with those.
  if (!error && listing != os::FolderIterator()) {
    return usage_error(typed + " already has files in it: name a new or empty folder");
  }
  // The index is loaded before anything is written, so a program without documentation fails with
  // no folder made. Afterwards it only supplies the page count.
  VELMOR_TRY_ASSIGN(const DocsIndex index, docs_index(assets));
  constexpr std::string_view kPages = "docs/md/";
  for (const server::Asset& asset : assets) {
    fs::path target;
    if (asset.name.starts_with(kPages)) {
      // The path below the prefix is kept, so "docs/md/nodes/tolerance.md" lands in
      // "nodes/tolerance.md" under the folder. Assets that are neither pages nor the index are
      // skipped.
      target = folder / utf8_path(asset.name.substr(kPages.size()));
    } else if (asset.name == "docs/pages.json") {
      target = folder / "pages.json";
    } else {
      continue;
    }
    const fs::path parent = target.parent_path();
    os::create_directories(parent, error);
    if (error) {
      return Error(error.message(), ErrorKind::Io).context("creating " + path_utf8(parent));
    }
    // The first failed write ends the export, and files written before it stay in the folder.
    VELMOR_CHECK(write_file(target, asset.bytes));
  }
  return DocsOutput{
      "wrote " + std::to_string(index.pages.size()) + " pages and the index to " + typed + '\n',
      {}};
}

}  // namespace

SynonymTable docs_synonyms(const nlohmann::json& index_document) {
  SynonymTable table;
  const auto member =
      index_document.is_object() ? index_document.find("synonyms") : index_document.end();
  if (!index_document.is_object() || member == index_document.end() || !member->is_object()) {
    return table;
  }
  for (const auto& [name, value] : member->items()) {
    // The entry is made before its value is examined, so a name without a proper list has an entry
    // with no phrases. The name is kept as written, while the phrases are lower-cased to compare
    // with page words.
    std::vector<std::string>& phrases = table[name];
    if (!value.is_array()) continue;
    for (const nlohmann::json& phrase : value) {
      if (phrase.is_string()) phrases.push_back(to_lower(phrase.get<std::string>()));
    }
  }
  return table;
}

// Everything is lower-cased once here, so the scoring can compare plainly. The caller must
// lower-case the search words, as read_search_words does.
ScoredPage::ScoredPage(const DocPage& page, std::string_view markdown)
    : slug_last(last_segment(to_lower(page.slug))),
      title_words(words_of(to_lower(page.title))),
      summary_words(words_of(to_lower(page.summary))),
      text(to_lower(markdown)) {
  for (const std::string& keyword : page.words) {
    // Each keyword is kept whole and also split. A one-word keyword matches whole for 12 points;
    // "edge finder" cannot, since search words hold no white space, but "edge" finds it through
    // keyword_words for 6.
    keywords.push_back(to_lower(keyword));
    append_words(keywords.back(), keyword_words);
  }
  append_words(text, text_words);
}

std::optional<std::uint32_t> docs_word_score(const ScoredPage& page, std::string_view word,
                                             const SynonymTable& synonyms) {
  // The word's own score is the starting point, and synonyms can only raise it. A word that is
  // nowhere on the page can still match through a synonym alone.
  std::optional<std::uint32_t> best = ladder_score(page, word);
  const auto entry = synonyms.find(word);
  if (entry == synonyms.end()) return best;
  for (const std::string& phrase : entry->second) {
    const std::vector<std::string> phrase_words = split_white(phrase);
    if (phrase_words.empty()) continue;
    // A phrase is worth as much as its weakest word, and one word without a score rules the whole
    // phrase out.
    std::optional<std::uint32_t> lowest;
    for (const std::string& w : phrase_words) {
      const std::optional<std::uint32_t> score = ladder_score(page, w);
      if (!score) {
        lowest.reset();
        break;
      }
      lowest = lowest ? std::min(*lowest, *score) : *score;
    }
    if (!lowest) continue;
    // A synonym counts nine tenths, rounded down, so it stays below a direct match on the higher
    // rungs: 12 becomes 10 and 6 becomes 5. A score of 1 would round to 0 and is held at 1.
    const std::uint32_t score = std::max<std::uint32_t>(*lowest * 9 / 10, 1);
    best = best ? std::max(*best, score) : score;
  }
  return best;
}

Result<DocsOutput> run_docs(std::vector<std::string> words, std::span<const server::Asset> assets) {
  // With no words the form is empty, fits none of the names below and ends in the usage error.
  const std::string form = words.empty() ? std::string() : words.front();
  if (form == "search") return docs_search(words, assets);
  if (form == "show") return docs_show(words, assets);
  if (form == "list") return docs_list(words, assets);
  if (form == "export") return docs_export(words, assets);
  return subcommand_usage_error("docs", words);
}

Result<int> docs_command(std::vector<std::string> words) {
  // An error returns from here before anything is printed, so standard output gets either a
  // complete answer or nothing.
  VELMOR_TRY_ASSIGN(const DocsOutput output, run_docs(std::move(words), server::program_assets()));
  print_stdout(output.out);
  if (!output.err.empty()) print_stderr(output.err);
  return 0;
}

}  // namespace velmor::cli
