// The telegram text of a telegram link (protocol `tcp` or `serial`): the framing settings with
// their escapes, the text of each value, building request and answer telegrams, cutting a byte
// stream into telegrams, and decoding a telegram against the declared fields.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/line.hpp"
#include "comms/link.hpp"

namespace velmor::comms {

// A link's framing, both texts already unescaped; never empty, and neither contains the other.
struct TelegramFraming {
  std::string separator = ",";
  std::string terminator = "\r\n";
};

// One direction of a telegram link: its root word, trimmed, and the declared fields' types.
struct TelegramHalf {
  std::string root;
  std::vector<FieldType> field_types;
};

// The longest run of bytes without a terminator that is still waited on.
inline constexpr std::size_t kTelegramCap = 65536;

Result<TelegramFraming> parse_telegram_framing(const LinkProfile& link);

// Turns \\, \n, \r, \t and \xNN into the characters they stand for (\xNN is U+00NN).
Result<std::string> unescape_telegram_text(std::string_view text);

// The text of one value in its position: 1/0, decimal whole numbers, reals in their shortest form
// without exponent (`NaN`, `inf`, `-inf`, `-0`), texts as held. A list gives its elements' texts
// joined by ",".
std::string telegram_value_text(const LinkValue& value);

// The root, then each value (a list's elements one by one), joined by the separator, then the
// terminator. A value whose text holds the separator or the terminator fails the whole telegram.
Result<std::string> encode_telegram(const TelegramFraming& framing, std::string_view root,
                                    std::span<const LinkValue> values);

// The answer: ResultValid first, then one value per answer field, a missing one sent as the
// field type's zero; values past the last field are not sent.
Result<std::string> encode_answer_telegram(const TelegramFraming& framing, std::string_view root,
                                           std::span<const FieldType> field_types,
                                           std::span<const std::optional<LinkValue>> values,
                                           bool result_valid);

// The next complete telegram from `stream`, kept in the connection's `buffer` between calls:
// the telegram (invalid UTF-8 replaced), none when the read time-out passed first, or a failure
// (the stream ended, a read failed, or 64 KiB came with no terminator, which empties the buffer).
Result<std::optional<std::string>> telegram_read_frame(std::string& buffer, LineStream& stream,
                                                       std::string_view terminator);

// One value per declared field, or the error text that says what is wrong with the telegram.
Result<std::vector<LinkValue>> decode_telegram(const TelegramFraming& framing,
                                               std::string_view text, std::string_view root,
                                               std::span<const FieldType> field_types);

// One value per field from the items after the root word (a list takes as many items as its
// length); the first item that fails gives "'{telegram}': {why}". The caller has checked that
// there are as many items as the fields take.
Result<std::vector<LinkValue>> telegram_field_values(std::span<const FieldType> field_types,
                                                     std::span<const std::string_view> items,
                                                     std::string_view text);

// One position read as a field type (a list's element types only, for lists).
Result<LinkValue> parse_telegram_value(std::string_view text, FieldType type);

// A half from a node's declaration (none: no root and no fields); the root is checked.
Result<TelegramHalf> telegram_half(std::string_view protocol, const Declaration* declaration);

}  // namespace velmor::comms
