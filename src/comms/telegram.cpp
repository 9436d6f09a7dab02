/*
 * Turns link values into delimited text telegrams and back. A telegram is a root, then each value
 * behind a separator, then a terminator. parse_telegram_framing supplies the two delimiters, and
 * the encoding, reading and decoding functions rely on its promise that neither is empty nor
 * contains the other. On the way in, telegram_read_frame cuts one telegram off a byte buffer that
 * the caller keeps between calls, decode_telegram splits it and checks its root and field count,
 * and telegram_field_values rebuilds typed values and lists.
 */
#include "comms/telegram.hpp"

#include <cerrno>
#include <cstring>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::comms {

namespace {

// Gives -1 for a character that is no hex digit, which the \x escape below tests for.
int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Walks nested lists depth first, so items keep their order and an empty list adds nothing. The
// pointers refer into the caller's values, which must outlive out.
void flatten(const LinkValue& value, std::vector<const LinkValue*>& out) {
  if (value.kind() == LinkValueKind::List) {
    for (const LinkValue& item : value.as_list()) flatten(item, out);
  } else {
    out.push_back(&value);
  }
}

// How many separated texts a field takes up in a telegram: a list of length 3 takes three, any
// other field one.
std::size_t positions(FieldType type) {
  return type.is_list() ? type.length : 1;
}

}  // namespace

Result<std::string> unescape_telegram_text(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8_next(text, pos);
    if (c != U'\\') {
      utf8_append(out, c);
      continue;
    }
    // A backslash at the very end has no character after it to read, so it is refused before the
    // next utf8_next.
    if (pos >= text.size()) {
      return Error("`\\` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN");
    }
    const std::size_t escape_start = pos;
    const char32_t e = utf8_next(text, pos);
    switch (e) {
      case U'\\':
        out += '\\';
        break;
      case U'n':
        out += '\n';
        break;
      case U'r':
        out += '\r';
        break;
      case U't':
        out += '\t';
        break;
      case U'x': {
        const std::size_t digits_start = pos;
        int value = 0;
        bool good = true;
        // Each turn shifts the value by one hex digit: "0D" gives 0, then 0 * 16 + 13 = 13, a
        // carriage return. After a bad digit the loop still goes on, so that the message can quote
        // both characters; the value is then thrown away.
        for (int k = 0; k < 2; ++k) {
          if (pos >= text.size()) {
            good = false;
            break;
          }
          const int d = hex_digit(utf8_next(text, pos));
          if (d < 0) good = false;
          value = value * 16 + d;
        }
        if (!good) {
          return Error("`\\x" + std::string(text.substr(digits_start, pos - digits_start)) +
                       "` is not a byte; write two hex digits, such as \\x03");
        }
        utf8_append(out, static_cast<char32_t>(value));
        break;
      }
      default:
        return Error("`\\" + std::string(text.substr(escape_start, pos - escape_start)) +
                     "` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN");
    }
  }
  return out;
}

Result<TelegramFraming> parse_telegram_framing(const LinkProfile& link) {
  TelegramFraming framing;
  // The defaults are written as escapes because they pass through the same unescaping as the
  // user's text: an absent terminator becomes the two bytes carriage return and line feed.
  VELMOR_TRY_ASSIGN(framing.separator,
                    unescape_telegram_text(link_param_str(link, "separator").value_or(",")));
  VELMOR_TRY_ASSIGN(framing.terminator,
                    unescape_telegram_text(link_param_str(link, "terminator").value_or("\\r\\n")));
  // Emptiness has to be ruled out before the overlap test, since an empty text is found inside
  // every other and would get the wrong message. The loops below depend on it too: an empty
  // separator would keep decode_telegram at the same position forever.
  if (framing.separator.empty() || framing.terminator.empty()) {
    return Error("link '" + link.name +
                 "': a telegram needs a `separator` between fields and a `terminator` after the "
                 "last, and neither can be empty. Usual: separator = \",\", terminator = "
                 "\"\\r\\n\".");
  }
  // Containment is refused in both directions, not just equality: with "\r" as separator and
  // "\r\n" as terminator, the end of a telegram would also read as the start of another field.
  if (holds(framing.terminator, framing.separator) ||
      holds(framing.separator, framing.terminator)) {
    return Error("link '" + link.name +
                 "': the separator and the terminator must differ, or a field could end a "
                 "telegram");
  }
  return framing;
}

