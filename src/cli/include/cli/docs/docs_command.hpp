// `docs`: the documentation pages the program carries: search, show, list and export.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/docs/docs_pages.hpp"
#include "server/asset_table.hpp"

namespace velmor::cli {

// Search words to the phrases, lower-cased, that the documentation uses for them.
using SynonymTable = std::map<std::string, std::vector<std::string>, std::less<>>;

SynonymTable docs_synonyms(const nlohmann::json& index_document);

// A page's texts lower-cased and cut into words, ready to be scored against search words.
struct ScoredPage {
  explicit ScoredPage(const DocPage& page, std::string_view markdown);

  std::string slug_last;                   // the slug's part after its last "/"
  std::vector<std::string> keywords;       // whole, lower-cased
  std::vector<std::string> title_words;    // the word runs of the title
  std::vector<std::string> keyword_words;  // of every keyword
  std::vector<std::string> summary_words;  // of the summary
  std::vector<std::string> text_words;     // of the Markdown
  std::string text;                        // the Markdown, lower-cased
};

// The score of one lower-cased search word on a page, synonyms included; none when the word is
// not found there.
std::optional<std::uint32_t> docs_word_score(const ScoredPage& page, std::string_view word,
                                             const SynonymTable& synonyms);

// What a docs command prints: its standard output and the notes for standard error.
struct DocsOutput {
  std::string out;
  std::string err;
};

// The command's work over a given asset table.
Result<DocsOutput> run_docs(std::vector<std::string> words, std::span<const server::Asset> assets);

Result<int> docs_command(std::vector<std::string> words);

}  // namespace velmor::cli
