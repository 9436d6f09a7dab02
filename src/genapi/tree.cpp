/*
 * Builds a NodeMap from a camera's GenICam XML and answers lookups on it. genapi_parse_xml loads
 * the text with pugixml, refuses a document type declaration, checks the references, then walks
 * the elements in document order. fill_node turns each named element into a FeatureNode, and the
 * selections it notes become the selected_by index at the end. Nodes refer to one another by name
 * only, so a lookup that follows a property has to cope with a name the tree lacks. Written values
 * live apart from the nodes, behind a lock.
 */
#include "genapi/tree.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>
#include <unordered_set>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::genapi {
namespace {

// One static empty list lets selectors_of return a reference even for a name nothing selects.
const std::vector<std::string>& no_names() {
  static const std::vector<std::string> none;
  return none;
}

// The length of a well-formed UTF-8 sequence ending at `end` (at least one byte).
std::size_t last_char_length(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Steps back over continuation bytes (10xxxxxx), three at the most, since a UTF-8 character has
  // no more than four bytes.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return end - start;
}

// ---------------------------------------------------------------------------------------------
// XML text: the five predefined entities and character references are all a description may use;
// it can declare no others, since a document type declaration is refused.

bool is_xml_char(char32_t cp) {
  // The ranges leave out NUL, most other control characters, the surrogates D800 to DFFF, and FFFE
  // and FFFF, so a character reference such as "&#0;" is refused although its digits are good.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Replaces the references of a text or attribute value with what they stand for; a reference to
// anything else, or a bare "&", is not well-formed XML.
Result<std::string> decode_references(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const std::size_t semi = raw.find(';', amp);
    // Without a semicolon the reference has no known end, so at most 12 bytes of it are quoted in
    // the error.
    const std::string_view ref =
        semi == std::string_view::npos ? raw.substr(amp, 12) : raw.substr(amp, semi - amp + 1);
    auto refuse = [&] {
      return Error("`" + std::string(ref) +
                   "` is no XML entity (only &lt; &gt; &amp; &apos; &quot; and character "
                   "references are)");
    };
    if (semi == std::string_view::npos) return refuse();
    const std::string_view body = raw.substr(amp + 1, semi - amp - 1);
    if (body == "lt") {
      out += '<';
    } else if (body == "gt") {
      out += '>';
    } else if (body == "amp") {
      out += '&';
    } else if (body == "apos") {
      out += '\'';
    } else if (body == "quot") {
      out += '"';
    } else if (body.size() >= 2 && body[0] == '#') {
      // "&#x41;" is read as hexadecimal 41, the letter A. Only a small x counts: "&#X41;" is taken
      // as decimal and fails at the X.
      const bool hex = body[1] == 'x';
      const std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // std::from_chars stops at the first character that is no digit without reporting an error,
      // so the end must be compared too; "&#12z;" would otherwise pass as 12.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          !is_xml_char(cp))
        return refuse();
      utf8_append(out, cp);
    } else {
      return refuse();
    }
    i = semi + 1;
  }
  return out;
}

bool needs_decoding(const char* text) {
  return std::strchr(text, '&') != nullptr;
}

// Checks every reference of the document, whether or not the tree keeps the text it stands in:
// one pass over the text, passing over comments, CDATA sections and processing instructions,
// where "&" stands for itself.
Status check_references(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kVerbatim[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  constexpr std::size_t npos = std::string_view::npos;
  // The next of a rare character at or after `from`; "&", "!" and "?" are rare in descriptions,
  // so the text is searched at memchr's speed rather than byte by byte.
  auto next = [&](char ch, std::size_t from) {
    if (from >= text.size()) return npos;
    const void* p = std::memchr(text.data() + from, ch, text.size() - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : npos;
  };
  std::size_t i = 0;
  std::size_t amp = next('&', 0);
  std::size_t bang = next('!', 0);
  std::size_t question = next('?', 0);
  for (;;) {
    // A position is searched anew only once i has moved past it, so no stretch of text is searched
    // twice for the same character and the pass stays linear.
    if (amp != npos && amp < i) amp = next('&', i);
    if (bang != npos && bang < i) bang = next('!', i);
    if (question != npos && question < i) question = next('?', i);
    const std::size_t at = std::min({amp, bang, question});
    if (at == npos) return ok();
    if (at != amp) {
      i = at + 1;
      // A "!" or "?" that does not follow an opening angle bracket is plain text, and the scan
      // goes on right after it.
      if (at == 0 || text[at - 1] != '<') continue;
      for (const auto& [open, close] : kVerbatim) {
        if (text.compare(at - 1, open.size(), open) != 0) continue;
        // The search starts behind the whole opening mark, so the dashes that open a comment
        // cannot also close it. A section that is never closed runs to the end of the text.
        const std::size_t end = text.find(close, at - 1 + open.size());
        i = end == npos ? text.size() : end + close.size();
        break;
      }
      continue;
    }
    // Markup and quotes end the search as well, so a bare "&" cannot borrow a semicolon from a
    // later attribute or element. The piece cut out for such an "&" holds a character no entity
    // has, or no semicolon at all, and decode_references refuses it.
    const std::size_t semi = text.find_first_of(";<&\"'", at + 1);
    const std::size_t stop =
        semi == npos || text[semi] != ';' ? std::min(text.size(), at + 12) : semi + 1;
    VELMOR_CHECK(decode_references(text.substr(at, stop - at)));
    i = stop;
  }
}

// The value of a text or attribute, its references replaced (already checked to be good).
std::string decoded(const char* raw) {
  if (!needs_decoding(raw)) return raw;
  Result<std::string> text = decode_references(raw);
  return text.ok() ? std::move(*text) : std::string(raw);
}

// Drops a namespace prefix, so "g:Integer" and "Integer" count as the same tag.
std::string_view local_name(const char* tag) {
  std::string_view name(tag);
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A child's text: that of its first child node when that is text (adjacent text and CDATA run
// together), trimmed; empty otherwise.
std::string element_text(const pugi::xml_node& element) {
  pugi::xml_node n = element.first_child();
  if (!n) return {};
  // The common case: one text without references.
  if (n.type() == pugi::node_pcdata) {
    const pugi::xml_node next = n.next_sibling();
    if ((!next || (next.type() != pugi::node_pcdata && next.type() != pugi::node_cdata)) &&
        !needs_decoding(n.value()))
      return std::string(trimmed(n.value()));
  }
  std::string text;
  // The reader keeps comments as nodes, so text broken by a comment ends there: "1", a comment and
  // "2" give "1". An ampersand in CDATA is literal, which is why only the plain text is decoded.
  while (n && (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)) {
    text += n.type() == pugi::node_pcdata ? decoded(n.value()) : std::string(n.value());
    n = n.next_sibling();
  }
  return std::string(trimmed(text));
}

// An absent attribute gives nullopt, one written with an empty value gives an empty string;
// callers rely on the difference to tell whether it is there.
std::optional<std::string> attribute(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute a = element.attribute(name);
  if (!a) return std::nullopt;
  return decoded(a.value());
}

// An entry without a Name, or whose Value is missing or no integer, gives nullopt, and fill_node
// leaves it out without failing the document.
std::optional<NodeEntry> read_entry(const pugi::xml_node& element) {
  std::optional<std::string> name = attribute(element, "Name");
  if (!name) return std::nullopt;
  // The texts of the first child of each tag; a first child without text counts as missing.
  static constexpr std::string_view kTags[] = {"Value",   "DisplayName",    "Description",
                                               "ToolTip", "pIsImplemented", "pIsAvailable"};
  std::optional<std::string> texts[std::size(kTags)];
  bool seen[std::size(kTags)] = {};
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view tag = local_name(c.name());
    for (std::size_t i = 0; i < std::size(kTags); ++i) {
      if (tag != kTags[i] || seen[i]) continue;
      // Set before the text is looked at, so an empty first Value is not made good by a second one
      // that holds a number.
      seen[i] = true;
      std::string text = element_text(c);
      if (!text.empty()) texts[i] = std::move(text);
    }
  }
  if (!texts[0]) return std::nullopt;
  const std::optional<std::int64_t> value = parse_integer_text(*texts[0]);
  if (!value) return std::nullopt;
  NodeEntry entry;
  entry.name = std::move(*name);
  entry.value = *value;
  entry.display_name = std::move(texts[1]);
  // The ToolTip stands in when there is no Description text.
  entry.description = texts[2] ? std::move(texts[2]) : std::move(texts[3]);
  entry.is_implemented = std::move(texts[4]);
  entry.is_available = std::move(texts[5]);
  return entry;
}

// Inline swiss knives pass with_offset as false, so their children keep no offset. Otherwise a
// literal Offset wins over pOffset when an element carries both.
NodeProperty read_property(const pugi::xml_node& element, bool with_offset) {
  NodeProperty p;
  p.tag = std::string(local_name(element.name()));
  p.text = element_text(element);
  if (!element.first_attribute()) return p;
  p.name = attribute(element, "Name");
  if (with_offset) {
    if (std::optional<std::string> literal = attribute(element, "Offset")) {
      p.offset = {PropertyOffset::Kind::Literal, std::string(trimmed(*literal))};
    } else if (std::optional<std::string> node = attribute(element, "pOffset")) {
      p.offset = {PropertyOffset::Kind::Node, std::string(trimmed(*node))};
    }
  }
  return p;
}

// A selector's name and the name of a feature it selects.
using Selection = std::pair<const std::string*, const std::string*>;

// Fills the node of element E, already in the tree under its name, and notes its selections.
void fill_node(NodeMap& tree, const pugi::xml_node& element, FeatureNode& node,
               std::vector<Selection>& selections) {
  const std::string& name = node.name;
  node.tag = std::string(local_name(element.name()));
  std::size_t children = 0;
  // Counts comments and entries too, so it is an upper bound: a child adds at most one property,
  // and the vector does not have to grow while it is filled.
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) ++children;
  node.props.reserve(children);
  int inline_count = 0;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view tag = local_name(c.name());
    if (tag == "EnumEntry") {
      if (std::optional<NodeEntry> entry = read_entry(c)) node.entries.push_back(std::move(*entry));
    } else if (tag == "IntSwissKnife") {
      // A swiss knife written inside a register computes part of its address: it becomes a node
      // of its own, R#0, R#1, ..., and the register points at it.
      FeatureNode knife;
      knife.name = name + "#" + std::to_string(inline_count++);
      knife.tag = "IntSwissKnife";
      for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling())
        if (k.type() == pugi::node_element) knife.props.push_back(read_property(k, false));
      NodeProperty pointer;
      pointer.tag = "pAddress";
      // The pointer goes into props where the knife stood, which keeps the order of the register's
      // address parts.
      pointer.text = knife.name;
      node.props.push_back(std::move(pointer));
      // The key needs its own copy because knife is moved away in the same call.
      std::string knife_name = knife.name;
      auto [it, inserted] = tree.nodes.try_emplace(std::move(knife_name), std::move(knife));
      // Selections are taken from the stored node, since they keep pointers into it and the local
      // knife is gone after this branch.
      if (inserted)
        for (const NodeProperty& p : it->second.props)
          if (p.tag == "pSelected") selections.emplace_back(&it->second.name, &p.text);
    } else {
      node.props.push_back(read_property(c, true));
    }
  }
  // Runs after the last push_back: a selection points at a property's text, and growing props
  // later would leave that pointer dangling. For the same reason the tree must keep its nodes in
  // place while more are added.
  for (const NodeProperty& p : node.props)
    if (p.tag == "pSelected") selections.emplace_back(&node.name, &p.text);
}

