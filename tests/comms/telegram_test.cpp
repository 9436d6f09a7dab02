/*
 * Tests the telegram text format: framing settings, value texts, encoding, decoding, and cutting
 * telegrams out of a byte stream. Encoder and decoder share a TelegramFraming, by default a comma
 * between fields and CR LF at the end, and a root word that opens the telegram. The decoder is
 * given the text without its terminator, as telegram_read_frame hands it out. The stream tests run
 * over a real loopback connection, and the bytes not yet used stay in a buffer that the test owns
 * and passes to each call.
 */
#include "comms/telegram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comms/comms_support.hpp"
#include "net/socket.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;
using LV = LinkValue;

using test_support::failure;

// An absent optional leaves its setting out of the link, which is how the tests reach the parser's
// defaults.
LinkProfile framing_link(std::optional<std::string> separator,
                         std::optional<std::string> terminator) {
  LinkProfile link{"press", "tcp", {}};
  if (separator) link.settings.add("separator", toml::Value::string(*separator));
  if (terminator) link.settings.add("terminator", toml::Value::string(*terminator));
  return link;
}

using test_support::list;

TEST(TelegramFraming, DefaultsEscapesAndRefusals) {
  TelegramFraming f = parse_telegram_framing(framing_link({}, {})).value();
  EXPECT_EQ(f.separator, ",");
  EXPECT_EQ(f.terminator, "\r\n");
  // The settings carry escapes as plain text, here a backslash and a `t`, and the parser turns
  // them into the one character.
  f = parse_telegram_framing(framing_link("\\t", "\\x03")).value();
  EXPECT_EQ(f.separator, "\t");
  EXPECT_EQ(f.terminator, "\x03");
  // `\xFF` stands for the character U+00FF, and the result is UTF-8, so one escape gives the two
  // bytes C3 BF.
  f = parse_telegram_framing(framing_link(" ", "\\xFF")).value();
  EXPECT_EQ(f.separator, " ");
  EXPECT_EQ(f.terminator, "\xc3\xbf");
  // A setting of another kind counts as missing.
  LinkProfile odd = framing_link({}, {});
  odd.settings.add("separator", toml::Value::integer(1));
  EXPECT_EQ(parse_telegram_framing(odd).value().separator, ",");

  const std::string differ =
      "link 'press': the separator and the terminator must differ, or a field could end a "
      "telegram";
  // Being different is not enough: neither text may contain the other. `;` lies inside `;` CR LF,
  // `b` lies inside `ab`, and the newline lies inside the default terminator.
  EXPECT_EQ(failure(parse_telegram_framing(framing_link(";", ";\\r\\n"))), differ);
  EXPECT_EQ(failure(parse_telegram_framing(framing_link("ab", "b"))), differ);
  EXPECT_EQ(failure(parse_telegram_framing(framing_link("\\n", {}))), differ);
  EXPECT_EQ(failure(parse_telegram_framing(framing_link("x", "x"))), differ);
  EXPECT_TRUE(parse_telegram_framing(framing_link("\\x01", "\\x02")).ok());
  EXPECT_EQ(failure(parse_telegram_framing(framing_link("", {}))),
            "link 'press': a telegram needs a `separator` between fields and a `terminator` after "
            "the last, and neither can be empty. Usual: separator = \",\", terminator = "
            "\"\\r\\n\".");

  struct Case {
    std::string text;
    std::string error;
  };
  // The message quotes the faulty escape as far as it goes. In the last case that takes in `é`,
  // two bytes in UTF-8, which must not be cut in half.
  for (const Case& c : {
           Case{"\\q", "`\\q` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN"},
           Case{"a\\", "`\\` is not an escape this understands; use \\r, \\n, \\t, \\\\ or \\xNN"},
           Case{"\\x4", "`\\x4` is not a byte; write two hex digits, such as \\x03"},
           Case{"\\xg1", "`\\xg1` is not a byte; write two hex digits, such as \\x03"},
           Case{"\\x", "`\\x` is not a byte; write two hex digits, such as \\x03"},
           Case{"\\xé1", "`\\xé1` is not a byte; write two hex digits, such as \\x03"},
       }) {
    EXPECT_EQ(failure(unescape_telegram_text(c.text)), c.error) << c.text;
  }
  EXPECT_EQ(unescape_telegram_text("\\\\\\r\\n\\t\\x41é").value(), "\\\r\n\tAé");
}