// Bools become 1 or 0, which parse_telegram_value reads back. Lists recurse and join with a plain
// comma whatever the framing says, but encode_telegram flattens its values first, so that comma
// never stands in for the configured separator.
std::string telegram_value_text(const LinkValue& value) {
  switch (value.kind()) {
    case LinkValueKind::Bool:
      return value.as_bool() ? "1" : "0";
    case LinkValueKind::Int:
      return std::to_string(value.as_int());
    case LinkValueKind::Real:
      return number_text(value.as_real());
    case LinkValueKind::Str:
      return value.as_str();
    case LinkValueKind::List:
      break;
  }
  std::string out;
  for (const LinkValue& item : value.as_list()) {
    if (!out.empty()) out += ",";
    out += telegram_value_text(item);
  }
  return out;
}

// Lists lose their brackets and become plain fields in order: root "R" with the values 1 and the
// list 2, 3 gives "R,1,2,3" and the terminator under the default framing. The receiver must know
// the field types to put the list together again.
Result<std::string> encode_telegram(const TelegramFraming& framing, std::string_view root,
                                    std::span<const LinkValue> values) {
  std::vector<const LinkValue*> pieces;
  for (const LinkValue& value : values) flatten(value, pieces);
  std::string out(root);
  for (const LinkValue* piece : pieces) {
    const std::string text = telegram_value_text(*piece);
    // There is no quoting or escaping inside a telegram, so a value holding a delimiter can only
    // be refused.
    if (holds(text, framing.separator) || holds(text, framing.terminator)) {
      return Error(piece->text() +
                   " cannot be sent: it holds the separator or the terminator, which would split "
                   "the telegram in the wrong place");
    }
    out += framing.separator;
    out += text;
  }
  out += framing.terminator;
  return out;
}

// The result flag goes first, ahead of the declared fields. A value that is absent, or lies beyond
// the end of a shorter span, is sent as the zero of its type, so that later values keep their
// positions. An empty span is therefore a valid way to send no values at all.
Result<std::string> encode_answer_telegram(const TelegramFraming& framing, std::string_view root,
                                           std::span<const FieldType> field_types,
                                           std::span<const std::optional<LinkValue>> values,
                                           bool result_valid) {
  std::vector<LinkValue> sent;
  sent.reserve(field_types.size() + 1);
  sent.push_back(LinkValue::boolean(result_valid));
  for (std::size_t i = 0; i < field_types.size(); ++i) {
    if (i < values.size() && values[i]) {
      sent.push_back(*values[i]);
    } else {
      sent.push_back(LinkValue::zero(field_types[i]));
    }
  }
  return encode_telegram(framing, root, sent);
}

// Has three outcomes: a telegram without its terminator, an empty optional when a read timed out,
// or an error. Bytes after the terminator stay in the buffer, so two telegrams that came in one
// read are given out by two calls, the second without reading. Pass the same buffer for the whole
// life of a connection.
Result<std::optional<std::string>> telegram_read_frame(std::string& buffer, LineStream& stream,
                                                       std::string_view terminator) {
  // Every call searches from the first buffered byte; within one call only the bytes a read
  // added (and the few before them a terminator may straddle) are searched again.
  std::size_t search_from = 0;
  for (;;) {
    if (buffer.size() >= terminator.size()) {
      const std::size_t k = std::string_view(buffer).find(terminator, search_from);
      if (k != std::string_view::npos) {
        std::string telegram = utf8_lossy(std::string_view(buffer).substr(0, k));
        buffer.erase(0, k + terminator.size());
        return std::optional<std::string>(std::move(telegram));
      }
      // Keeps one byte less than the terminator's length in view: with 10 bytes buffered and a
      // terminator of 2, the next search starts at index 9, where a carriage return may be waiting
      // for its line feed.
      search_from = buffer.size() - terminator.size() + 1;
    }
    // Tested after the search, so a complete telegram is still delivered from a buffer over the
    // cap. Clearing lets a later call start afresh instead of failing again on the same bytes.
    if (buffer.size() > kTelegramCap) {
      buffer.clear();
      return Error("64 KiB with no terminator; is the terminator right?", ErrorKind::Io);
    }
    char chunk[1024];
    const LineRead r = stream.read(chunk, sizeof chunk);
    // A time-out is not a failure: what has arrived so far stays buffered for the next call.
    if (r.timed_out()) return std::optional<std::string>();
    if (r.error != 0) return os_error(r.error);
    if (r.count == 0) {
      return Error("the stream ended: the other end closed the connection", ErrorKind::Io);
    }
    buffer.append(chunk, r.count);
  }
}

