/*
 * Reads and writes the comments of a pipeline text through the decoration that the TOML document
 * keeps around its keys, values and headers. Reading strips the comment marks and evens out blank
 * lines; writing compares the new note with the one read that way, then rewrites a single prefix
 * and renders the document again. Both sides choose the place of the pipeline's note through
 * pipeline_note_anchor, so a note is read back from where it was written. The reader also walks
 * each node's tables for the comments inside them, which the writer leaves alone.
 */
#include "edit/notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "edit/edit_frame.hpp"

namespace velmor {
namespace {

using edit::ChildKind;
using edit::TableRef;

// A final line break does not start another line, so `a` with a break after it gives one line,
// while a blank line in the middle is kept as an empty one. The CR of a CR LF pair is dropped
// here, so callers see the same lines for either ending.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      if (!line.empty()) lines.emplace_back(line);
      break;
    }
    lines.emplace_back(line);
    start = nl + 1;
  }
  return lines;
}

std::string rtrim(std::string_view s) {
  std::size_t end = s.find_last_not_of(" \t\r");
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

bool has_comment(std::string_view text) {
  return text.find('#') != std::string_view::npos;
}

// The anchor of the pipeline's note: the first root line (K) or the first root table (T).
struct Anchor {
  bool key = false;
  std::size_t section = 0;
};
std::optional<Anchor> pipeline_note_anchor(toml::Document& doc) {
  const auto& sections = doc.sections();
  const toml::Entry* k = sections[0].entries.empty() ? nullptr : &sections[0].entries.front();
  std::optional<std::size_t> t;
  for (std::size_t s = 1; s < sections.size() && !t; ++s)
    if (sections[s].type == toml::SectionType::Table && sections[s].header.size() == 1) t = s;
  // The order decides who wins: a commented root line, then a root table that has a comment or
  // stands without any root line, then the bare root line as the place for a first note. Only a
  // one-part `[table]` header counts, so a document holding just `[[node]]` blocks has no anchor.
  if (k && has_comment(k->key.front().decor.prefix.value_or(""))) return Anchor{true, 0};
  if (t && (!k || has_comment(sections[*t].prefix.value_or("")))) return Anchor{false, *t};
  if (k) return Anchor{true, 0};
  return std::nullopt;
}

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Collects the table's own lines first and its sub-tables after them, each by the same walk. `out`
// is shared by the whole recursion, so its last line tells whether a gap is still needed.
void table_inner_comments(const TableRef& table, std::vector<std::string>& out) {
  struct Aside {
    std::size_t place;
    std::optional<std::string> header;  // the text before the header
    TableRef table;
  };
  std::vector<Aside> aside;
  std::vector<toml::Entry*> own = table.own_entries();
  for (const std::string& key : table.keys()) {
    switch (table.kind(key)) {
      case ChildKind::Value:
        for (toml::Entry* e : own) {
          if (e->key.back().name != key) continue;
          append(out, comment_lines(e->key.front().decor.prefix.value_or("")));
          // A comment behind a value is tagged with its key, since it would lose its meaning apart
          // from the line: `low = 3 # limit` gives "`low`: limit".
          std::string after = e->value.decor.suffix.value_or("");
          if (has_comment(after)) {
            std::string joined;
            for (const std::string& line : comment_lines(after))
              if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
            out.push_back("`" + key + "`: " + joined);
          }
        }
        break;
      case ChildKind::Table: {
        TableRef sub = *table.table(key);
        if (sub.has_header()) {
          std::size_t s = *sub.lines_section();
          aside.push_back({s, table.doc().sections()[s].prefix, sub});
        } else {
          // A table without a header has no position of its own, so the largest place sorts it
          // behind those that have one.
          aside.push_back({SIZE_MAX, std::nullopt, sub});
        }
        break;
      }
      case ChildKind::TableArray:
        for (std::size_t s : table.table_array(key))
          aside.push_back({s, table.doc().sections()[s].prefix, TableRef::section(table.doc(), s)});
        break;
      case ChildKind::None:
        break;
    }
  }
  // Sections follow the order of the file rather than the order of the keys; the stable sort keeps
  // header-less tables, which share one place, in key order.
  std::stable_sort(aside.begin(), aside.end(),
                   [](const Aside& a, const Aside& b) { return a.place < b.place; });
  for (const Aside& a : aside) {
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    if (a.header) append(out, comment_lines(*a.header));
    table_inner_comments(a.table, out);
  }
}

// The decoration with its comment block replaced by `note`.
std::string note_prefix_rewrite(std::string_view old, std::string_view note, std::string_view eol,
                                bool for_node) {
  std::vector<std::string> lines = split_lines(old);
  // Indentation before the header (what follows the last line break) is kept.
  std::string indent;
  if (!old.empty() && old.back() != '\n' && !lines.empty() &&
      lines.back().find_first_not_of(" \t") == std::string::npos) {
    indent = lines.back();
    lines.pop_back();
  }
  auto blank = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };
  std::size_t lead = 0, trail = 0;
  while (lead < lines.size() && blank(lines[lead])) ++lead;
  // When every line is blank they all count as leading; counting them as trailing too would double
  // the gap.
  if (lead < lines.size())
    while (trail < lines.size() && blank(lines[lines.size() - 1 - trail])) ++trail;
  std::string out;
  // A node's header gets at least one line break before its note, which sets it apart from the
  // block above; the pipeline's note may start the file.
  for (std::size_t i = 0; i < (for_node ? std::max<std::size_t>(lead, 1) : lead); ++i) out += eol;
  std::vector<std::string> note_lines;
  if (!note.empty()) note_lines = split_lines(note);
  // An empty note line is written as a bare `#`, which comment_lines reads back as an empty line,
  // so the paragraphs of a note survive.
  for (const std::string& line : note_lines)
    out += (line.empty() ? "#" : "# " + line) + std::string(eol);
  std::size_t after = trail;
  // The pipeline's note is followed by at least one blank line, and removing it takes the blank
  // lines below it away as well.
  if (!for_node) after = note.empty() ? 0 : std::max<std::size_t>(trail, 1);
  for (std::size_t i = 0; i < after; ++i) out += eol;
  return out + indent;
}

}  // namespace