TEST(TelegramText, ValueTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    LinkValue value;
    std::string text;
  };
  // Reals use plain decimals: no point when the value is whole, no exponent even for 1e20, and the
  // sign of a negative zero is kept. A string goes out unchanged, so the comma in " a,b " passes
  // here; it is encode_telegram that refuses it.
  for (const Case& c :
       {Case{LV::boolean(true), "1"}, Case{LV::boolean(false), "0"}, Case{LV::integer(-42), "-42"},
        Case{LV::real(12.5), "12.5"}, Case{LV::real(3), "3"}, Case{LV::real(-0.25), "-0.25"},
        Case{LV::real(0.0001), "0.0001"}, Case{LV::real(1e20), "100000000000000000000"},
        Case{LV::real(-0.0), "-0"}, Case{LV::real(std::nan("")), "NaN"}, Case{LV::real(inf), "inf"},
        Case{LV::real(-inf), "-inf"}, Case{LV::str(" a,b "), " a,b "}}) {
    EXPECT_EQ(telegram_value_text(c.value), c.text);
  }
}

TEST(TelegramText, EncodeAndAnswer) {
  const TelegramFraming f;
  const LinkValue request[] = {LV::str("A-1042"), LV::integer(7)};
  EXPECT_EQ(encode_telegram(f, "TRIG", request).value(), "TRIG,A-1042,7\r\n");

  const FieldType types[] = {FieldType::verdict(), FieldType::real(), list(FieldKind::Int, 3)};
  // There are three types and four values; the 99 has no type to go with and is left out of the
  // telegram.
  const std::optional<LinkValue> answer[] = {
      LV::integer(3), LV::real(2.0), LV::list({LV::integer(4), LV::integer(5), LV::integer(6)}),
      LV::integer(99)};
  // The first field after the root is the flag, `true` as 1. Then come the verdict 3, the real 2.0
  // as `2`, and the list spread over three fields.
  EXPECT_EQ(encode_answer_telegram(f, "RES", types, answer, true).value(), "RES,1,3,2,4,5,6\r\n");
  // Missing values are sent as zeros; a value goes as the kind it holds.
  const std::optional<LinkValue> partial[] = {std::nullopt, LV::str("x")};
  // After the flag 0 come the missing verdict as 0, the string `x` in the place of the real, and
  // three zeros, since a missing list still fills its declared length.
  EXPECT_EQ(encode_answer_telegram(f, "RES", types, partial, false).value(), "RES,0,0,x,0,0,0\r\n");
  EXPECT_EQ(encode_answer_telegram(f, "RES", types, {}, false).value(), "RES,0,0,0,0,0,0\r\n");
  const FieldType strings[] = {FieldType::string(), FieldType::boolean()};
  // A missing string leaves its field empty instead of sending a zero, hence the two commas in a
  // row.
  EXPECT_EQ(encode_answer_telegram(f, "RES", strings, {}, true).value(), "RES,1,,0\r\n");

  const LinkValue comma[] = {LV::str("a,b")};
  EXPECT_EQ(failure(encode_telegram(f, "RES", comma)),
            "\"a,b\" cannot be sent: it holds the separator or the terminator, which would split "
            "the telegram in the wrong place");
  // Only the whole separator or terminator is refused inside a value; a CR without its LF cannot
  // end a telegram.
  const LinkValue cr[] = {LV::str("a\rb")};
  EXPECT_EQ(encode_telegram(f, "RES", cr).value(), "RES,a\rb\r\n");
  const TelegramFraming dot{".", "\r\n"};
  // List elements are checked one by one: 1 is written without a point and passes, while 12.5
  // holds the separator and is the one named.
  const LinkValue real[] = {LV::list({LV::real(1), LV::real(12.5)})};
  EXPECT_EQ(failure(encode_telegram(dot, "RES", real)),
            "12.5 cannot be sent: it holds the separator or the terminator, which would split the "
            "telegram in the wrong place");
}