Result<LinkValue> parse_telegram_value(std::string_view text, FieldType type) {
  const std::string quoted = "'" + std::string(text) + "'";
  switch (type.kind) {
    case FieldKind::Bool: {
      const std::string word = ascii_lower(trim(text));
      if (word == "1" || word == "true") return LinkValue::boolean(true);
      if (word == "0" || word == "false") return LinkValue::boolean(false);
      return Error(quoted + " is not a bool; send 1 or 0");
    }
    case FieldKind::Int:
    case FieldKind::Verdict:
      if (auto n = parse_whole_number(trim(text))) return LinkValue::integer(*n);
      return Error(quoted + " is not a whole number");
    case FieldKind::Real:
      if (auto x = parse_real_number(trim(text))) return LinkValue::real(*x);
      return Error(quoted + " is not a number; send it with a point, such as 12.5");
    // Strings keep their surrounding spaces, unlike the other kinds, which are trimmed before
    // reading.
    case FieldKind::String:
      return LinkValue::str(std::string(text));
    case FieldKind::List:
      break;
  }
  // A list type reads the text as one element; collecting the elements is left to
  // telegram_field_values.
  return parse_telegram_value(text, type.element_type());
}

Result<std::vector<LinkValue>> decode_telegram(const TelegramFraming& framing,
                                               std::string_view text, std::string_view root,
                                               std::span<const FieldType> field_types) {
  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0;;) {
    const std::size_t next = text.find(framing.separator, pos);
    if (next == std::string_view::npos) {
      // The rest is always pushed, even when empty, so pieces.front() exists for an empty text. A
      // trailing separator likewise adds an empty field: "R,5," counts as two fields after the
      // root.
      pieces.push_back(text.substr(pos));
      break;
    }
    pieces.push_back(text.substr(pos, next - pos));
    pos = next + framing.separator.size();
  }
  const std::string whole(text);
  // The comparison is exact, so spaces around a received root make it a different one.
  if (pieces.front() != root) {
    return Error("'" + whole + "' does not start with '" + std::string(root) + "'");
  }
  std::size_t expected = 0;
  // Counts positions, not fields: an Int and a list of 3 expect four texts after the root.
  for (const FieldType& type : field_types) expected += positions(type);
  const std::size_t found = pieces.size() - 1;
  if (found != expected) {
    return Error("'" + whole + "' has " + std::to_string(found) + " fields after '" +
                 std::string(root) + "', and " + std::to_string(expected) + " were expected");
  }
  return telegram_field_values(field_types, std::span(pieces).subspan(1), text);
}

// Consumes items from left to right: an Int and an Int list of 3 turn "7", "1", "2", "3" into 7
// and the list 1, 2, 3. Running short is an error, while items left over are ignored, so a caller
// that minds them must compare the counts first, as decode_telegram does.
Result<std::vector<LinkValue>> telegram_field_values(std::span<const FieldType> field_types,
                                                     std::span<const std::string_view> items,
                                                     std::string_view text) {
  std::vector<LinkValue> values;
  values.reserve(field_types.size());
  std::size_t at = 0;
  auto read = [&](FieldType type) -> Result<LinkValue> {
    if (at >= items.size()) return Error("'" + std::string(text) + "' is too short");
    Result<LinkValue> value = parse_telegram_value(items[at++], type);
    if (!value.ok()) return Error("'" + std::string(text) + "': " + value.error().root());
    return value;
  };
  for (const FieldType& type : field_types) {
    if (!type.is_list()) {
      VELMOR_TRY_ASSIGN(LinkValue value, read(type));
      values.push_back(std::move(value));
      continue;
    }
    // Inside this block the name items hides the parameter, but read captured the parameter and
    // still takes its texts from there.
    std::vector<LinkValue> items;
    items.reserve(type.length);
    for (std::size_t k = 0; k < type.length; ++k) {
      VELMOR_TRY_ASSIGN(LinkValue item, read(type.element_type()));
      items.push_back(std::move(item));
    }
    values.push_back(LinkValue::list(std::move(items)));
  }
  return values;
}

// A missing declaration is allowed and gives a default half. The root is trimmed here because
// decode_telegram compares it exactly.
Result<TelegramHalf> telegram_half(std::string_view protocol, const Declaration* declaration) {
  if (declaration == nullptr) return TelegramHalf{};
  // Handshake flags give no points on a telegram link; the root check is what matters here.
  VELMOR_CHECK(field_addresses(protocol, declaration->root, {}, declaration->fields));
  TelegramHalf half;
  half.root = trim(declaration->root);
  for (const LinkField& field : declaration->fields) half.field_types.push_back(field.type);
  return half;
}

}  // namespace velmor::comms
