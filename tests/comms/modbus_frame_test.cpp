/*
 * Checks Modbus framing, addresses and value encoding in memory, without a socket or serial port.
 * Bytes take the path they would take on a line: a request is built and framed, a frame is read
 * back from a scripted line, an answer is judged, and a request is served from a register image.
 * Later tests parse address texts into the form that decoding and encoding work on. Expected
 * results are literal bytes and message texts, so rewording a message can fail a test just as a
 * wrong byte does. The tests share no state with each other.
 */
#include "comms/modbus_frame.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "comms/comms_support.hpp"
#include "comms/modbus_value.hpp"

namespace velmor::comms {
namespace {

using test_support::bytes;
using test_support::failure;

// A line that hands out scripted bytes, then reports a time-out; it counts what was read.
class ScriptedLine final : public LineStream {
 public:
  explicit ScriptedLine(std::string data) : data_(std::move(data)) {}
  LineRead read(char* out, std::size_t size) override {
    // Running dry counts as the time-out, so no test has to wait: zero bytes with EAGAIN is what
    // read_rtu_frame turns into IoFailure::TimedOut.
    if (data_.empty()) return {0, EAGAIN};
    // Never hands out more than was asked for, so consumed() shows how far the reader went and
    // would expose one that reads into the next frame.
    const std::size_t n = std::min(size, data_.size());
    std::copy_n(data_.begin(), n, out);
    // What was read leaves the front, so one string can hold two frames that are read one after
    // the other.
    data_.erase(0, n);
    consumed_ += n;
    return {n, 0};
  }
  Status write_all(std::string_view bytes) override {
    written += bytes;
    return ok();
  }
  Status flush() override { return ok(); }
  // Accepted without effect, since the time-out here depends on the data left and not on a clock.
  Status set_read_timeout(std::chrono::nanoseconds) override { return ok(); }
  std::size_t consumed() const { return consumed_; }
  std::string written;

 private:
  std::string data_;
  std::size_t consumed_ = 0;
};

TEST(ModbusFrame, CrcAndRequestBuilders) {
  // The frame is the unit (17 is 0x11), the function, the start register (107 is 0x6B), the count,
  // and then the CRC with its low byte first.
  EXPECT_EQ(build_rtu_frame(17, modbus_read_request(107, 3)),
            bytes({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
  EXPECT_EQ(build_rtu_frame(1, modbus_read_request(0, 1)),
            bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
  // The request builder alone adds neither unit nor CRC, so the same bytes can also go behind a
  // TCP header.
  EXPECT_EQ(modbus_read_request(40, 100), bytes({0x03, 0x00, 0x28, 0x00, 0x64}));
  const std::uint16_t values[] = {1, 2};
  // The fifth number after the function is the byte count, 2 registers of 2 bytes making 4; each
  // value follows with its high byte first.
  EXPECT_EQ(modbus_write_request(0, values),
            bytes({0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));

  // Swapped CRC bytes are refused.
  std::string frame = build_rtu_frame(1, modbus_read_request(0, 1));
  // Turns the ending 84 0A into 0A 84, so the bytes are all still there and only their order can
  // give the error away.
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
  const RtuRead bad = check_rtu_crc(frame);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error.text,
            "a frame with a bad CRC: noise on the line, or the wrong baud rate or parity");
}

// An RTU frame has no length field. The reader has to work out the length from the function code,
// the side that sent it and, for some frames, a byte count inside it.
TEST(ModbusFrame, ReadRtuFrameCountsBytesBySide) {
  {
    // An exception is three more bytes, whatever was asked.
    ScriptedLine line(build_rtu_frame(1, bytes({0x81, 0x02})) + "tail");
    const RtuRead read = read_rtu_frame(line, RtuSide::Answer);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frame.pdu, bytes({0x81, 0x02}));
    // One byte of unit, two of exception and two of CRC make 5; the 4 bytes of "tail" must stay on
    // the line.
    EXPECT_EQ(line.consumed(), 5U);
  }
  {
    // An unknown function fails after two bytes.
    ScriptedLine line(bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFD, 0xCA}));
    const RtuRead read = read_rtu_frame(line, RtuSide::Answer);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error.kind, IoFailure::InvalidData);
    EXPECT_EQ(read.error.text, "function code 1 is not one this speaks");
    // Without a known function the length is unknown too, so reading stops after unit and function
    // and leaves the other 6 bytes.
    EXPECT_EQ(line.consumed(), 2U);
  }
  {
    // A function-16 request carries its byte count; its answer does not.
    const std::uint16_t values[] = {7, 8};
    const std::string request = build_rtu_frame(3, modbus_write_request(10, values));
    // The request is 13 bytes long, and its first 8 are put behind it. An answer to function 16 is
    // exactly 8 bytes, so the second read takes the byte count 04 and the first value byte 00 for
    // a CRC, which does not match.
    ScriptedLine line(request + request.substr(0, 8));
    RtuRead read = read_rtu_frame(line, RtuSide::Request);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frame.unit, 3);
    EXPECT_EQ(read.frame.pdu, modbus_write_request(10, values));
    read = read_rtu_frame(line, RtuSide::Answer);
    EXPECT_FALSE(read.ok);  // the first 8 bytes of a request are no answer with a good CRC
    EXPECT_EQ(read.error.kind, IoFailure::InvalidData);
  }
  {
    // A read answer by its byte count; a short frame is the line's time-out.
    ScriptedLine line(build_rtu_frame(1, bytes({0x03, 0x02, 0x12, 0x34})) + bytes({0x01, 0x03}));
    // The byte count 2 tells the reader to take two data bytes and a CRC, 7 bytes in all, which
    // leaves the short second frame untouched.
    RtuRead read = read_rtu_frame(line, RtuSide::Answer);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frame.pdu, bytes({0x03, 0x02, 0x12, 0x34}));
    // Only unit and function are left. The byte count never comes, so the length stays open and
    // the line's time-out is the result.
    read = read_rtu_frame(line, RtuSide::Answer);
    EXPECT_EQ(read.error.kind, IoFailure::TimedOut);
  }
}