Error unreadable(std::string reason) {
  return Error("reading the camera's feature description (its GenICam XML)")
      .cause(std::move(reason));
}

}  // namespace

// The result is a view into the caller's text, so it lives only as long as that text does. ASCII
// is tested directly and the Unicode tables are asked only for bytes from 0x80 up.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const auto c = static_cast<unsigned char>(text[begin]);
    if (c < 0x80) {
      if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
      ++begin;
      continue;
    }
    // utf8_next advances a copy of the position, so begin moves only once the whole character has
    // proved to be white space.
    std::size_t next = begin;
    if (!is_white_space(utf8_next(text, next))) break;
    begin = next;
  }
  while (end > begin) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
      --end;
      continue;
    }
    const std::size_t length = last_char_length(text, end);
    std::size_t pos = end - length;
    // The character decoded from its supposed first byte has to finish exactly at end; if it does
    // not, the tail is no single whole character and is kept.
    if (!is_white_space(utf8_next(text, pos)) || pos != end) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

// Gives nullopt for anything but one whole number that fits an int64. The prefix is looked for
// before the sign, so "0x-10" gives -16 while "-0x10" gives nullopt.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  text = trimmed(text);
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Read as unsigned because the magnitude of the lowest int64, 2^63, does not fit a signed one.
  // "-9223372036854775808" passes the test below, and 0 - magnitude wraps to the right bit
  // pattern.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  // Large hexadecimal numbers do not wrap to negative ones: "0xFFFFFFFFFFFFFFFF" gives nullopt,
  // not -1.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// The class decides what kind of value a node holds, with registers and computed nodes joined to
