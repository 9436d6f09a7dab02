/*
 * Checks how numbers are read from and written to the nodes of a camera's description. The tests
 * go from decimal text through constant nodes, integer and float registers and pValue chains to
 * formula nodes. Each builds a `Camera` from XML and uses a `FeatureEval` made from it, comparing
 * values, port bytes and exact error texts. Writes change either the port or the camera's tree, so
 * later expectations in a test depend on the earlier writes and their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "camera.hpp"

namespace velmor::genapi {
namespace {

// The XML of a `tag` node called `name` holding `inner`.
std::string node_xml(const char* tag, const std::string& name, const std::string& inner) {
  // `inner` goes in as raw XML, so child elements can be passed, and `name` stands between single
  // quotes and must not contain one.
  return std::string("<") + tag + " Name='" + name + "'>" + inner + "</" + tag + ">";
}

// A chain of Integer nodes I0 -> I1 -> ... -> I<last>, the last holding a value.
std::string integer_chain(int last) {
  std::string body;
  // Adds `last` links and, after the loop, one node with a value: integer_chain(2) gives I0 -> I1
  // -> I2, three nodes and two steps. With 0 the loop adds nothing and I0 itself holds 7.
  for (int i = 0; i < last; ++i)
    body += "<Integer Name='I" + std::to_string(i) + "'><pValue>I" + std::to_string(i + 1) +
            "</pValue></Integer>";
  body += "<Integer Name='I" + std::to_string(last) + "'><Value>7</Value></Integer>";
  return body;
}

TEST(NumericEval, DecimalNumberTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  // Numbers out of a double's range are not errors: 1e400 becomes infinite and 1e-400 becomes 0. A
  // zero mantissa stays 0 even under an exponent too long for any integer type.
  const std::pair<const char*, double> good[] = {
      {"1.5", 1.5},     {"-.5", -0.5},       {"5.", 5},
      {"+2e3", 2000},   {"2.5E-3", 0.0025},  {"1e400", inf},
      {"-1e400", -inf}, {"1e-400", 0},       {"0.0000e99999999999999999999", 0},
      {"INF", inf},     {"-Infinity", -inf},
  };
  for (const auto& [text, value] : good) {
    SCOPED_TRACE(text);
    const std::optional<double> d = parse_decimal_text(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, value);
  }
  // NaN compares unequal to itself, so it cannot go into the table above.
  EXPECT_TRUE(std::isnan(*parse_decimal_text("NaN")));
  // The whole text has to be a decimal number. Leading space, hex, a bare exponent and a cut-off
  // `infinit` all give no value, not the value of a valid prefix.
  for (const char* text : {"", ".", "e5", "1e", "1e+", "0x10", "1.2.3", " 1", "infinit", "--1"})
    EXPECT_EQ(parse_decimal_text(text), std::nullopt) << text;
}

TEST(NumericEval, ConstantsAndWrittenValues) {
  // The values are chosen by node type, because an Integer and a Float turn the same kind of text
  // into a whole number differently. `None` and `Bare` have no value at all, and `Via` reaches
  // `Bare` through its pValue.
  Camera cam(
      "<Integer Name='Hex'><Value>0x10</Value></Integer>"
      "<Integer Name='Frac'><Value>2.7</Value></Integer>"
      "<Integer Name='Huge'><Value>1e30</Value></Integer>"
      "<Integer Name='Nan'><Value>nan</Value></Integer>"
      "<Integer Name='Bad'><Value>abc</Value></Integer>"
      "<Integer Name='None'><Min>0</Min></Integer>"
      "<Integer Name='Bare'/>"
      "<Integer Name='Via'><pValue>Bare</pValue></Integer>"
      "<Float Name='Half'><Value>2.5</Value></Float>"
      "<Float Name='MinusHalf'><Value>-2.5</Value></Float>"
      "<Float Name='Int'><Value>0x20</Value></Float>"
      "<Float Name='Inf'><Value>-Infinity</Value></Float>"
      "<Float Name='Exp'><Value>.5e1</Value></Float>"
      "<String Name='Text'><Value>x</Value></String>"
      "<Category Name='Cat'/>");
  FeatureEval eval = cam.eval();
  EXPECT_EQ(*eval.read_int("Hex", 0), 16);
  // An Integer node truncates its own text, so 2.7 gives 2. A Float node read as a whole number
  // rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3 below.
  EXPECT_EQ(*eval.read_int("Frac", 0), 2);
  // An Integer's text outside the int64 range saturates, and NaN becomes 0.
  EXPECT_EQ(*eval.read_int("Huge", 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*eval.read_int("Nan", 0), 0);
  EXPECT_EQ(*eval.read_float("Hex", 0), 16.0);
  EXPECT_EQ(*eval.read_int("Half", 0), 3);
  EXPECT_EQ(*eval.read_int("MinusHalf", 0), -3);
  EXPECT_EQ(*eval.read_float("Int", 0), 32.0);
  EXPECT_EQ(*eval.read_float("Exp", 0), 5.0);
  EXPECT_EQ(failure(eval.read_int("Bad", 0)), "`Bad`'s Value `abc` is not a number");
  EXPECT_EQ(failure(eval.read_int("None", 0)),
            "`None` is a Integer with neither a pValue nor a Value");
  // On a Float node an infinite value is an error when a whole number is asked for, unlike the
  // saturating 1e30 of an Integer.
  EXPECT_EQ(failure(eval.read_int("Inf", 0)), "`Inf` is -inf, which is not a whole number");
  EXPECT_EQ(failure(eval.read_int("Text", 0)),
            "`Text` is a String, which does not have a numeric value");
  EXPECT_EQ(failure(eval.read_float("Cat", 0)),
            "`Cat` is a Category, which does not have a numeric value");
  EXPECT_EQ(failure(eval.write_int("Cat", 1, 0)),
            "`Cat` is a Category, which does not take a number");
  EXPECT_EQ(failure(eval.write_float("Cat", 1.5, 0)),
            "`Cat` is a Category, which does not take a number");
  // NaN is refused before it can be stored, so `Bare` still has no value when the next write
  // reaches it.
  EXPECT_EQ(failure(eval.write_float("Bare", std::nan(""), 0)),
            "NaN is not a number `Bare` can hold");

  // A write into a node without a register stays in the tree for every later context.
  ASSERT_TRUE(eval.write_int("Bare", 5, 0).ok());
  // `cam.eval()` makes a new context, so the 5 must come from the tree and not from anything
  // `eval` remembers.
  EXPECT_EQ(*cam.eval().read_int("Bare", 0), 5);
  EXPECT_EQ(*cam.eval().read_int("Via", 0), 5);
  ASSERT_TRUE(eval.write_float("Via", 6.5, 0).ok());  // rounded, then written through
  // 6.5 was rounded to 7 on its way through `Via`, and `Bare` is the node that holds it.
  EXPECT_EQ(*eval.read_int("Bare", 0), 7);
  ASSERT_TRUE(eval.write_float("Half", 0.25, 0).ok());
  // A Float keeps the written fraction; only reading it as a whole number rounds 0.25 to 0.
  EXPECT_EQ(*eval.read_float("Half", 0), 0.25);
  EXPECT_EQ(*eval.read_int("Half", 0), 0);
  // Storing straight into the tree skips the checks of the write calls, so the read has to cope
  // with a value of the wrong kind.
  cam.tree.store_written("Hex", std::string("text"));
  EXPECT_EQ(failure(eval.read_int("Hex", 0)), "`Hex` holds text, not a number");
  // A stored fraction on an Integer is truncated like its XML text, giving -2, whereas
  // `write_float` would have rounded to -3 before storing.
  cam.tree.store_written("Hex", -2.9);
  EXPECT_EQ(*eval.read_int("Hex", 0), -2);
}

TEST(NumericEval, IntegerRegisters) {
  // Several nodes share bytes on purpose: U8, RO and WO are the byte at 1, the two nibbles and
  // WoBits the byte at 2, and S64 and U64 the eight bytes at 8. The same bits can thus be looked
  // at with different sign, width and access.
  Camera cam(node_xml("IntReg", "S8",
                      "<Address>0</Address><Length>1</Length><Sign>Signed</Sign>"
                      "<AccessMode>RW</AccessMode>") +
             node_xml("IntReg", "U8",
                      "<Address>1</Address><Length>1</Length><AccessMode>RW</AccessMode>") +
             node_xml("IntReg", "S64",
                      "<Address>8</Address><Length>8</Length><Sign>Signed</Sign>"
                      "<AccessMode>RW</AccessMode>") +
             node_xml("IntReg", "U64",
                      "<Address>8</Address><Length>8</Length><AccessMode>RW</AccessMode>") +
             node_xml("IntReg", "RO", "<Address>1</Address><Length>1</Length>") +
             node_xml("IntReg", "WO",
                      "<Address>1</Address><Length>1</Length><AccessMode>WO</AccessMode>") +
             node_xml("MaskedIntReg", "Nibble",
                      "<Address>2</Address><Length>1</Length><LSB>4</LSB>"
                      "<MSB>7</MSB><Endianess>LittleEndian</Endianess>"
                      "<AccessMode>RW</AccessMode>") +
             node_xml("MaskedIntReg", "SNibble",
                      "<Address>2</Address><Length>1</Length><LSB>4</LSB>"
                      "<MSB>7</MSB><Endianess>LittleEndian</Endianess>"
                      "<Sign>Signed</Sign>") +
             node_xml("MaskedIntReg", "WoBits",
                      "<Address>2</Address><Length>1</Length><Bit>0</Bit>"
                      "<AccessMode>WO</AccessMode>"));
  FeatureEval eval = cam.eval();
  struct Write {
    const char* name;
    std::int64_t value;
    // Null means the write must succeed and read back unchanged; otherwise this is the exact error
    // text.
    const char* failure;
  };
  // The rows sit on both sides of each range: signed 8 bits take -128 to 127, unsigned 8 bits 0 to
  // 255, and four bits stop at 15. Values travel as int64, so the largest that can be written to
  // U64 is 2^63 - 1, and -1 is refused there instead of being stored as all ones.
  const Write writes[] = {
      {"S8", 127, nullptr},
      {"S8", -128, nullptr},
      {"S8", 128, "128 does not fit `S8`, a signed 8-bit field"},
      {"S8", -129, "-129 does not fit `S8`, a signed 8-bit field"},
      {"U8", 255, nullptr},
      {"U8", 256, "256 does not fit `U8`, a 8-bit field"},
      {"U8", -1, "-1 does not fit `U8`, a 8-bit field"},
      {"S64", std::numeric_limits<std::int64_t>::min(), nullptr},
      {"U64", -1, "-1 does not fit `U64`, a 64-bit field"},
      {"U64", std::numeric_limits<std::int64_t>::max(), nullptr},
      {"Nibble", 16, "16 does not fit `Nibble`, a 4-bit field"},
      {"RO", 1, "`RO` is read-only"},
      {"WoBits", 1,
       "`WoBits` is a bit field in a write-only register, so the bits around it cannot be kept"},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(std::string(w.name) + " " + std::to_string(w.value));
    const Status s = eval.write_int(w.name, w.value, 0);
    if (w.failure) {
      EXPECT_EQ(failure(s), w.failure);
    } else {
      ASSERT_TRUE(s.ok()) << s.error().text();
      EXPECT_EQ(*eval.read_int(w.name, 0), w.value);
    }
  }
  // The byte is changed behind the evaluator, which last wrote -128 to S8. Reading -1 shows that
  // the value is fetched from the port again.
  cam.port.store(0, {0xFF});
  EXPECT_EQ(*eval.read_int("S8", 0), -1);
  cam.port.store(1, {0xFF});
  EXPECT_EQ(*eval.read_int("U8", 0), 255);
  // The byte itself is readable, as U8 has just shown; it is the node's own AccessMode that
  // forbids the read.
  EXPECT_EQ(failure(eval.read_int("WO", 0)), "`WO` is write-only");

  // In 0xAB bits 4 to 7 are 0xA: 10 unsigned, and 10 - 16 = -6 as a signed four-bit number.
  cam.port.store(2, {0xAB});
  EXPECT_EQ(*eval.read_int("Nibble", 0), 10);
  EXPECT_EQ(*eval.read_int("SNibble", 0), -6);
  ASSERT_TRUE(eval.write_int("Nibble", 3, 0).ok());
  // Only the upper four bits change to 3, and the lower 0xB survives. The register has to be read
  // first to keep them, which is why a bit field in a write-only register is refused above.
  EXPECT_EQ(cam.port.peek(2, 1), Bytes{0x3B});

  ASSERT_TRUE(eval.write_float("U8", 2.5, 0).ok());  // rounded half away from zero
  EXPECT_EQ(cam.port.peek(1, 1), Bytes{3});
}

TEST(NumericEval, FloatRegisters) {
  // Both IEEE-754 sizes appear in both byte orders, next to a two-byte register that has no
  // supported encoding. FRO covers the same bytes as F4 but has no AccessMode, so it is read-only.
  Camera cam(node_xml("FloatReg", "F4",
                      "<Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>") +
             node_xml("FloatReg", "F4le",
                      "<Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                      "<Endianess>LittleEndian</Endianess>") +
             node_xml("FloatReg", "F8",
                      "<Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode>") +
             node_xml("FloatReg", "F8le",
                      "<Address>0x30</Address><Length>8</Length><AccessMode>RW</AccessMode>"
                      "<Endianess>LittleEndian</Endianess>") +
             node_xml("FloatReg", "F2",
                      "<Address>0x40</Address><Length>2</Length><AccessMode>RW</AccessMode>") +
             node_xml("FloatReg", "FRO", "<Address>0</Address><Length>4</Length>"));
  FeatureEval eval = cam.eval();
  // 0x3FC00000 is 1.5 in single precision: the exponent field 127 gives a factor of 1, and the top
  // fraction bit adds 0.5. Read as a whole number it rounds to 2.
  cam.port.store(0, {0x3F, 0xC0, 0, 0});
  EXPECT_EQ(*eval.read_float("F4", 0), 1.5);
  EXPECT_EQ(*eval.read_int("F4", 0), 2);
  // -0.25 is exact in both precisions, so the comparison needs no tolerance. The 3 comes last in
  // each round and is what the byte checks after the loop find.
  for (const char* name : {"F4", "F4le", "F8", "F8le"}) {
    ASSERT_TRUE(eval.write_float(name, -0.25, 0).ok());
    EXPECT_EQ(*eval.read_float(name, 0), -0.25);
    ASSERT_TRUE(eval.write_int(name, 3, 0).ok());
    EXPECT_EQ(*eval.read_float(name, 0), 3.0);
  }
  // 3.0 is 0x40400000 in single precision, stored here with the lowest byte first.
  EXPECT_EQ(cam.port.peek(0x10, 4), (Bytes{0, 0, 0x40, 0x40}));
  // In double precision 3.0 starts with 0x4008, so in big-endian order those two bytes lead.
  EXPECT_EQ(cam.port.peek(0x20, 2), (Bytes{0x40, 0x08}));
  EXPECT_EQ(failure(eval.read_float("F2", 0)),
            "`F2` is a FloatReg of 2 bytes, which is not IEEE-754");
  EXPECT_EQ(failure(eval.write_float("F2", 1, 0)),
            "`F2` is a FloatReg of 2 bytes, which is not IEEE-754 single or double, and guessing "
            "at an encoding would set a value nobody asked for");
  EXPECT_EQ(failure(eval.write_float("FRO", 1, 0)), "`FRO` is read-only");
}

TEST(NumericEval, ChainsEndAtTheirDepth) {
  // integer_chain(48) takes 48 steps from I0 to the value, the longest chain allowed. One more
  // link and the read stops at I49.
  Camera fits(integer_chain(48));
  // `failure` gives this text when the result holds no error, so the line checks for success.
  EXPECT_EQ(failure(fits.eval().read_int("I0", 0)), "(no failure)");
  Camera too_long(integer_chain(49));
  EXPECT_EQ(failure(too_long.eval().read_int("I0", 0)),
            "`I49` is more than 48 nodes from a value, which is a cycle in the camera's XML "
            "rather than a chain anybody wrote");
  // Two nodes that refer to each other would recurse forever without the depth limit. Starting
  // from A, odd steps land on B, so step 49, the first past the limit, names B.
  Camera ring(
      "<Integer Name='A'><pValue>B</pValue></Integer>"
      "<Integer Name='B'><pValue>A</pValue></Integer>");
  EXPECT_EQ(failure(ring.eval().read_float("A", 0)),
            "`B` is more than 48 nodes from a value, which is a cycle in the camera's XML "
            "rather than a chain anybody wrote");
  // A write reads the node's limits first, and these run into the same ring, so the error is
  // wrapped in the reason for that read.
  EXPECT_EQ(failure(ring.eval().write_int("A", 1, 0)),
            "reading `A`'s limits, which a write has to be checked against: `A` is more than 48 "
            "nodes from a value, which is a cycle in the camera's XML rather than a chain anybody "
            "wrote");
}

TEST(FormulaNodes, SwissKnivesAndConverters) {
  // Some names collide on purpose. `Shadow` has a variable called TO, the name its FormulaFrom
  // uses for the target's value, and knife `K` has a constant called K. `Tenth` and `Shadow` both
  // convert the register `Raw`, so a write through one changes what the other reads.
  Camera cam(
      "<Integer Name='Three'><Value>3</Value></Integer>"
      "<SwissKnife Name='Double'><pVariable Name='A'>Three</pVariable><Formula>A*2</Formula>"
      "</SwissKnife>"
      "<IntReg "
      "Name='Raw'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>"
      "<IntConverter Name='Tenth'><pValue>Raw</pValue><FormulaFrom>TO/10</FormulaFrom>"
      "<FormulaTo>FROM*10</FormulaTo></IntConverter>"
      "<Converter Name='Shadow'><pVariable Name='TO'>Three</pVariable><pValue>Raw</pValue>"
      "<FormulaFrom>TO + 0.5</FormulaFrom><FormulaTo>FROM - 0.5</FormulaTo></Converter>"
      "<IntSwissKnife Name='K'><Constant Name='K'>0x10</Constant><Constant Name='H'>1.5</Constant>"
      "<Expression Name='Sum'>K + H</Expression><Formula>Sum</Formula></IntSwissKnife>"
      "<SwissKnife Name='KF'><Constant Name='K'>0x10</Constant><Constant Name='H'>1.5</Constant>"
      "<Expression Name='Sum'>K + H</Expression><Formula>Sum</Formula></SwissKnife>"
      "<SwissKnife Name='Unknown'><Formula>B + 1</Formula></SwissKnife>"
      "<SwissKnife Name='NoFormula'><pVariable Name='A'>Three</pVariable></SwissKnife>"
      "<SwissKnife Name='BadFormula'><Formula>1 +</Formula></SwissKnife>"
      "<SwissKnife Name='BadConstant'><Constant Name='C'>one</Constant><Formula>C</Formula>"
      "</SwissKnife>"
      "<SwissKnife Name='OddVariable'><Value Name='V'>1</Value><Formula>V</Formula></SwissKnife>"
      "<SwissKnife Name='Self'><Expression Name='X'>X + 1</Expression><Formula>X</Formula>"
      "</SwissKnife>"
      "<SwissKnife Name='Pi'><Formula>PI * 2</Formula></SwissKnife>"
      "<Converter Name='Lost'><FormulaFrom>TO</FormulaFrom></Converter>"
      "<IntConverter Name='LostInt'><FormulaTo>FROM</FormulaTo></IntConverter>");
  FeatureEval eval = cam.eval();
  EXPECT_EQ(*eval.read_float("Double", 0), 6.0);
  EXPECT_EQ(*eval.read_int("Double", 0), 6);
  // Tenth reads TO/10, so a raw 100 gives 10. Writing 7 runs the other formula, FROM*10, and
  // leaves 70 in the register.
  cam.port.store(0, {0, 0, 0, 100});
  EXPECT_EQ(*eval.read_int("Tenth", 0), 10);
  ASSERT_TRUE(eval.write_int("Tenth", 7, 0).ok());
  EXPECT_EQ(cam.port.peek(0, 4), (Bytes{0, 0, 0, 70}));
  EXPECT_EQ(*eval.read_float("Shadow", 0), 70.5);  // the target's value under TO, not Three
  ASSERT_TRUE(eval.write_float("Shadow", 20.5, 0).ok());
  // FormulaTo turned the written 20.5 into 20.5 - 0.5 = 20 before it reached the register.
  EXPECT_EQ(*eval.read_int("Raw", 0), 20);
  // The formula's K is the constant 16 and not the node itself, which would be a cycle. Integer
  // mode cuts H from 1.5 to 1, so the sum is 17, while the same formula in the SwissKnife KF gives
  // 17.5.
  EXPECT_EQ(*eval.read_int("K", 0), 17);
  EXPECT_EQ(*eval.read_float("KF", 0), 17.5);
  // No variable of this knife is called PI, so the formula's built-in constant is used.
  EXPECT_NEAR(*eval.read_float("Pi", 0), 6.283185307179586, 1e-15);

  // Each message names the node and what went wrong in it. `Self` has an expression that refers to
  // itself, which is stopped by the same depth limit as a ring of nodes. `Lost` and `LostInt` lack
  // a pValue, and that is reported for the read whether or not the formula for reading is present.
  const std::pair<const char*, const char*> failures[] = {
      {"Unknown",
       "evaluating `Unknown`'s Formula: the formula names B, which none of its "
       "variables is"},
      {"NoFormula", "`NoFormula` is a SwissKnife with no Formula"},
      {"BadFormula", "`BadFormula`'s Formula `1 +`: the formula ends where a value belongs"},
      {"BadConstant",
       "evaluating `BadConstant`'s Formula: the constant C is `one`, which is not "
       "a number"},
      {"OddVariable",
       "evaluating `OddVariable`'s Formula: V is a `Value`, which a formula "
       "cannot read"},
      {"Self",
       "evaluating `Self`'s Formula: `Self` is more than 48 nodes from a value, which is "
       "a cycle in the camera's XML rather than a chain anybody wrote"},
      {"Lost", "`Lost` is a Converter with no pValue"},
      {"LostInt", "`LostInt` is an IntConverter with no pValue"},
  };
  for (const auto& [name, message] : failures)
    EXPECT_EQ(failure(eval.read_float(name, 0)), message);
  // `Lost` has no FormulaTo either, so the error shows that the missing pValue is noticed first.
  EXPECT_EQ(failure(eval.write_float("Lost", 1, 0)), "`Lost` is a Converter with no pValue");
  EXPECT_EQ(failure(eval.write_int("LostInt", 1, 0)),
            "`LostInt` is an IntConverter with no pValue");
  // A knife has one formula and no inverse, so a write has no target and is refused. This holds
  // for the SwissKnife and the IntSwissKnife alike.
  EXPECT_EQ(failure(eval.write_float("Double", 1, 0)),
            "`Double` is a formula over other values, so it can be read and not written");
  EXPECT_EQ(failure(eval.write_int("K", 1, 0)),
            "`K` is a formula over other values, so it can be read and not written");
}

}  // namespace
}  // namespace velmor::genapi