TEST(ModbusFrame, AnswerChecks) {
  struct Case {
    std::string pdu;
    std::string expected;
  };
  // Each is judged as the answer to a read of 2 registers from 100, which must be function 3, byte
  // count 4 and four data bytes. An exception is recognised by its high bit even for another
  // function, as 0x84 shows. A byte count of 6 agrees with its own data but is still refused,
  // because 3 registers were not asked for.
  const Case reads[] = {
      {bytes({0x83, 0x02}), "reading register 100: it has no register at that address"},
      {bytes({0x83, 0x05}), "reading register 100: it refused, with a code this does not know"},
      {bytes({0x84, 0x0B}),
       "reading register 100: the gateway could not reach the device behind it"},
      {bytes({0x03, 0x04, 0x00, 0x01}),
       "reading register 100: the answer is not a Modbus read answer"},
      {bytes({0x03, 0x06, 0, 1, 0, 2, 0, 3}),
       "reading register 100: the answer is not a Modbus read answer"},
      {bytes({0x03}), "reading register 100: the answer is not a Modbus read answer"},
      {bytes({0x04, 0x04, 0, 1, 0, 2}),
       "reading register 100: the answer is not a Modbus read answer"},
  };
  for (const Case& c : reads) EXPECT_EQ(failure(check_read_answer(c.pdu, 100, 2)), c.expected);
  // Registers stay unsigned at this stage: 0xFFFE is 65534 here, and a sign is given only when a
  // value is decoded.
  EXPECT_EQ(check_read_answer(bytes({0x03, 0x04, 0x00, 0x01, 0xFF, 0xFE}), 100, 2).value(),
            (std::vector<std::uint16_t>{1, 0xFFFE}));

  // The function code alone is enough; the address and count that normally follow it are not
  // required.
  EXPECT_TRUE(check_write_answer(bytes({0x10}), 5).ok());
  EXPECT_TRUE(check_write_answer(bytes({0x10, 0, 5, 0, 1}), 5).ok());
  // A function 6 answer is refused although its address fits, because writes are sent as function
  // 16.
  EXPECT_EQ(failure(check_write_answer(bytes({0x06, 0, 5, 0, 1}), 5)),
            "writing register 5: the answer is not a Modbus write answer");
  // An empty answer has no first byte to look at, so it must be turned down before the function
  // code is read.
  EXPECT_EQ(failure(check_write_answer("", 5)),
            "writing register 5: the answer is not a Modbus write answer");
  EXPECT_EQ(failure(check_write_answer(bytes({0x90, 0x06}), 5)), "writing register 5: it is busy");
}