// the plain type they yield. A tag outside the table gives nullopt. The keys are string literals,
// so the views in the static map stay valid.
std::optional<ValueClass> value_class(std::string_view tag) {
  static const std::unordered_map<std::string_view, ValueClass> classes = {
      {"Integer", ValueClass::Integer},         {"IntReg", ValueClass::Integer},
      {"MaskedIntReg", ValueClass::Integer},    {"IntConverter", ValueClass::Integer},
      {"IntSwissKnife", ValueClass::Integer},   {"Float", ValueClass::Floating},
      {"FloatReg", ValueClass::Floating},       {"Converter", ValueClass::Floating},
      {"SwissKnife", ValueClass::Floating},     {"Boolean", ValueClass::Switch},
      {"Enumeration", ValueClass::Enumeration}, {"String", ValueClass::Text},
      {"StringReg", ValueClass::Text},          {"Command", ValueClass::Command},
      {"Register", ValueClass::RawBytes},       {"StructReg", ValueClass::RawBytes},
      {"Category", ValueClass::Category},
  };
  auto it = classes.find(tag);
  if (it == classes.end()) return std::nullopt;
  return it->second;
}

// With several properties of one tag the first in document order wins; code that needs them all
// has to loop over props itself.
const NodeProperty* FeatureNode::find_property(std::string_view tag) const {
  for (const NodeProperty& p : props)
    if (p.tag == tag) return &p;
  return nullptr;
}

