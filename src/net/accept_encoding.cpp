/*
 * Works out how far a client accepts one content coding from the text of its Accept-Encoding
 * header, as a weight from 0 (refused) to 1000. The header is split at commas, each entry's name
 * is normalised and its parameters become a weight, and an entry naming the coding outranks "*"
 * wherever either stands.
 */
#include "net/accept_encoding.hpp"

#include <optional>

#include "base/text.hpp"

namespace velmor::net {

namespace {

constexpr int kFullWeight = 1000;
// What identity gets when the header names neither it nor "*": still acceptable, but never above a
// coding the client accepts.
constexpr int kLeastWeight = 1;

// A q-value in thousandths: "0", "0.5", "1", "1.000"; nothing for any other text.
std::optional<int> q_value(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  const bool one = text[0] == '1';
  if (text.size() == 1) return one ? kFullWeight : 0;
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int weight = 0;
  // "0.25" gives 2 * 100 + 5 * 10 = 250; the limit of five characters leaves room for three digits
  // at most.
  int scale = 100;
  for (const char digit : text.substr(2)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    weight += (digit - '0') * scale;
    scale /= 10;
  }
  if (one && weight != 0) return std::nullopt;
  return one ? kFullWeight : weight;
}

// The weight one entry ("gzip", "br;q=0.5") gives, from its parameters: its q-value, 1000 when it
// has none.
int entry_weight(std::string_view parameters) {
  int weight = kFullWeight;
  for (const std::string_view parameter : split_text(parameters, ';')) {
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!ascii_equal_ignoring_case(trim_ascii_space(parameter.substr(0, equals)), "q")) continue;
    // A malformed q-value counts as 0, so the entry refuses its coding.
    weight = q_value(trim_ascii_space(parameter.substr(equals + 1))).value_or(0);
  }
  return weight;
}

std::string canonical_coding(std::string_view name) {
  std::string coding = ascii_lower(trim_ascii_space(name));
  if (coding == "x-gzip") coding = "gzip";
  return coding;
}

}  // namespace

int coding_weight(std::string_view accept_encoding, std::string_view coding) {
  const std::string wanted = canonical_coding(coding);
  std::optional<int> own;
  std::optional<int> any;
  for (const std::string_view entry : split_text(accept_encoding, ',')) {
    const std::size_t semicolon = entry.find(';');
    const std::string name = canonical_coding(entry.substr(0, semicolon));
    if (name.empty()) continue;
    const int weight =
        entry_weight(semicolon == std::string_view::npos ? "" : entry.substr(semicolon + 1));
    if (name == wanted) {
      // The last of several entries for one name wins.
      own = weight;
    } else if (name == "*") {
      any = weight;
    }
  }
  // With "gzip;q=0, *;q=0.5", gzip gets 0 and br gets 500.
  if (own) return *own;
  if (wanted == "identity") return any.value_or(kLeastWeight);
  return any.value_or(0);
}

}  // namespace velmor::net
