/*
 * Linear scans over a word list and over a table's keys, the second testing each key with the
 * first.
 */
#include "screens/key_lists.hpp"

namespace velmor::screens {

bool is_listed(std::span<const std::string_view> words, std::string_view word) {
  for (const std::string_view listed : words) {
    if (listed == word) return true;
  }
  return false;
}

std::optional<std::string> first_undeclared(const toml::Table& table,
                                            std::span<const std::string_view> allowed) {
  const std::string* first = nullptr;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string& key = table.key(i);
    // Keeps the smallest unlisted key met so far, so unlisted `b` then `a` gives `a`.
    if (!is_listed(allowed, key) && (first == nullptr || key < *first)) first = &key;
  }
  if (first == nullptr) return std::nullopt;
  return *first;
}

}  // namespace velmor::screens