// The view points into the node and must not outlive it. A property that is present but has no
// text gives an empty view, not nullopt.
std::optional<std::string_view> FeatureNode::property(std::string_view tag) const {
  const NodeProperty* p = find_property(tag);
  if (!p) return std::nullopt;
  return std::string_view(p->text);
}

Visibility FeatureNode::visibility() const {
  const std::optional<std::string_view> v = property("Visibility");
  if (v == "Expert") return Visibility::Expert;
  if (v == "Guru") return Visibility::Guru;
  if (v == "Invisible") return Visibility::Invisible;
  // A missing or unknown Visibility counts as Beginner, so such a feature is shown rather than
  // hidden.
  return Visibility::Beginner;
}

// Written holds a std::mutex, which cannot be moved; keeping it behind a pointer lets the map
// itself be moved out of genapi_parse_xml.
NodeMap::NodeMap() : written_(std::make_unique<Written>()) {}

bool NodeMap::has_feature(std::string_view name) const {
  return find(name) != nullptr;
}

const FeatureNode* NodeMap::find(std::string_view name) const {
  auto it = nodes.find(name);
  return it == nodes.end() ? nullptr : &it->second;
}

// Differs from find only in turning an absent name into an error that quotes it. The pointer still
// belongs to the tree.
Result<const FeatureNode*> NodeMap::node(std::string_view name) const {
  if (const FeatureNode* n = find(name)) return n;
  return Error("`" + std::string(name) + "` is not in this camera's XML");
}

const std::vector<std::string>& NodeMap::selectors_of(std::string_view name) const {
  auto it = selected_by.find(name);
  return it == selected_by.end() ? no_names() : it->second;
}

// True for a node that selects something and whose pValue chain ends at an Enumeration or Integer
// without a pValue of its own. The nodes reached on the way must have one of these two tags as
// well; the first node's tag matters only when it has no pValue.
bool NodeMap::is_held_selector(std::string_view name) const {
  const FeatureNode* n = find(name);
  if (!n || !n->find_property("pSelected")) return false;
  auto held_tag = [](const FeatureNode& node) {
    return node.tag == "Enumeration" || node.tag == "Integer";
  };
  for (int steps = 0;; ++steps) {
    const std::optional<std::string_view> target = n->property("pValue");
    if (!target) return held_tag(*n);
    // Seven links may be followed and an eighth gives false, which also ends a chain that loops
    // back on itself.
    if (steps == 7) return false;
    n = find(*target);
    if (!n || !held_tag(*n)) return false;
  }
}

// Walks the references from feature and reports whether other can be reached. A feature depends on
// itself, because the first name popped is feature.
bool NodeMap::depends_on(std::string_view feature, std::string_view other) const {
  auto ends_with = [&](std::string_view suffix) {
    return other.size() >= suffix.size() && other.substr(other.size() - suffix.size()) == suffix;
  };
  // A name with one of these endings counts as a dependency of every feature, even when no
  // reference in the tree leads to it.
  if (ends_with("Selector") || ends_with("Index")) return true;
  static constexpr std::string_view kReferences[] = {
      "pValue", "pIndex", "pLength", "pAddress", "pVariable", "pValueCopy", "pCommandValue"};
  // The stack and the visited set hold views of the argument and of texts in the tree, so neither
  // may change during the walk.
  std::vector<std::string_view> stack{feature};
  std::unordered_set<std::string_view> visited;
  while (!stack.empty()) {
    const std::string_view name = stack.back();
    stack.pop_back();
    if (name == other) return true;
    // Nodes may refer to each other in a circle; without this test the loop would not end.
    if (!visited.insert(name).second) continue;
    const FeatureNode* n = find(name);
    if (!n) continue;
    for (const NodeProperty& p : n->props)
      if (std::find(std::begin(kReferences), std::end(kReferences), p.tag) != std::end(kReferences))
        stack.push_back(p.text);
  }
  return false;
}

