// The icon rules. An icon is markup that the editor draws, and plug-in manifests come from
// outside, so the check looks at the elements and attributes as a markup parser sees them: a
// value in quotes cannot hide an attribute, and markup that does not parse is refused.
#include <array>
#include <string>

#include <pugixml.hpp>

#include "base/text.hpp"
#include "manifest/manifest_load.hpp"

namespace velmor {
namespace {

// Accepts an icon only if its tags and attributes are on two fixed lists and it parses as markup.
// check_icon tries pugixml first: a parsed icon is walked as a tree by check_tree, and one that
// fails to parse is scanned as raw text by check_tags. Both routes call check_tag_name and
// check_attribute, so a new rule belongs in those two and then holds either way. The first broken
// rule ends the check, and type_id is carried along just to name the manifest in the message.
constexpr std::array<std::string_view, 8> kShapes = {"path", "circle",   "ellipse", "rect",
                                                     "line", "polyline", "polygon", "g"};

// The match is exact and case-sensitive, so an attribute has to be added here in the spelling that
// icons use. The refusal text prints this list, so it stays in step by itself.
constexpr std::array<std::string_view, 23> kAttributes = {"d",
                                                          "cx",
                                                          "cy",
                                                          "r",
                                                          "rx",
                                                          "ry",
                                                          "x",
                                                          "y",
                                                          "x1",
                                                          "y1",
                                                          "x2",
                                                          "y2",
                                                          "points",
                                                          "width",
                                                          "height",
                                                          "fill",
                                                          "stroke",
                                                          "stroke-width",
                                                          "stroke-linecap",
                                                          "stroke-linejoin",
                                                          "fill-rule",
                                                          "transform",
                                                          "opacity"};

// N is deduced from the array, so one function serves both lists whatever their length.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

std::string prefix(std::string_view type_id) {
  return "in manifest '" + std::string(type_id) + "': ";
}

Error declaration_found(std::string_view type_id) {
  return Error(prefix(type_id) +
               "`icon` contains a declaration or a comment. It is the inside of an SVG, so only "
               "shapes belong in it.");
}

// The `svg` case comes before the list lookup, which would refuse it as well, so that an author
// who pasted a whole file is told to remove the wrapper.
Status check_tag_name(std::string_view name, std::string_view type_id) {
  if (name == "svg") {
    return Error(prefix(type_id) +
                 "`icon` carries its own `<svg>` wrapper. Write only what goes inside one: the "
                 "viewBox, the stroke weight and the cap style are set by the editor, so that "
                 "every tool's picture is drawn to the same 24x24 grid.");
  }
  if (!listed(kShapes, name)) {
    return Error(
        prefix(type_id) + "`icon` uses <" + std::string(name) +
        ">, which is not one of the shapes an icon may draw: " + join_texts(kShapes, ", ") + ".");
  }
  return ok();
}

// Goes from the specific refusals to the general one. Event handlers and references are not in
// kAttributes either, so the first two tests exist for their clearer messages and must stay ahead
// of the lookup.
Status check_attribute(std::string_view name, std::string_view value, std::string_view type_id) {
  if (name.size() >= 2 && name.starts_with("on")) {
    return Error(prefix(type_id) + "`icon` sets the event handler `" + std::string(name) + "`.");
  }
  // The suffix test catches a namespaced form such as `xlink:href` whatever prefix is used, while
  // the plain name is compared whole.
  if (name == "href" || (name.size() >= 5 && name.ends_with(":href"))) {
    return Error(prefix(type_id) + "`icon` sets `" + std::string(name) +
                 "`. An icon that can reference something is an icon that can fetch it, and the "
                 "editor is offline by design.");
  }
  if (!listed(kAttributes, name)) {
    return Error(prefix(type_id) + "`icon` sets `" + std::string(name) +
                 "`, which is not one of the attributes an icon may set: " +
                 join_texts(kAttributes, ", ") + ".");
  }
  // An attribute written without a value arrives here with an empty one, so a bare `fill` is
  // refused too.
  if ((name == "fill" || name == "stroke") && value != "currentColor" && value != "none") {
    return Error(prefix(type_id) + "`icon` paints `" + std::string(name) + "` as `" +
                 std::string(value) +
                 "`. An icon may use only `currentColor` or `none`, because the editor has a "
                 "light theme and a dark one and a fixed colour is a tool nobody can see in one "
                 "of them.");
  }
  return ok();
}

// Every element, attribute and non-text node of a parsed icon, in document order. Iterative, so
// that deep nesting cannot exhaust the stack.
Status check_tree(const pugi::xml_node& root, std::string_view type_id) {
  // An empty tree has no first child, so the loop is skipped and the result is ok. That is why
  // check_icon turns away blank text beforehand.
  pugi::xml_node node = root.first_child();
  while (node) {
    switch (node.type()) {
      case pugi::node_element:
        VELMOR_CHECK(check_tag_name(node.name(), type_id));
        for (const pugi::xml_attribute& a : node.attributes()) {
          VELMOR_CHECK(check_attribute(a.name(), a.value(), type_id));
        }
        break;
      case pugi::node_pcdata:
        break;  // text between tags is not examined
      // Anything that is neither an element nor plain text ends here: comments, declarations,
      // doctypes, processing instructions and CDATA sections. They reach this switch because
      // check_icon asks the parser to keep them.
      default:
        return declaration_found(type_id);
    }
    // Goes down first, then sideways. When a node has neither child nor next sibling, the loop
    // below climbs until an ancestor has a sibling or the root is reached. For
    // <g><path/></g><rect/> the order is g, path, rect.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != root) node = node.parent();
    // Coming back to the root means that the whole tree was seen. Without this test the walk would
    // try to step to a sibling of the root.
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return ok();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The same rules over markup that does not parse, tag by tag, so that an icon that breaks a rule
// is told which rule even when it is also malformed. Quoted values are read whole.
Status check_tags(std::string_view text, std::string_view type_id) {
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    std::size_t i = pos + 1;
    // A closing tag is checked by name like an opening one, so `</g>` yields `g`.
    if (i < n && text[i] == '/') ++i;
    if (i < n && (text[i] == '!' || text[i] == '?')) return declaration_found(type_id);
    const std::size_t name_start = i;
    while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    // A `<` at the end of the text or before a space yields an empty name, which is on no list and
    // so is refused.
    VELMOR_CHECK(check_tag_name(text.substr(name_start, i - name_start), type_id));
    while (i < n) {
      while (i < n && is_space(text[i])) ++i;
      if (i >= n) break;
      if (text[i] == '>') {
        ++i;
        break;
      }
      // Skips the slash of a self-closing tag. The attribute name loop stops at a slash, so
      // leaving it in place would produce an empty name.
      if (text[i] == '/') {
        ++i;
        continue;
      }
      const std::size_t attr_start = i;
      while (i < n && !is_space(text[i]) && text[i] != '=' && text[i] != '/' && text[i] != '>') ++i;
      const std::string_view name = text.substr(attr_start, i - attr_start);
      // Looks past spaces for `=` with a separate index. If there is none, i stays at the end of
      // the name and the value stays empty, so the next word is read as an attribute of its own.
      std::size_t after = i;
      while (after < n && is_space(text[after])) ++after;
      std::string_view value;
      if (after < n && text[after] == '=') {
        i = after + 1;
        while (i < n && is_space(text[i])) ++i;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
          const char quote = text[i];
          const std::size_t close = text.find(quote, i + 1);
          // An unclosed quote takes the rest of the text as the value, which also ends both loops.
          // With `r="4"` starting at 0, i is 2 and close is 4, so the value is the one character
          // at 3 and i moves on to 5.
          const std::size_t end = close == std::string_view::npos ? n : close;
          value = text.substr(i + 1, end - i - 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          const std::size_t value_start = i;
          while (i < n && !is_space(text[i]) && text[i] != '>') ++i;
          value = text.substr(value_start, i - value_start);
        }
      }
      VELMOR_CHECK(check_attribute(name, value, type_id));
    }
    // The next search starts behind this tag, so a `<` inside a quoted value is not taken for a
    // new tag. Since i is always past the old pos, the loop makes progress.
    pos = i;
  }
  return ok();
}

}  // namespace

// Returns ok on one path alone: the text is not blank, it parses, and check_tree finds nothing to
// refuse.
Status check_icon(std::string_view icon, std::string_view type_id) {
  std::size_t first = 0;
  while (first < icon.size() && is_space(icon[first])) ++first;
  if (first == icon.size()) {
    return Error(prefix(type_id) + "`icon` is empty. Leave the key out instead.");
  }

  pugi::xml_document document;
  // Without the comment, processing instruction, declaration and doctype flags pugixml would drop
  // those nodes silently and check_tree could not refuse them. parse_fragment is needed because an
  // icon is the inside of an SVG and need not have a single document element.
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                           pugi::parse_declaration | pugi::parse_doctype | pugi::parse_fragment;
  const pugi::xml_parse_result parsed =
      document.load_buffer(icon.data(), icon.size(), options, pugi::encoding_utf8);
  if (parsed) return check_tree(document, type_id);

  // A broken rule is reported in preference to the syntax error. When the tags all pass, the next
  // statement still returns an error, so malformed markup is never accepted.
  VELMOR_CHECK(check_tags(icon, type_id));
  return Error(prefix(type_id) + "`icon` is not well-formed markup (" +
               std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset) +
               "). Write each shape as a closed element with quoted values, such as "
               "<circle cx=\"12\" cy=\"12\" r=\"4\" />.");
}

}  // namespace velmor
