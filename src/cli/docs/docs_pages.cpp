/*
 * Turns the embedded documentation assets into an index and page texts. docs_index parses
 * docs/pages.json and keeps the whole document beside the typed pages made from it, and
 * docs_page_text fetches one page by the slug found there. A missing index or invalid JSON is an
 * error, while members of the wrong kind are read as empty or skipped.
 */
#include "cli/docs/docs_pages.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace velmor::cli {

namespace {

// A missing member and one that is not text both give an empty string, so callers cannot tell them
// apart.
std::string text_member(const nlohmann::json& page, const char* name) {
  const auto at = page.find(name);
  return at != page.end() && at->is_string() ? at->get<std::string>() : std::string();
}

void append_texts(const nlohmann::json& page, const char* name, std::vector<std::string>& out) {
  const auto at = page.find(name);
  if (at == page.end() || !at->is_array()) return;
  for (const nlohmann::json& item : *at) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
}

DocPage doc_page_from_json(const nlohmann::json& page) {
  DocPage result;
  // An entry that is not an object still becomes a page with empty members, so it counts towards
  // the number of pages.
  if (!page.is_object()) return result;
  result.slug = text_member(page, "slug");
  result.title = text_member(page, "title");
  result.summary = text_member(page, "summary");
  // Tags and terms share one list, so whoever reads the words cannot tell which of the two a word
  // came from.
  append_texts(page, "tags", result.words);
  append_texts(page, "terms", result.words);
  return result;
}

}  // namespace

Result<DocsIndex> docs_index(std::span<const server::Asset> assets) {
  const server::Asset* index = server::find_asset(assets, "docs/pages.json");
  if (index == nullptr) {
    return Error(
        "this velmor was built without its editor, so it has no documentation inside. The pages "
        "are the web client's docs/ build, which this build of the program does not embed: a "
        "build that carries the editor carries them too.");
  }
  DocsIndex result;
  try {
    result.document = nlohmann::json::parse(index->bytes);
  } catch (const nlohmann::json::exception& error) {
    return Error(error.what()).context("reading the documentation index");
  }
  const auto pages =
      result.document.is_object() ? result.document.find("pages") : result.document.end();
  // Without a "pages" array the index is returned with no pages, not as an error.
  if (result.document.is_object() && pages != result.document.end() && pages->is_array()) {
    for (const nlohmann::json& page : *pages) result.pages.push_back(doc_page_from_json(page));
  }
  return result;
}

std::optional<std::string> docs_page_text(std::string_view slug,
                                          std::span<const server::Asset> assets) {
  // The slug "nodes/tolerance" is looked up as "docs/md/nodes/tolerance.md". Bytes that are not
  // valid UTF-8 count as no page.
  const server::Asset* page = server::find_asset(assets, "docs/md/" + std::string(slug) + ".md");
  if (page == nullptr || !utf8_decode(page->bytes)) return std::nullopt;
  return std::string(page->bytes);
}

}  // namespace velmor::cli