std::optional<WrittenValue> NodeMap::written_value(std::string_view name) const {
  const std::lock_guard<std::mutex> hold(written_->lock);
  auto it = written_->values.find(name);
  if (it == written_->values.end()) return std::nullopt;
  // Returns a copy made under the lock, so the caller keeps no reference that a later
  // store_written could change.
  return it->second;
}

// Can be const because the change goes through the pointer to Written, and the lock lets several
// threads share one tree here. A second value for the same name replaces the first.
void NodeMap::store_written(std::string_view name, WrittenValue value) const {
  const std::lock_guard<std::mutex> hold(written_->lock);
  written_->values.insert_or_assign(std::string(name), std::move(value));
}

bool is_held_selector(const NodeMap& tree, std::string_view name) {
  return tree.is_held_selector(name);
}

// On comes first, off second. A tag that is missing keeps its default, so an OnValue of "0x10"
// alone gives 16 and 0, while one that is present but unreadable is an error.
Result<std::pair<std::int64_t, std::int64_t>> boolean_on_off(const FeatureNode& node) {
  std::int64_t values[2] = {1, 0};
  const char* const tags[2] = {"OnValue", "OffValue"};
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string_view> text = node.property(tags[i]);
    if (!text) continue;
    const std::optional<std::int64_t> value = parse_integer_text(*text);
    if (!value)
      return Error("`" + node.name + "`'s " + tags[i] + " `" + std::string(*text) +
                   "` is not a number");
    values[i] = *value;
  }
  return std::pair{values[0], values[1]};
}

Result<NodeMap> genapi_parse_xml(std::string_view text) {
  pugi::xml_document document;
  // References are decoded here rather than by the reader, so that one it does not know fails.
  const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_doctype | pugi::parse_wconv_attribute;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!parsed)
    return unreadable(std::string(parsed.description()) + " at byte " +
                      std::to_string(parsed.offset));
  const pugi::xml_node root = document.document_element();
  for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype)
      return unreadable("a document type declaration is not accepted");
  // Looks at the raw text as well, independent of the nodes the reader made. Only a match before
  // the root element counts, so the same words in a CDATA section inside the root do no harm.
  const std::size_t doctype = text.find("<!DOCTYPE");
  if (doctype != std::string_view::npos &&
      (!root || doctype < static_cast<std::size_t>(root.offset_debug())))
    return unreadable("a document type declaration is not accepted");
  if (!root) return unreadable("the text holds no root element");
  // Must come before the walk, because decoded falls back to the raw text when a reference is bad
  // and would hide the error.
  if (Status references = check_references(text); !references.ok())
    return unreadable(references.error().text());

  NodeMap tree;
  tree.nodes.reserve(text.size() / 128);
  // The elements are taken in document order, descending into groups, and a name already taken
  // is kept: the element that stands first in the document is the one the tree holds, also for
  // the nodes made of inline swiss knives.
  std::vector<Selection> selections;
  pugi::xml_node n = root.first_child();
  // Walks with parent and sibling links instead of recursion, so deeply nested groups use no call
  // stack.
  while (n) {
    if (n.type() == pugi::node_element) {
      if (local_name(n.name()) == "Group") {
        if (const pugi::xml_node first = n.first_child()) {
          n = first;
          continue;
        }
      } else if (std::optional<std::string> name = attribute(n, "Name")) {
        auto [it, inserted] = tree.nodes.try_emplace(std::move(*name));
        if (inserted) {
          // The name was moved into the map, so it is copied back from the key.
          it->second.name = it->first;
          fill_node(tree, n, it->second, selections);
        }
      }
    }
    // Climbs out of groups that are finished until one has a next sibling. Reaching the root ends
    // the walk, so nothing beside the root is visited.
    while (n && !n.next_sibling()) {
      n = n.parent();
      if (n == root) n = pugi::xml_node();
    }
    if (n) n = n.next_sibling();
  }
  if (tree.nodes.empty()) return Error("the camera's feature description holds no features");

  // Selectors by the feature they select, each list in byte order of the selectors' names.
  std::stable_sort(selections.begin(), selections.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  // The selections point at strings inside the tree, so this has to be done while the nodes are
  // still in place.
  for (const auto& [selector, feature] : selections)
    tree.selected_by[*feature].push_back(*selector);
  return tree;
}

}  // namespace velmor::genapi