TEST(TelegramText, DecodeChecksRootCountAndPositions) {
  const TelegramFraming f;
  const FieldType none[] = {FieldType::integer()};
  EXPECT_EQ(decode_telegram(f, "TRIG", "TRIG", {}).value().size(), 0u);
  EXPECT_EQ(failure(decode_telegram(f, "TRIG", "TRIG", none)),
            "'TRIG' has 0 fields after 'TRIG', and 1 were expected");
  const FieldType one_string[] = {FieldType::string()};
  EXPECT_EQ(decode_telegram(f, "TRIG,", "TRIG", one_string).value()[0], LV::str(""));
  // The root must match exactly: case counts, and a leading space is not trimmed away.
  EXPECT_EQ(failure(decode_telegram(f, "trig,1", "TRIG", none)),
            "'trig,1' does not start with 'TRIG'");
  EXPECT_EQ(failure(decode_telegram(f, " TRIG,1", "TRIG", none)),
            "' TRIG,1' does not start with 'TRIG'");

  // The list takes two fields, so these three types need 1 + 2 + 1 = 4 fields.
  const FieldType types[] = {FieldType::string(), list(FieldKind::Real, 2), FieldType::boolean()};
  const std::vector<LinkValue> values =
      decode_telegram(f, "TRIG, a ,1,-inf, TRUE ", "TRIG", types).value();
  ASSERT_EQ(values.size(), 3u);
  // A string field keeps its surrounding spaces, while the bool in the last field is read with
  // them ignored.
  EXPECT_EQ(values[0], LV::str(" a "));
  EXPECT_EQ(values[1].as_list()[0], LV::real(1));
  EXPECT_EQ(values[1].as_list()[1].as_real(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(values[2], LV::boolean(true));
  EXPECT_EQ(failure(decode_telegram(f, "TRIG,x,1,2", "TRIG", types)),
            "'TRIG,x,1,2' has 3 fields after 'TRIG', and 4 were expected");
  EXPECT_EQ(failure(decode_telegram(f, "TRIG,x,1,7;5,1", "TRIG", types)),
            "'TRIG,x,1,7;5,1': '7;5' is not a number; send it with a point, such as 12.5");

  // A case without a `value` must fail, and `error` then holds the full message.
  struct Case {
    std::string text;
    FieldType type;
    std::optional<LinkValue> value;
    std::string error;
  };
  const FieldType b = FieldType::boolean(), i = FieldType::integer(), r = FieldType::real(),
                  v = FieldType::verdict();
  // Whole numbers allow a sign but no point or exponent, and must fit 64 signed bits:
  // 9223372036854775808 is one too many, while the same digits with a minus are the smallest value
  // allowed. Reals accept `7.` and `.5`, but need a digit outside the exponent, so `e3` and `.`
  // fail.
  const std::vector<Case> cases = {
      {" TRUE ", b, LV::boolean(true), ""},
      {"0", b, LV::boolean(false), ""},
      {" yes", b, std::nullopt, "' yes' is not a bool; send 1 or 0"},
      {"", b, std::nullopt, "'' is not a bool; send 1 or 0"},
      {"+7", i, LV::integer(7), ""},
      {"-7", i, LV::integer(-7), ""},
      {"7.0", i, std::nullopt, "'7.0' is not a whole number"},
      {"1e3", i, std::nullopt, "'1e3' is not a whole number"},
      {"9223372036854775808", i, std::nullopt, "'9223372036854775808' is not a whole number"},
      {"-9223372036854775808", i, LV::integer(std::numeric_limits<std::int64_t>::min()), ""},
      {"2", v, LV::integer(2), ""},
      {"7", r, LV::real(7), ""},
      {"7.", r, LV::real(7), ""},
      {".5", r, LV::real(0.5), ""},
      {"1e3", r, LV::real(1000), ""},
      {"2.5E-4", r, LV::real(2.5e-4), ""},
      {"Infinity", r, LV::real(std::numeric_limits<double>::infinity()), ""},
      {"7,5", r, std::nullopt, "'7,5' is not a number; send it with a point, such as 12.5"},
      {"e3", r, std::nullopt, "'e3' is not a number; send it with a point, such as 12.5"},
      {".", r, std::nullopt, "'.' is not a number; send it with a point, such as 12.5"},
  };
  for (const Case& c : cases) {
    const Result<LinkValue> got = parse_telegram_value(c.text, c.type);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << failure(got);
      EXPECT_EQ(*got, *c.value) << c.text;
    } else {
      EXPECT_EQ(failure(got), c.error) << c.text;
    }
  }
  // Kept out of the table because NaN is not equal to itself, so a comparison with an expected
  // value could not show it.
  EXPECT_TRUE(std::isnan(parse_telegram_value("NaN", r).value().as_real()));
}

TEST(TelegramText, HalvesCheckTheRoot) {
  EXPECT_EQ(telegram_half("tcp", nullptr).value().root, "");
  const Declaration declaration{"trigger", "  TRIG ", {{"id", FieldType::string()}}};
  const TelegramHalf half = telegram_half("tcp", &declaration).value();
  // The declared root is trimmed before use; one made only of spaces is refused below.
  EXPECT_EQ(half.root, "TRIG");
  ASSERT_EQ(half.field_types.size(), 1u);
  const Declaration blank{"trigger", " ", {}};
  EXPECT_FALSE(telegram_half("serial", &blank).ok());
}

// A connected loopback pair: the line's end writes raw bytes, ours reads telegrams.
struct LoopbackPair {
  TcpSocket line;
  std::unique_ptr<TcpLineStream> ours;

  // One thread is enough: the kernel completes the connect while the connection waits in the
  // listener's queue, and it is accepted afterwards. If no accept succeeds, `line` stays closed,
  // which is why the tests assert is_open() first.
  LoopbackPair() {
    TcpListener listener = listen_for_line(*parse_socket_address("127.0.0.1:0")).value();
    const std::string where = listener.local_address().value().text();
    ours = std::make_unique<TcpLineStream>(connect_to_line(where, 2s).value());
    (void)ours->set_read_timeout(100ms);
    for (int i = 0; i < 200 && !line.is_open(); ++i) {
      if (auto accepted = listener.accept().value()) line = std::move(accepted->socket);
    }
  }
  // A failed ASSERT returns only from this helper, so the calling test carries on after it.
  void send(std::string_view bytes) const { ASSERT_TRUE(net::write_all(line.fd(), bytes).ok()); }
};

// Reads until a telegram or a failure comes, or `tries` time-outs pass.
Result<std::optional<std::string>> read_frame(std::string& buffer, LineStream& stream,
                                              int tries = 20) {
  for (int i = 0;; ++i) {
    Result<std::optional<std::string>> r = telegram_read_frame(buffer, stream, "\r\n");
    // Running out of tries returns the empty result and not a failure; the 64 KiB test relies on
    // that. With time-outs of 100 ms the default waits about two seconds.
    if (!r.ok() || r->has_value() || i == tries) return r;
  }
}

TEST(TelegramStream, TwoInOneWriteAndASplitTerminator) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.line.is_open());
  std::string buffer;
  // Two whole telegrams and a third cut between CR and LF. The second must come out of the buffer,
  // as nothing more has been sent by then.
  pair.send("TRIG,1\r\nTRIG,2\r\nTRIG,3\r");
  EXPECT_EQ(read_frame(buffer, *pair.ours).value(), "TRIG,1");
  EXPECT_EQ(read_frame(buffer, *pair.ours).value(), "TRIG,2");
  // Half a terminator: nothing yet, and what came stays buffered.
  EXPECT_EQ(telegram_read_frame(buffer, *pair.ours, "\r\n").value(), std::nullopt);
  EXPECT_EQ(buffer, "TRIG,3\r");
  // The newline completes the third telegram. The literal is split because `\xfeA` would be read
  // as one longer hex escape.
  pair.send(
      "\n\xff\xfe"
      "A\r\n");
  EXPECT_EQ(read_frame(buffer, *pair.ours).value(), "TRIG,3");
  // FF and FE are not valid UTF-8; each is replaced by U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(read_frame(buffer, *pair.ours).value(),
            "\xef\xbf\xbd\xef\xbf\xbd"
            "A");
  EXPECT_TRUE(buffer.empty());
  // With the other end closed, reading must fail instead of reporting forever that nothing has
  // come.
  pair.line.close();
  EXPECT_FALSE(read_frame(buffer, *pair.ours).ok());
}

TEST(TelegramStream, SixtyFourKibWithoutATerminator) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.line.is_open());
  std::string buffer;
  pair.send(std::string(65536, 'x'));
  // All of it is read and still waited on.
  Result<std::optional<std::string>> r = read_frame(buffer, *pair.ours, 5);
  ASSERT_TRUE(r.ok()) << failure(r);
  EXPECT_EQ(r.value(), std::nullopt);
  EXPECT_EQ(buffer.size(), 65536u);
  // Exactly 65536 bytes are still allowed; this one goes over the limit. The failure also empties
  // the buffer, so the same connection can be used again.
  pair.send("x");
  EXPECT_EQ(failure(read_frame(buffer, *pair.ours)),
            "64 KiB with no terminator; is the terminator right?");
  EXPECT_TRUE(buffer.empty());
  // The next telegram starts clean.
  pair.send("TRIG,9\r\n");
  EXPECT_EQ(read_frame(buffer, *pair.ours).value(), "TRIG,9");
}

}  // namespace
}  // namespace velmor::comms
