/*
 * Checks how the registers in a camera description are located, decoded, cached and refused. Apart
 * from the port failure test, which supplies its own port, each test builds a Camera from an XML
 * fragment, stores bytes in its port where a value is to be read, and asks a FeatureEval for a
 * number, a RegisterLocation or text. The evaluator draws on both the node tree and the port, and
 * with its cache on it also keeps state between calls, so the order of reads and writes matters
 * there. Failure messages are compared by their whole text, so rewording one breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera.hpp"

namespace velmor::genapi {
namespace {

// The inner XML goes in unescaped, so callers can pass child elements in the order they want to
// test.
std::string int_reg(const std::string& name, const std::string& inner) {
  return "<IntReg Name='" + name + "'>" + inner + "</IntReg>";
}

// The same two bytes, 1 and 2, give 0x0102 = 258 read big-endian and 0x0201 = 513 read
// little-endian, so the value shows which order was used. Letter case does not matter, but the
// whole word must match: `Little` and `LittleEndianness` fall back to big-endian, as does leaving
// the element out.
TEST(RegisterAccess, ByteOrdersAndSigns) {
  struct Case {
    const char* props;
    std::int64_t value;
  };
  const Case cases[] = {
      {"", 258},
      {"<Endianess>LittleEndian</Endianess>", 513},
      {"<Endianess>littleendian</Endianess>", 513},
      {"<Endianess>LITTLEENDIAN</Endianess>", 513},
      {"<Endianess>LittleEndianness</Endianess>", 258},
      {"<Endianess>Little</Endianess>", 258},
      {"<Endianess>BigEndian</Endianess>", 258},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    Camera cam(int_reg("R", std::string("<Address>0x10</Address><Length>2</Length>") + c.props));
    cam.port.store(0x10, {1, 2});
    FeatureEval eval = cam.eval();
    // Comparing the failure text first puts the reason for a failed read into the test output.
    EXPECT_EQ(failure(eval.read_int("R", 0)), "(no failure)");
    EXPECT_EQ(*eval.read_int("R", 0), c.value);
  }
  // Both registers cover the same byte, 0xFF, so the Sign element alone decides between -1 and
  // 255.
  Camera cam(int_reg("S", "<Address>0</Address><Length>1</Length><Sign>signed</Sign>") +
             int_reg("U", "<Address>0</Address><Length>1</Length><Sign>Unsigned</Sign>"));
  cam.port.store(0, {0xFF});
  EXPECT_EQ(*cam.eval().read_int("S", 0), -1);
  EXPECT_EQ(*cam.eval().read_int("U", 0), 255);
}

// An address is the sum of its parts: each Address, each computed or referenced address, and each
// index value times its step. The order of the elements does not matter, as `ByNode` puts its
// pIndex ahead of its Address.
TEST(RegisterAccess, Locations) {
  Camera cam(
      int_reg("Indexed",
              "<Address>0x100</Address><pIndex Offset='4'>Three</pIndex>"
              "<Length>4</Length><AccessMode>RW</AccessMode>") +
      int_reg("ByNode",
              "<pIndex pOffset='Eight'>Three</pIndex><Address>0x100</Address>"
              "<Length>4</Length>") +
      int_reg("Plain", "<pIndex>Three</pIndex><Address>0x100</Address><Length>4</Length>") +
      int_reg("Wraps", "<Address>-1</Address><Address>2</Address><Length>4</Length>") +
      int_reg("NoAddress", "<pIndex>Three</pIndex><Length>4</Length>") + int_reg("Empty", "") +
      int_reg("BadAddress", "<Address>0x1G</Address><Length>4</Length>") +
      int_reg("BadStep",
              "<Address>0</Address><pIndex Offset='x'>Three</pIndex><Length>4</Length>") +
      int_reg("NoLength", "<Address>0</Address>") +
      int_reg("BothLengths", "<Address>0</Address><pLength>Missing</pLength><Length>2</Length>") +
      int_reg("ByPLength", "<Address>0</Address><pLength>Three</pLength>") +
      int_reg("Computed",
              "<IntSwissKnife><pVariable Name='B'>Eight</pVariable><Formula>B * 2</Formula>"
              "</IntSwissKnife><Address>1</Address><Length>4</Length>") +
      int_reg("Unresolved", "<pAddress>Missing</pAddress><Length>4</Length>") +
      "<Integer Name='Three'><Value>3</Value></Integer>"
      "<Integer Name='Eight'><Value>8</Value></Integer>");
  FeatureEval eval = cam.eval();
  struct Case {
    const char* name;
    std::uint64_t address;
    std::uint64_t length;
  };
  // With Three = 3 and Eight = 8, `Indexed` is 0x100 + 3 * 4 = 0x10C, `ByNode` is 0x100 + 3 * 8 =
  // 0x118, and `Plain` has no step, so it counts in ones: 0x103. `Wraps` adds -1 and 2 to get 1.
  // `Computed` is 8 * 2 + 1 = 17. In `BothLengths` the literal Length wins over a pLength that
  // names no node, even though the pLength comes first.
  const Case good[] = {{"Indexed", 0x10C, 4}, {"ByNode", 0x118, 4},  {"Plain", 0x103, 4},
                       {"Wraps", 1, 4},       {"BothLengths", 0, 2}, {"ByPLength", 0, 3},
                       {"Computed", 17, 4}};
  for (const Case& c : good) {
    SCOPED_TRACE(c.name);
    const Result<RegisterLocation> l = eval.register_location(c.name, 0);
    // The assertion has to stop the test here, because the lines below look inside the result.
    ASSERT_TRUE(l.ok()) << l.error().text();
    EXPECT_EQ(l->address, c.address);
    EXPECT_EQ(l->length, c.length);
    EXPECT_TRUE(l->big_endian);
    EXPECT_FALSE(l->bit_field);
  }
  EXPECT_EQ(eval.register_location("Indexed", 0)->access_mode, "RW");
  // A register that states no AccessMode is taken as read-only.
  EXPECT_EQ(eval.register_location("Plain", 0)->access_mode, "RO");
  // An index alone does not count as an address, so `NoAddress` is refused. `Empty` lacks both
  // parts and reports the Address first. For `Unresolved` the message names the register being
  // located as well as the node that was not found, while an unknown register is reported without
  // that prefix.
  const std::pair<const char*, const char*> bad[] = {
      {"NoAddress", "`NoAddress` is a IntReg with no Address"},
      {"Empty", "`Empty` is a IntReg with no Address"},
      {"BadAddress", "`BadAddress` has an Address `0x1G` that is not a number"},
      {"BadStep", "`BadStep`'s index step `x` is not a number"},
      {"NoLength", "`NoLength` is a IntReg with no Length"},
      {"Unresolved", "working out where `Unresolved` is: `Missing` is not in this camera's XML"},
      {"Nowhere", "`Nowhere` is not in this camera's XML"},
  };
  for (const auto& [name, message] : bad)
    EXPECT_EQ(failure(eval.register_location(name, 0)), message);
}

TEST(RegisterAccess, BitFields) {
  struct Case {
    const char* props;
    const char* result;  // "low/width" or the failure
  };
  // Big-endian registers number bits from the most significant end, so in 4 bytes the low bit is
  // 31 - LSB: LSB 31 and MSB 24 give low bit 0 and width 8, and Bit 0 gives low bit 31.
  // Little-endian numbering is used as written, so LSB 4 and MSB 7 give 4/4. A pair in the wrong
  // direction for its byte order is refused, like a bit beyond the register.
  const Case cases[] = {
      {"<LSB>31</LSB><MSB>24</MSB>", "0/8"},
      {"<LSB>7</LSB><MSB>4</MSB><Endianess>LittleEndian</Endianess>",
       "`M`'s bit field does not fit its 4-byte register"},
      {"<LSB>4</LSB><MSB>7</MSB><Endianess>LittleEndian</Endianess>", "4/4"},
      {"<LSB>31</LSB><MSB>24</MSB><Endianess>LittleEndian</Endianess>",
       "`M`'s bit field does not fit its 4-byte register"},
      {"<Bit>0</Bit>", "31/1"},
      {"<Bit>32</Bit>", "`M`'s bit field does not fit its 4-byte register"},
      {"<Bit>x</Bit>", "`M` has a Bit that is not a number"},
      {"<LSB>y</LSB><MSB>1</MSB>", "`M` has an LSB that is not a number"},
      {"<LSB>1</LSB><MSB>z</MSB>", "`M` has an MSB that is not a number"},
      {"<LSB>1</LSB>", "`M` is a MaskedIntReg with neither Bit nor LSB and MSB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    Camera cam(std::string("<MaskedIntReg Name='M'><Address>0</Address><Length>4</Length>") +
               c.props + "</MaskedIntReg>");
    const Result<RegisterLocation> l = cam.eval().register_location("M", 0);
    // Success and failure are folded into one string so that a single table can hold both kinds of
    // case.
    const std::string got =
        l.ok() ? std::to_string(l->low_bit) + "/" + std::to_string(l->width) : l.error().text();
    EXPECT_EQ(got, c.result);
  }
}

// A port marks its registers as chunk data through a ChunkID and as event data through an EventID.
// `EventPort` has no EventID and is still an event port, while the equally empty `Device` is an
// ordinary one, so the name counts too. `Chunky` also has an address that cannot be resolved;
// getting the chunk message shows that the port is checked before the address.
TEST(RegisterAccess, PortsThatHoldNoRegisters) {
  Camera cam(
      "<Port Name='ChunkPort'><ChunkID>1</ChunkID></Port><Port Name='EventPort'/>"
      "<Port Name='Device'/><Port Name='Tagged'><EventID>9</EventID></Port>" +
      int_reg("Chunky", "<pPort>ChunkPort</pPort><pAddress>Missing</pAddress><Length>4</Length>") +
      int_reg("Evented", "<Address>0</Address><Length>4</Length><pPort>EventPort</pPort>") +
      int_reg("Tagged2", "<Address>0</Address><Length>4</Length><pPort>Tagged</pPort>") +
      int_reg("OnDevice", "<Address>0</Address><Length>4</Length><pPort>Device</pPort>") +
      int_reg("Lost", "<Address>0</Address><Length>4</Length><pPort>Elsewhere</pPort>") +
      "<Integer Name='Wrapper'><pValue>Chunky</pValue></Integer>");
  FeatureEval eval = cam.eval();
  const Result<RegisterLocation> chunk = eval.register_location("Chunky", 0);
  ASSERT_FALSE(chunk.ok());
  EXPECT_EQ(chunk.error().text(),
            "`Chunky` comes with each picture (chunk data), not from a register, so it has a "
            "value only on a picture that carries it");
  // Found through the chain of a failure that others wrapped.
  Result<std::int64_t> wrapped = eval.read_int("Wrapper", 0);
  ASSERT_FALSE(wrapped.ok());
  // Two more layers are put around the error, so the search for the detail has to go down the
  // chain of causes.
  const Error outer = Error::caused_by("listing the features", wrapped.error().context("Wrapper"));
  const NotFromRegister* found = outer.find_detail<NotFromRegister>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->feature, "Chunky");
  EXPECT_EQ(found->which, NotFromRegister::Case::Chunk);

  for (const char* name : {"Evented", "Tagged2"}) {
    const Result<RegisterLocation> event = eval.register_location(name, 0);
    ASSERT_FALSE(event.ok());
    EXPECT_EQ(
        event.error().text(),
        "`" + std::string(name) + "` comes with an event the camera sends, not from a register");
    EXPECT_EQ(event.error().find_detail<NotFromRegister>()->which, NotFromRegister::Case::Event);
  }
  EXPECT_TRUE(eval.register_location("OnDevice", 0).ok());
  EXPECT_EQ(failure(eval.register_location("Lost", 0)),
            "`Lost` is on a port `Elsewhere` the XML does not declare");
  // An undeclared port is a mistake in the XML, not a value that comes from elsewhere, so the
  // error carries no NotFromRegister detail for callers to act on.
  EXPECT_EQ(eval.register_location("Lost", 0).error().find_detail<NotFromRegister>(), nullptr);
}

// The port's read counter tells a cached answer from a fresh one. A cached entry answers a read of
// the same address and length, and a write to another register drops it as well, since a camera
// may change one register when another is written.
TEST(RegisterAccess, CacheServesExactReadsUntilAnyWrite) {
  Camera cam(int_reg("A", "<Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>") +
             int_reg("A2", "<Address>0x100</Address><Length>2</Length>") +
             int_reg("B", "<Address>0x200</Address><Length>4</Length><AccessMode>RW</AccessMode>"));
  cam.port.store(0x100, {0, 0, 0, 7});
  {
    FeatureEval eval = cam.eval(true);
    EXPECT_EQ(*eval.read_int("A", 0), 7);
    EXPECT_EQ(*eval.read_int("A", 0), 7);
    EXPECT_EQ(cam.port.reads(), 1);
    EXPECT_EQ(*eval.read_int("A2", 0), 0);  // same address, other length: not served
    EXPECT_EQ(cam.port.reads(), 2);
    ASSERT_TRUE(eval.write_int("B", 1, 0).ok());
    EXPECT_EQ(*eval.read_int("A", 0), 7);
    EXPECT_EQ(cam.port.reads(), 3);
    // Reading 9 afterwards shows that the old value 7 did not survive the write.
    ASSERT_TRUE(eval.write_int("A", 9, 0).ok());
    EXPECT_EQ(*eval.read_int("A", 0), 9);
  }
  // The count so far is kept as a baseline, so the check below covers just the two uncached reads.
  const int before = cam.port.reads();
  FeatureEval uncached = cam.eval(false);
  EXPECT_EQ(*uncached.read_int("A", 0), 9);
  EXPECT_EQ(*uncached.read_int("A", 0), 9);
  EXPECT_EQ(cam.port.reads(), before + 2);
}

// Answers every read with at most two bytes, and fails writes.
class ShortPort : public MemoryPort {
 public:
  // The read goes through MemoryPort so that reads() still counts it. Requests for one or two
  // bytes come back whole.
  Result<Bytes> read_memory(std::uint64_t address, std::uint64_t length) override {
    VELMOR_TRY_ASSIGN(Bytes bytes, MemoryPort::read_memory(address, length));
    if (bytes.size() > 2) bytes.resize(2);
    return bytes;
  }
  Status write_memory(std::uint64_t, std::span<const std::uint8_t>) override {
    return hardware_error("the camera did not answer");
  }
};

TEST(RegisterAccess, ShortReadsPortFailuresAndOversizedRegisters) {
  const NodeMap tree = parse_description(
      int_reg("R", "<Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode>") +
      int_reg("Wide", "<Address>0</Address><Length>16</Length><AccessMode>RW</AccessMode>"));
  ShortPort port;
  FeatureEval eval(tree, port, true);
  EXPECT_EQ(failure(eval.read_int("R", 0)), "short read: wanted 4 bytes at 0x20, got 2");
  // The second attempt must fail in the same way and reach the port again, because a short answer
  // must not be kept.
  EXPECT_EQ(failure(eval.read_int("R", 0)), "short read: wanted 4 bytes at 0x20, got 2");
  EXPECT_EQ(port.reads(), 2);  // nothing was cached
  const Status write = eval.write_int("R", 1, 0);
  EXPECT_EQ(failure(write), "the camera did not answer");
  EXPECT_EQ(write.error().kind(), ErrorKind::Hardware);
  // Neither the short read nor the port's write failure shows up here, so the size is judged
  // before either can be reported.
  EXPECT_EQ(failure(eval.read_int("Wide", 0)), "a 16-byte register is not a number");
  EXPECT_EQ(failure(eval.write_int("Wide", 1, 0)), "a 16-byte register is not a number");
  // One byte is within what ShortPort delivers, so a raw read at a bare address succeeds without
  // any node describing it.
  EXPECT_EQ(eval.read_register_bytes(0x40, 1)->size(), 1u);
}

// Text ends at the first zero byte, which drops the `x` after `hello`. `Full` has no zero byte, so
// all 4 bytes are used, and 0xFF, which is not valid UTF-8, becomes the replacement character
// U+FFFD (EF BF BD).
TEST(RegisterAccess, TextAndRawRegisters) {
  Camera cam(
      "<StringReg Name='Model'><Address>0x40</Address><Length>16</Length></StringReg>"
      "<StringReg Name='Full'><Address>0x80</Address><Length>4</Length></StringReg>"
      "<Register Name='Blob'><Address>0x80</Address><Length>3</Length></Register>");
  cam.port.store(0x40, {'h', 'e', 'l', 'l', 'o', 0, 'x'});
  cam.port.store(0x80, {'a', 0xFF, 'b', 'c'});
  FeatureEval eval = cam.eval();
  EXPECT_EQ(*eval.read_register_text(*eval.register_location("Model", 0)), "hello");
  // The literal is split because a hex escape takes in every hex digit that follows, and `b` and
  // `c` are hex digits.
  EXPECT_EQ(*eval.read_register_text(*eval.register_location("Full", 0)),
            "a\xEF\xBF\xBD"
            "bc");
  // The raw read covers the same memory as `Full` but leaves 0xFF unchanged, and stops after 3
  // bytes.
  const RegisterLocation blob = *eval.register_location("Blob", 0);
  EXPECT_EQ(*eval.read_register_bytes(blob.address, blob.length), (Bytes{'a', 0xFF, 'b'}));
}

}  // namespace
}  // namespace velmor::genapi