TEST(ModbusFrame, ServeRequest) {
  // One image serves all the cases below in turn, so a write in one case is visible to those after
  // it.
  std::vector<std::uint16_t> image(kImageRegisters, 0);
  image[0] = 0x1234;
  image[65535] = 7;
  struct Case {
    std::string request;
    std::string answer;
  };
  // A refusal is the function with its high bit set and a code. Code 1 stands for an unknown
  // function or a wrong request length, 2 for a range past register 65535, and 3 for a bad count:
  // 0x7E is 126 registers where 125 is the limit, 0 is none, and a byte count of 3 cannot hold 2
  // registers. An empty request is answered as if its function were 0, hence 0x80.
  const Case cases[] = {
      {"", bytes({0x80, 0x01})},
      {bytes({0x03, 0x00, 0x00, 0x00, 0x01}), bytes({0x03, 0x02, 0x12, 0x34})},
      {bytes({0x04, 0x00, 0x00, 0x00, 0x01}), bytes({0x04, 0x02, 0x12, 0x34})},
      {bytes({0x03, 0x00, 0x00, 0x00}), bytes({0x83, 0x01})},
      {bytes({0x03, 0x00, 0x00, 0x00, 0x7E}), bytes({0x83, 0x03})},
      {bytes({0x03, 0x00, 0x00, 0x00, 0x00}), bytes({0x83, 0x03})},
      {bytes({0x03, 0xFF, 0xFF, 0x00, 0x02}), bytes({0x83, 0x02})},
      {bytes({0x06, 0x00, 0x00, 0x00}), bytes({0x86, 0x01})},
      {bytes({0x06, 0x00, 0x05, 0xAB, 0xCD, 0x00}), bytes({0x86, 0x01})},
      {bytes({0x06, 0x00, 0x05, 0xAB, 0xCD}), bytes({0x06, 0x00, 0x05, 0xAB, 0xCD})},
      {bytes({0x10, 0x00, 0x01, 0x00, 0x02}), bytes({0x90, 0x01})},
      {bytes({0x10, 0x00, 0x01, 0x00, 0x02, 0x03, 0, 1, 0, 2}), bytes({0x90, 0x03})},
      {bytes({0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0, 1, 0}), bytes({0x90, 0x03})},
      {bytes({0x10, 0xFF, 0xFF, 0x00, 0x02, 0x04, 0, 1, 0, 2}), bytes({0x90, 0x02})},
      {bytes({0x10, 0xFF, 0xFF, 0x00, 0x01, 0x02, 0, 9}), bytes({0x10, 0xFF, 0xFF, 0x00, 0x01})},
      {bytes({0x05, 0x00, 0x00, 0xFF, 0x00}), bytes({0x85, 0x01})},
      {bytes({0x41}), bytes({0xC1, 0x01})},
  };
  for (const Case& c : cases) {
    // The request is printed on failure because the cases have no names and the bytes are not
    // readable text.
    EXPECT_EQ(serve_request(image, c.request), c.answer) << testing::PrintToString(c.request);
  }
  // The echoed answer would look the same if nothing had been stored, so the image itself is
  // checked.
  EXPECT_EQ(image[5], 0xABCD);
  EXPECT_EQ(image[65535], 9);
  // 125 registers at 65411 is the last full read.
  EXPECT_EQ(serve_request(image, bytes({0x03, 0xFF, 0x83, 0x00, 0x7D})).size(), 2U + 250U);
  // 0x7C is 124 registers and 0xF8 is 248 bytes, so the sizes agree with each other. The refusal
  // comes only from the limit of 123 registers for one write.
  std::string write_124 = bytes({0x10, 0x00, 0x00, 0x00, 0x7C, 0xF8});
  write_124.append(248, '\0');
  EXPECT_EQ(serve_request(image, write_124), bytes({0x90, 0x03}));
}

