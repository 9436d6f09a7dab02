/*
 * Turns the text of a pipeline document into a PipelineFile and answers questions about the raw
 * text that need no parse. pipeline_format_check looks only at the first meaningful line;
 * pipeline_file_read does not call it, so a caller has to run the check first to get its message
 * ahead of any syntax error. The record readers are built once and nest by reference.
 * line_of_offset and LineIndex turn byte offsets into line numbers counted from 1, one by scanning
 * and the other from a stored index.
 */
#include "pipeline/pipeline_file.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

#include <algorithm>

#include <charconv>

namespace velmor {
namespace {

using toml::RecordReader;
using toml::Source;

// Values in `set` may be of any TOML kind; whether a node accepts them is not decided here.
const auto& variant_spec_reader() {
  static const auto reader = RecordReader<VariantSpec>("VariantSpec")
                                 .required("id", &VariantSpec::id, toml::read_string)
                                 .optional("label", &VariantSpec::label, toml::read_string)
                                 .optional("set", &VariantSpec::set, toml::map_of(toml::read_any));
  return reader;
}

// The only reader here that refuses unknown fields: a misspelt `persistent` is an error and not a
// setting that is quietly lost. `type` stays plain text at this stage.
const auto& variable_spec_reader() {
  static const auto reader = RecordReader<VariableSpec>("VariableSpec")
                                 .required("name", &VariableSpec::name, toml::read_string)
                                 .required("type", &VariableSpec::type, toml::read_string)
                                 .required("initial", &VariableSpec::initial, toml::read_any)
                                 .optional("persistent", &VariableSpec::persistent, toml::read_bool)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& flow_spec_reader() {
  static const auto reader =
      RecordReader<FlowSpec>("FlowSpec").required("start", &FlowSpec::start, toml::read_string);
  return reader;
}

const auto& node_spec_reader() {
  // `id` is read together with its place in the text. `next`, `params` and `authority` are kept as
  // raw TOML values, so an unsuitable shape inside them does not fail here.
  static const auto reader =
      RecordReader<NodeSpec>("NodeSpec")
          .required("id", &NodeSpec::id, toml::spanned(toml::read_string))
          .required("type", &NodeSpec::type, toml::read_string)
          .optional("label", &NodeSpec::label, toml::read_string)
          .optional("next", &NodeSpec::next, toml::read_any)
          .optional("outputs", &NodeSpec::outputs, toml::sequence_of(toml::read_string))
          .optional("enabled", &NodeSpec::enabled, toml::read_bool)
          .optional("params", &NodeSpec::params, toml::read_any)
          .optional("authority", &NodeSpec::authority, toml::read_any);
  return reader;
}

// The lambda refers to the reader instead of copying it, so it must be given one that outlives it.
// The function statics above do; a temporary would leave it dangling.
auto by_reference(const auto& reader) {
  return [&reader](const toml::Value& value, Source source) { return reader(value, source); };
}

const auto& pipeline_file_reader() {
  // All five keys are optional, so an empty document reads without error. `format_version` is not
  // among them; pipeline_format_check takes it from the raw text.
  static const auto reader =
      RecordReader<PipelineFile>("PipelineFile")
          .optional("default_variant", &PipelineFile::default_variant, toml::read_string)
          .optional("variant", &PipelineFile::variant,
                    toml::sequence_of(toml::spanned(by_reference(variant_spec_reader()))))
          .optional("variable", &PipelineFile::variable,
                    toml::sequence_of(by_reference(variable_spec_reader())))
          .optional("flow", &PipelineFile::flow, by_reference(flow_spec_reader()))
          .optional("node", &PipelineFile::node,
                    toml::sequence_of(by_reference(node_spec_reader())));
  return reader;
}

// The first key as the message about a misplaced version names it.
std::string first_key_of(std::string_view line) {
  // A table header such as `[[node]]` is named whole.
  if (!line.empty() && line.front() == '[') return std::string(line);
  std::size_t i = 0;
  while (i < line.size()) {
    // `name = 1` stops at the space and gives `name`. Where the search starts on a separator, j
    // equals i and it moves one on, so `= x` gives `x`; a line of separators alone leaves the loop
    // and is returned whole.
    std::size_t j = line.find_first_of("= ", i);
    if (j == std::string_view::npos) j = line.size();
    if (j > i) return std::string(line.substr(i, j - i));
    i = j + 1;
  }
  return std::string(line);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // std::from_chars accepts no plus sign, so one is removed first: `+2` gives 2, while `++2` fails
  // the digit test below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Refuses what TOML or C++ might otherwise allow in a number, such as `-1`, `1_0` and `0x2`.
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Catches overflow: 4294967295 is the largest value accepted, and 4294967296 gives none.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The error kind lets a caller tell a refused format from other failures without reading the
// message.
Error format_error(std::string message) {
  return Error(std::move(message), ErrorKind::UnreadableFormat);
}

}  // namespace

Result<PipelineFile> pipeline_file_read(std::string_view text) {
  return toml::read_document(text, pipeline_file_reader());
}

std::size_t line_of_offset(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

LineIndex::LineIndex(std::string_view text) {
  // The scan runs forwards, so the stored offsets ascend, which the binary search in line_of
  // needs.
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    line_feeds_.push_back(at);
}

std::size_t LineIndex::line_of(std::size_t offset) const {
  // lower_bound finds the first line feed at or after the offset, so the distance is the number of
  // line feeds before it. With line feeds at 1 and 3, offsets 2 and 3 both give 1 + 1 = 2, as
  // line_of_offset would.
  return 1 +
         static_cast<std::size_t>(std::lower_bound(line_feeds_.begin(), line_feeds_.end(), offset) -
                                  line_feeds_.begin());
}

std::optional<std::string_view> first_meaningful_line(std::string_view text) {
  // The TOML reader passes over a byte-order mark, so the check of the first line does too.
  text = without_byte_order_mark(text);
  std::size_t start = 0;
  // `<=` admits a start equal to the size, as with an empty text or after a final line feed. That
  // last piece is empty, and the test of `end` below then leaves the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_ascii_space(text.substr(start, end - start));
    // The returned view points into the caller's text, so it is valid only as long as that text
    // is.
    if (!line.empty() && line.front() != '#') return line;
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

bool looks_like_pipeline(std::string_view text) {
  auto line = first_meaningful_line(text);
  // 14 is the length of `format_version`. The number after it is not read, so a document of an
  // older or newer format still counts as a pipeline.
  return line && line->size() >= 14 && line->substr(0, 14) == "format_version";
}

// The first rule broken is the error, in this order: a meaningful line exists, it starts with the
// key, its value is a whole number, and that number is exactly the format this engine reads.
Status pipeline_format_check(std::string_view text) {
  const std::string version = std::to_string(kPipelineFormatVersion);
  auto line = first_meaningful_line(text);
  if (!line) {
    return format_error("this pipeline has no `format_version`. Add `format_version = " + version +
                        "` as its first line.\nIt is required rather than defaulted because a "
                        "file with no version is one no future engine can ever safely "
                        "interpret: defaulting it here would mean guessing on every file written "
                        "from now on.");
  }
  if (line->size() < 14 || line->substr(0, 14) != "format_version") {
    // The key comes from the file, so it goes through escape_for_terminal before it enters the
    // message.
    return format_error(
        "this pipeline does not start with `format_version`; the first key is `" +
        escape_for_terminal(first_key_of(*line)) + "`.\nAdd `format_version = " + version +
        "` as the first line. It has to be first rather than merely present: a future engine "
        "reading a newer document must be able to say `I am too old for this file` before it "
        "tries to parse syntax it does not know.");
  }
  // For `format_version = 7` the rest goes from ` = 7` to `= 7`, then ` 7`, then `7`. Only one
  // equals sign is removed, so a second one reaches parse_u32 and is refused.
  std::string_view rest = line->substr(14);
  while (!rest.empty() && is_ascii_space(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  rest = trim_ascii_space(rest);
  auto declared = parse_u32(rest);
  // A quoted number such as `"2"` ends here too, because the quotes are not digits.
  if (!declared) {
    return format_error("`format_version` must be a whole number; this file says `" +
                        escape_for_terminal(rest) + "`.");
  }
  const std::string n = std::to_string(*declared);
  // Newer and older formats are told apart because the remedies differ: a newer engine for the
  // one, a conversion of the document for the other.
  if (*declared > kPipelineFormatVersion) {
    return format_error("this pipeline declares format_version " + n +
                        ", and this engine reads format " + version +
                        ".\nThe file is not wrong \u2014 this engine is too old for it. Upgrade "
                        "Velmor, or open the pipeline with the engine version its lockfile pins.");
  }
  if (*declared < kPipelineFormatVersion) {
    return format_error(
        "this pipeline declares format_version " + n + ", and this engine reads format " + version +
        " and up.\nFormat 2 changed what an arrow between two nodes means. In format " + n +
        " an arrow said *what fed what*, and `inputs` carried it; now it says *what runs next*, "
        "and data is read by naming another node's member, such as `edge.contrast`, from "
        "anywhere.\nThe file is not wrong for what it was written against, and this engine will "
        "not guess: nothing in a format-1 document says what ran next, so reading its wires as a "
        "flowchart would invent an execution order. Convert it by hand, or with `velmor migrate` "
        "once that ships.");
  }
  return ok();
}

}  // namespace velmor
