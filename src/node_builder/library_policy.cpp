#include "node_builder/library_policy.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmor::node_builder {

namespace {

bool is_keyword(const std::string& token, std::string_view keyword) {
  return ascii_equal_ignoring_case(token, keyword);
}

// An identifier's verdict: its trailing "+" (this version or later) dropped, compared without
// regard to ASCII case with each allowed licence.
bool identifier_allowed(std::string_view identifier) {
  while (identifier.ends_with('+')) identifier.remove_suffix(1);
  return std::any_of(
      kAllowedLicences.begin(), kAllowedLicences.end(),
      [&](std::string_view allowed) { return ascii_equal_ignoring_case(identifier, allowed); });
}

// The verdict of a well-formed part.
LicenceVerdict from_bool(bool allowed) {
  return allowed ? LicenceVerdict::allowed : LicenceVerdict::not_allowed;
}

// A run of terms joined by "and": allowed when every term is.
LicenceVerdict licence_conjunction(std::span<const std::string> tokens, std::size_t& position) {
  LicenceVerdict first = licence_term(tokens, position);
  if (first == LicenceVerdict::malformed) return first;
  bool all = first == LicenceVerdict::allowed;
  while (position < tokens.size() && is_keyword(tokens[position], "and")) {
    ++position;
    const LicenceVerdict next = licence_term(tokens, position);
    if (next == LicenceVerdict::malformed) return next;
    all = all && next == LicenceVerdict::allowed;
  }
  return from_bool(all);
}

}  // namespace

LicenceVerdict licence_expression(std::span<const std::string> tokens, std::size_t& position) {
  const LicenceVerdict first = licence_conjunction(tokens, position);
  if (first == LicenceVerdict::malformed) return first;
  bool any = first == LicenceVerdict::allowed;
  while (position < tokens.size() && is_keyword(tokens[position], "or")) {
    ++position;
    const LicenceVerdict next = licence_conjunction(tokens, position);
    if (next == LicenceVerdict::malformed) return next;
    any = any || next == LicenceVerdict::allowed;
  }
  return from_bool(any);
}

LicenceVerdict licence_term(std::span<const std::string> tokens, std::size_t& position) {
  if (position >= tokens.size()) return LicenceVerdict::malformed;
  const std::string& token = tokens[position];
  if (token == "(") {
    ++position;
    const LicenceVerdict inner = licence_expression(tokens, position);
    if (inner == LicenceVerdict::malformed) return inner;
    if (position >= tokens.size() || tokens[position] != ")") return LicenceVerdict::malformed;
    ++position;
    return inner;
  }
  if (token == ")" || is_keyword(token, "or") || is_keyword(token, "and") ||
      is_keyword(token, "with"))
    return LicenceVerdict::malformed;
  ++position;
  const bool allowed = identifier_allowed(token);
  if (position < tokens.size() && is_keyword(tokens[position], "with")) {
    // The exception named after WITH does not change the verdict.
    if (position + 1 >= tokens.size()) return LicenceVerdict::malformed;
    position += 2;
  }
  return from_bool(allowed);
}

bool licence_allowed(std::string_view expression) {
  std::string spaced = replace_all(std::string(expression), "/", " OR ");
  spaced = replace_all(std::move(spaced), "(", " ( ");
  spaced = replace_all(std::move(spaced), ")", " ) ");
  std::vector<std::string> tokens;
  for (std::string_view piece : split_ascii_space(spaced))
    if (!piece.empty()) tokens.emplace_back(piece);
  if (tokens.empty()) return false;
  std::size_t position = 0;
  const LicenceVerdict verdict = licence_expression(tokens, position);
  return verdict == LicenceVerdict::allowed && position == tokens.size();
}

std::string build_code_warning(const std::vector<std::string>& labels) {
  const bool one = labels.size() == 1;
  return join_texts(labels, ", ") + (one ? " runs" : " run") + " code of " +
         (one ? "its" : "their") +
         " own on this computer while the node is built, with your rights, before any sandbox. "
         "Add " +
         (one ? "it" : "them") + " only from authors you trust";
}

std::vector<std::string> library_policy_problems(
    const std::vector<ResolvedLibrary>& libraries,
    const std::vector<std::string>& build_code_allowed) {
  const std::string registry(kPublicRegistryName);
  std::vector<std::string> sentences;
  for (const ResolvedLibrary& library : libraries) {
    if (library.from_registry) continue;
    sentences.push_back(library.label() + " does not come from " + registry +
                        ". A library named by a git address or a folder is not pinned or checked "
                        "the way one from " +
                        registry + " is, so it is not used.");
  }
  bool licence_refused = false;
  for (const ResolvedLibrary& library : libraries) {
    if (!library.licence) {
      sentences.push_back(library.label() +
                          " does not say what licence it is under, so nobody can tell whether it "
                          "may be shipped in a product.");
      licence_refused = true;
    } else if (!licence_allowed(*library.licence)) {
      sentences.push_back(library.label() + " is under " + *library.licence +
                          ", which is not a licence a node may be built with.");
      licence_refused = true;
    }
  }
  if (licence_refused) {
    const std::vector<std::string_view> allowed(kAllowedLicences.begin(), kAllowedLicences.end());
    sentences.push_back("The licences a node may be built with: " + join_texts(allowed, ", ") +
                        ".");
  }
  std::vector<std::string> running;
  for (const ResolvedLibrary& library : libraries) {
    if (!library.runs_build_code()) continue;
    if (std::find(build_code_allowed.begin(), build_code_allowed.end(), library.name) !=
        build_code_allowed.end())
      continue;
    running.push_back(library.label());
  }
  if (!running.empty())
    sentences.push_back(build_code_warning(running) +
                        ", by saying so when you add the library: --allow-build-code.");
  return sentences;
}

}  // namespace velmor::node_builder