TEST(ModbusFrame, SilentInterval) {
  using std::chrono::nanoseconds;
  // The gap is 3.5 characters of 11 bits: 38.5 bits at 9600 baud take 4.0104 ms. The tolerance is
  // one microsecond.
  EXPECT_NEAR(static_cast<double>(rtu_silent_interval(9600).count()), 4.0104e6, 1e3);
  EXPECT_NEAR(static_cast<double>(rtu_silent_interval(19200).count()), 2.0052e6, 1e3);
  // Above 19200 baud the gap is fixed at 1.75 ms; worked out from the baud rate, 38400 would give
  // only about 1 ms.
  EXPECT_EQ(rtu_silent_interval(38400), nanoseconds(1'750'000));
  EXPECT_EQ(rtu_silent_interval(115200), nanoseconds(1'750'000));
}

// ---- Addresses and values ----

TEST(ModbusAddress, Syntax) {
  struct Case {
    std::string text;
    std::string expected;  // "(ok) form reg bit-or-type" or the message
  };
  // Flattens a parse result, good or bad, into one line of text, so that a single table can hold
  // both kinds of case.
  auto show = [](const Result<ModbusAddress>& r) -> std::string {
    if (!r.ok()) return r.error().text();
    const ModbusAddress& a = *r;
    switch (a.form) {
      case ModbusAddress::Form::Bit:
        return "bit " + std::to_string(a.reg) + "." + std::to_string(a.bit);
      case ModbusAddress::Form::Register:
        return "reg " + std::to_string(a.reg);
      case ModbusAddress::Form::Typed:
        return "typed " + std::to_string(a.reg) + " " + a.type.describe();
    }
    return "?";
  };
  auto not_address = [](const std::string& t) {
    return "'" + t +
           "' is not a register address. Write a register number (`100`), a bit of one "
           "(`100.2`), or a register and the type it starts (`104:real`, `106:string`).";
  };
  // Outer spaces are dropped but inner ones are not, and type names must be in lower case. A bit
  // number up to 255 is understood and then refused by range, while 256 is not read as a bit at
  // all, hence the two messages. An int takes 2 registers and a string 16, so 65534 and 65520 are
  // the last places where they fit.
  const Case cases[] = {
      {" 100 ", "reg 100"},
      {"+100", "reg 100"},
      {"-1", not_address("-1")},
      {"65536", not_address("65536")},
      {"1 00", not_address("1 00")},
      {"", not_address("")},
      {"100.15", "bit 100.15"},
      {"100.16", "'100.16': a register has bits 0 to 15"},
      {"100.255", "'100.255': a register has bits 0 to 15"},
      {"100.256", not_address("100.256")},
      {"100.x", not_address("100.x")},
      {"104:real", "typed 104 real"},
      {"104: real", "typed 104 real"},
      {"104:REAL", not_address("104:REAL")},
      {"104:float", not_address("104:float")},
      {"104:real[24]", "typed 104 real[24]"},
      {"104:real[ 24 ]", "typed 104 real[24]"},
      {"104:real[24",
       "'104:real[24': a list is written with how many it holds, such as `104:real[24]`"},
      {"104:real[x]",
       "'104:real[x]': a list is written with how many it holds, such as `104:real[24]`"},
      {"104:real[0]",
       "'104:real[0]': `length` is how many the PLC's array holds, 1 to 65535, and this is 0. "
       "Leave it out for a single value."},
      {"65534:int", "typed 65534 int"},
      {"65535:int", "'65535:int' runs past register 65535"},
      {"65520:string", "typed 65520 string"},
      {"65521:string", "'65521:string' runs past register 65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parse_modbus_address(c.text)), c.expected) << c.text;
  // rfind with position 0 tests only how the message starts and leaves the rest of its wording
  // open.
  EXPECT_EQ(failure(parse_modbus_address("104:bool[3]")).rfind("'104:bool[3]': a list of bool", 0),
            0U);
}

TEST(ModbusAddress, CarriesTypes) {
  const std::string tail = ". A list's address says how many it holds, such as `104:real[24]`.";
  EXPECT_EQ(failure(check_address_type("100.3", FieldType::integer())),
            "'100.3' is bool, and the field is int" + tail);
  // A bare register serves both a verdict and an int field, as either fits in one register.
  EXPECT_TRUE(check_address_type("100", FieldType::verdict()).ok());
  EXPECT_TRUE(check_address_type("100", FieldType::integer()).ok());
  EXPECT_TRUE(check_address_type("100.1", FieldType::boolean()).ok());
  const FieldType reals12 = FieldType::list_of(FieldType::real(), 12).value();
  // List lengths must match exactly; an address with 24 values is not accepted for a field of 12.
  EXPECT_EQ(failure(check_address_type("104:real[24]", reals12)),
            "'104:real[24]' is a list of 24 real, and the field is a list of 12 real" + tail);
  EXPECT_TRUE(check_address_type("104:real[12]", reals12).ok());
  EXPECT_EQ(address_type(parse_modbus_address("100").value()), FieldType::integer());
  EXPECT_EQ(address_type(parse_modbus_address("100.2").value()), FieldType::boolean());
}

TEST(ModbusValue, DecodeAndWordOrders) {
  auto decode = [](std::string_view address, std::vector<std::uint16_t> regs, WordOrder order) {
    return decode_registers(parse_modbus_address(address).value(), regs, order).value();
  };
  // 10.0 is 0x41200000 as a 32-bit float, and CDAB puts the low word 0x0000 first.
  EXPECT_EQ(decode("0:real", {0x0000, 0x4120}, WordOrder::CDAB), LinkValue::real(10.0));
  EXPECT_EQ(decode("0:int", {0x0001, 0x0000}, WordOrder::CDAB), LinkValue::integer(1));
  EXPECT_EQ(decode("0:int", {0xFFFF, 0xFFFF}, WordOrder::ABCD), LinkValue::integer(-1));
  // A single register is signed 16-bit, so 0xFFFF is -1 and not 65535.
  EXPECT_EQ(decode("100", {0xFFFF}, WordOrder::ABCD), LinkValue::integer(-1));
  EXPECT_EQ(decode("100:verdict", {0xFFFF}, WordOrder::ABCD), LinkValue::integer(-1));
  EXPECT_EQ(decode("100:bool", {0xFFFF}, WordOrder::ABCD), LinkValue::boolean(true));
  // Bits count from the lowest: 0x0008 is bit 3.
  EXPECT_EQ(decode("100.3", {0x0008}, WordOrder::ABCD), LinkValue::boolean(true));
  std::vector<std::uint16_t> text(16, 0);
  text[0] = 0x4142;
  // The zero high byte ends the text, so the 'C' behind it must not appear in the result.
  text[1] = 0x0043;
  EXPECT_EQ(decode("0:string", text, WordOrder::ABCD), LinkValue::str("AB"));
  EXPECT_EQ(decode("0:int[2]", {0, 1, 0xFFFF, 0xFFFE}, WordOrder::ABCD),
            LinkValue::list({LinkValue::integer(1), LinkValue::integer(-2)}));
  // Two ints need 4 registers. A wrong number is refused before any decoding, so a short answer
  // cannot give half a list.
  EXPECT_EQ(failure(decode_registers(parse_modbus_address("0:int[2]").value(),
                                     std::vector<std::uint16_t>{0, 1}, WordOrder::ABCD)),
            "2 registers for a list of 2 int; it takes 4");

  // The value 0x11223344 in every order, and back.
  const std::pair<WordOrder, std::array<std::uint16_t, 2>> orders[] = {
      {WordOrder::ABCD, {0x1122, 0x3344}},
      {WordOrder::CDAB, {0x3344, 0x1122}},
      {WordOrder::BADC, {0x2211, 0x4433}},
      {WordOrder::DCBA, {0x4433, 0x2211}},
  };
  // Both directions are checked against the same table, so splitting and assembling cannot be
  // wrong together unnoticed.
  for (const auto& [order, words] : orders) {
    EXPECT_EQ(split_words(0x11223344, order), words) << word_order_name(order);
    EXPECT_EQ(assemble_words(words[0], words[1], order), 0x11223344U);
  }
  EXPECT_EQ(parse_word_order("cdab"), WordOrder::CDAB);
  EXPECT_EQ(parse_word_order("ACBD"), std::nullopt);
}

TEST(ModbusValue, Encode) {
  auto encode = [](std::string_view address, const LinkValue& value, WordOrder order) {
    return encode_value(parse_modbus_address(address).value(), value, order);
  };
  std::vector<std::uint16_t> ab(16, 0);
  ab[0] = 0x4142;
  EXPECT_EQ(encode("106:string", LinkValue::str("AB"), WordOrder::ABCD).value(), ab);
  // BADC swaps the bytes inside each register, and this applies to text as well as to numbers.
  ab[0] = 0x4241;
  EXPECT_EQ(encode("106:string", LinkValue::str("AB"), WordOrder::BADC).value(), ab);
  // 32 bytes fill all 16 registers, leaving no zero at the end; a full string must not lose its
  // last byte to a terminator.
  const std::vector<std::uint16_t> full =
      encode("106:string", LinkValue::str(std::string(32, 'x')), WordOrder::ABCD).value();
  EXPECT_EQ(full, std::vector<std::uint16_t>(16, 0x7878));
  EXPECT_EQ(encode("104:real", LinkValue::real(10.0), WordOrder::CDAB).value(),
            (std::vector<std::uint16_t>{0x0000, 0x4120}));
  EXPECT_EQ(encode("100", LinkValue::integer(-1), WordOrder::ABCD).value(),
            (std::vector<std::uint16_t>{0xFFFF}));

  struct Case {
    std::string address;
    LinkValue value;
    std::string expected;
  };
  // Values that do not fit are refused, never wrapped or cut: 40000 would come back from a signed
  // register as -25536, and 2147483648 is one above the largest 32-bit int. Types are not
  // converted either, so TRUE does not become 1 and 1.5 does not become 1. A list must fill its
  // address completely.
  const Case cases[] = {
      {"100:verdict", LinkValue::integer(40000),
       "40000 does not fit in one register (-32768 to 32767)"},
      {"100", LinkValue::integer(40000), "40000 does not fit in one register (-32768 to 32767)"},
      {"100:int", LinkValue::integer(2147483648LL),
       "2147483648 does not fit in two registers (a 32-bit DINT)"},
      {"100:real", LinkValue::real(1e39),
       LinkValue::real(1e39).text() + " is too large for a 32-bit REAL"},
      {"106:string", LinkValue::str(std::string(33, 'a')),
       "'" + std::string(33, 'a') + "' is 33 bytes, and a string field holds 32"},
      {"104:int[4]",
       LinkValue::list({LinkValue::integer(1), LinkValue::integer(2), LinkValue::integer(3)}),
       "[1, 2, 3] is 3 values, and '104:int[4]' holds 4"},
      {"104:int", LinkValue::real(1.5), "1.5 is not a int"},
      {"100", LinkValue::boolean(true), "TRUE is not a int"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(encode(c.address, c.value, WordOrder::ABCD)), c.expected) << c.address;
  }
  // Infinities and NaN are rounded, not refused.
  EXPECT_TRUE(
      encode("100:real", LinkValue::real(std::numeric_limits<double>::infinity()), WordOrder::ABCD)
          .ok());
}

}  // namespace
}  // namespace velmor::comms