std::vector<std::string> comment_lines(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& raw : split_lines(text)) {
    std::size_t b = raw.find_first_not_of(" \t");
    std::string_view line =
        b == std::string::npos ? std::string_view() : std::string_view(raw).substr(b);
    if (!line.empty() && line.front() == '#') {
      line.remove_prefix(1);
      // Only one space is taken off, so deeper indentation inside a note is kept; text that is
      // neither blank nor a comment is passed over.
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      out.push_back(rtrim(line));
    } else if (line.empty()) {
      out.emplace_back();
    }
  }
  return out;
}

std::string note_from_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    // An empty line is kept only after a non-empty one, so empty, `a`, empty, empty, `b`, empty
    // becomes `a`, empty, `b` once the tail is trimmed.
    if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(line);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  return join_texts(kept, "\n");
}

Result<PipelineNotes> node_notes_read(std::string_view text) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  PipelineNotes notes;
  if (std::optional<Anchor> a = pipeline_note_anchor(doc)) {
    std::string before =
        a->key ? doc.sections()[0].entries.front().key.front().decor.prefix.value_or("")
               : doc.sections()[a->section].prefix.value_or("");
    notes.pipeline = note_from_lines(comment_lines(before));
  }
  for (std::size_t s : edit_node_sections(doc)) {
    std::optional<std::string> id = edit_node_id(doc, s);
    if (!id) continue;
    NodeNote n;
    n.id = *id;
    n.note = note_from_lines(comment_lines(doc.sections()[s].prefix.value_or("")));
    std::vector<std::string> inner;
    table_inner_comments(TableRef::section(doc, s), inner);
    n.comments = note_from_lines(inner);
    notes.nodes.push_back(std::move(n));
  }
  return notes;
}

Result<std::string> node_note_set(std::string_view text, const std::optional<std::string>& id,
                                  std::string_view words) {
  Result<PipelineNotes> read = node_notes_read(text);
  // The parse failure is carried as text only: the note command's failure is not a TOML one.
  if (!read.ok()) return Error(read.error().text());
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(words)) lines.push_back(rtrim(line));
  std::string note = note_from_lines(lines);
  std::string current;
  if (id) {
    auto it = std::find_if(read->nodes.begin(), read->nodes.end(),
                           [&](const NodeNote& n) { return n.id == *id; });
    if (it == read->nodes.end()) {
      std::string ids;
      for (const NodeNote& n : read->nodes) ids += (ids.empty() ? "" : ", ") + n.id;
      return Error(fmt::format("no node '{}' in this pipeline. It has: {}", *id, ids));
    }
    current = it->note;
  } else {
    current = read->pipeline;
  }
  // Both notes have been through note_from_lines, so a difference in blank lines or trailing
  // spaces alone is no change and the text is not rendered anew.
  if (note == current) return std::string(text);
  bool crlf = text.find("\r\n") != std::string_view::npos;
  std::string_view eol = crlf ? "\r\n" : "\n";
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  if (id) {
    // The dereference holds because the same text was just read and this id was found among its
    // nodes.
    std::size_t s = *edit_find_node(doc, *id);
    auto& prefix = doc.sections()[s].prefix;
    prefix = note_prefix_rewrite(prefix.value_or(""), note, eol, true);
  } else if (std::optional<Anchor> a = pipeline_note_anchor(doc)) {
    auto& prefix = a->key ? doc.sections()[0].entries.front().key.front().decor.prefix
                          : doc.sections()[a->section].prefix;
    prefix = note_prefix_rewrite(prefix.value_or(""), note, eol, false);
  }
  std::string out = doc.render();
  // One CR LF anywhere makes the whole result CR LF. Pairs are first reduced to LF and then every
  // LF is widened, so an existing pair does not gain a second CR.
  if (crlf) {
    std::string lf;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    out.clear();
    for (char c : lf) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  return out;
}

}  // namespace velmor
