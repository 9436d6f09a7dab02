/*
 * Pins down the MySQL client's wire format byte by byte, with no connection opened. Packets the
 * client builds are compared with literal bytes, and packets it reads come from such literals or
 * from the fake server's greeting helper. Scrambles and RSA ciphertext are checked from the
 * server's side, by the fake's matcher and by decryption. The tests do not depend on each other
 * and share just the fixed nonce. Literals holding a zero byte need the `s` suffix, since a plain
 * literal would end at its first NUL.
 */
#include "comms/mysql_wire.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "comms/mysql_auth.hpp"
#include "comms/mysql_server_fake.hpp"

namespace velmor::comms {
namespace {

using namespace std::string_literals;

// The value picks the width: one byte up to 250, then a prefix byte and 2, 3 or 8 bytes, lowest
// first. So 300, which is 0x012C, becomes fc 2c 01. The values sit on both sides of each change of
// width, and `pos` must end exactly behind the number, as the next field is read from there.
TEST(MysqlLenenc, WritesAndReadsEachWidth) {
  struct Case {
    std::uint64_t value;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{{0, "\x00"s},
                                         {250, "\xfa"s},
                                         {251, "\xfc\xfb\x00"s},
                                         {300, "\xfc\x2c\x01"s},
                                         {0xFFFF, "\xfc\xff\xff"s},
                                         {0x10000, "\xfd\x00\x00\x01"s},
                                         {0x1000000, "\xfe\x00\x00\x00\x01\x00\x00\x00\x00"s}}) {
    std::string out;
    mysql_lenenc_write(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    std::size_t pos = 0;
    EXPECT_EQ(mysql_lenenc_read(out, pos), c.value);
    EXPECT_EQ(pos, out.size());
  }
  std::size_t pos = 0;
  EXPECT_EQ(mysql_lenenc_read("\xfc\x05"s, pos), 5u);  // missing bytes read as 0
  pos = 9;
  EXPECT_EQ(mysql_lenenc_read("\x01"s, pos), 0u);  // past the end
}

TEST(MysqlErrText, WithAndWithoutSqlState) {
  // The code is bytes 1 and 2, low byte first: 26 04 is 0x0426, or 1062. The `#` and the five
  // characters of SQL state behind it are left out of the text.
  EXPECT_EQ(mysql_err_text("\xff\x26\x04#23000Duplicate entry '1' for key 'PRIMARY'"s),
            "Duplicate entry '1' for key 'PRIMARY' (MySQL error 1062)");
  EXPECT_EQ(mysql_err_text("\xff\x15\x04No way"s), "No way (MySQL error 1045)");
  // Too short to hold a whole code, so no number is shown.
  EXPECT_EQ(mysql_err_text("\xff\x15"s), "the server refused, and said nothing");
  // A byte that is not valid UTF-8 comes out as U+FFFD, so the message can be shown as text.
  EXPECT_EQ(mysql_err_text("\xff\x15\x04\xff"s), "\xEF\xBF\xBD (MySQL error 1045)");
}

const std::string kNonce = "abcdefghijklmnopqrst";

TEST(MysqlGreeting, ReadsTheFieldsAfterTheVersion) {
  const auto g = mysql_parse_greeting(
      testing::fake_greeting(testing::kFakeAllCapabilities, kNonce, "caching_sha2_password"));
  EXPECT_EQ(g.nonce, kNonce);
  EXPECT_EQ(g.capabilities, 0xFFFFFFu);
  EXPECT_EQ(g.plugin, "caching_sha2_password");

  // Without the plugin name, and cut off right after the nonce: the native plugin.
  std::string cut = testing::fake_greeting(0xFFFF, kNonce, "x");
  // With a one-letter plugin name, two bytes off the end remove the name and leave the nonce
  // whole.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(mysql_parse_greeting(cut).plugin, "mysql_native_password");
  EXPECT_EQ(mysql_parse_greeting(cut).nonce, kNonce);

  // A version with no NUL: the fields are read as if the version were empty.
  const auto g2 = mysql_parse_greeting(
      "\x0a"
      "12345"
      "abcdefgh"
      "X"
      "\xff\xff"s);
  // Of `12345`, one byte stands where the version's NUL would be and four are the connection id;
  // the first eight nonce bytes, a filler and the low 16 capability bits follow. The packet ends
  // there, so the upper bits stay 0.
  EXPECT_EQ(g2.nonce, "abcdefgh");
  EXPECT_EQ(g2.capabilities, 0xFFFFu);
  EXPECT_EQ(g2.plugin, "mysql_native_password");
}

TEST(MysqlHandshake, AsksOnlyForWhatTheServerOffers) {
  auto response = [](std::uint32_t caps) {
    MysqlGreeting g{caps, kNonce, "mysql_native_password"};
    return mysql_handshake_response(g, "velmor", std::string(20, 'R'), "quality");
  };
  const std::string all = response(0xFFFFFF);
  // The reply carries the client's own flags masked by the offer, low byte first, even when all 24
  // bits are offered.
  EXPECT_EQ(all.substr(0, 4), "\x09\xa2\x28\x00"s);  // 0x28A209
  // The maximum packet size, 0x01000000 or 16 MiB, and one byte of character set. With the 23 zero
  // bytes after them the user name starts at offset 32.
  EXPECT_EQ(all.substr(4, 5), "\x00\x00\x00\x01\x2d"s);
  EXPECT_EQ(all.substr(9, 23), std::string(23, '\0'));
  EXPECT_EQ(all.substr(32), "velmor\0"s + "\x14" + std::string(20, 'R') + "quality\0"s +
                                "mysql_native_password\0"s);
  // An offer of 0x200 leaves just that flag, and the database and plugin name must then go from
  // the tail too: a server that did not agree to them would misread the packet.
  const std::string bare = response(0x200);
  EXPECT_EQ(bare.substr(0, 4), "\x00\x02\x00\x00"s);
  EXPECT_EQ(bare.substr(32), "velmor\0"s + "\x14" + std::string(20, 'R'));
}

// The scramble covers 20 bytes. With the closing zero kept it would hash 21, and the server would
// refuse a right password.
TEST(MysqlAuthSwitch, DropsTheFinalZeroOfTheNonce) {
  const auto s = mysql_parse_auth_switch("\xfe"s + "mysql_native_password\0"s + kNonce + "\0"s);
  EXPECT_EQ(s.plugin, "mysql_native_password");
  EXPECT_EQ(s.nonce, kNonce);
}

TEST(MysqlExecute, LaysOutBitmapTypesAndValues) {
  // Command byte, statement id, flags, and an iteration count of 1. Without parameters the packet
  // stops there, with no bitmap and no flag.
  EXPECT_EQ(mysql_execute_payload(7, {}), "\x17\x07\x00\x00\x00\x00\x01\x00\x00\x00"s);
  // Nine values push the NULL bitmap into a second byte.
  std::vector<SqlValue> row(9, SqlNull{});
  row[0] = SqlDouble{1.5};
  row[2] = SqlBigInt{-2};
  row[3] = SqlBool{true};
  row[4] = SqlText{std::string(300, 'x')};
  const std::string p = mysql_execute_payload(1, row);
  // Bits 1, 5, 6 and 7 give 0x02 + 0x20 + 0x40 + 0x80 = 0xe2; value 8 is bit 0 of the next byte.
  EXPECT_EQ(p.substr(10, 3), "\xe2\x01\x01"s);  // values 1, 5, 6, 7 and 8 are NULL; new-bound flag
  // Two bytes of type for each of the nine values, NULLs included, so the values begin at 13 + 18
  // = 31.
  EXPECT_EQ(p.substr(13, 18),
            "\x05\x00\x06\x00\x08\x00\x01\x00\xfd\x00\x06\x00\x06\x00\x06\x00\x06\x00"s);
  // NULLs take no room here; the bitmap alone tells of them.
  EXPECT_EQ(p.substr(31), "\x00\x00\x00\x00\x00\x00\xf8\x3f"s +
                              "\xfe\xff\xff\xff\xff\xff\xff\xff"s + "\x01"s + "\xfc\x2c\x01"s +
                              std::string(300, 'x'));
}

TEST(MysqlAuthResponse, ScramblesTheServerCanCheck) {
  EXPECT_EQ(mysql_auth_response("caching_sha2_password", "", kNonce).value(), "");
  EXPECT_EQ(mysql_auth_response("mysql_native_password", "", kNonce).value(), "");
  const std::string sha2 = mysql_auth_response("caching_sha2_password", "pw", kNonce).value();
  EXPECT_TRUE(testing::fake_sha2_response_matches("pw", kNonce, sha2));
  EXPECT_FALSE(testing::fake_sha2_response_matches("pX", kNonce, sha2));
  EXPECT_EQ(mysql_auth_response("mysql_native_password", "pw", kNonce)->size(), 20u);
  auto other = mysql_auth_response("mysql_clear_password", "pw", kNonce);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text(),
            "the server asks to log in with `mysql_clear_password`, and this node speaks "
            "mysql_native_password and caching_sha2_password. Give the user one of those.");
}

TEST(MysqlRsaPassword, EncryptsForBothKeyFormsUpToTheKeysLimit) {
  testing::FakeRsaKey key;
  for (const std::string& pem : {key.public_pem_spki(), key.public_pem_pkcs1()}) {
    ASSERT_FALSE(pem.empty());
    const std::string longest(214, 'p');  // 213 password bytes and the 0 byte
    auto cipher = mysql_rsa_password(pem, longest);
    ASSERT_TRUE(cipher.ok()) << cipher.error().text();
    EXPECT_EQ(cipher->size(), 256u);
    EXPECT_EQ(key.decrypt(*cipher), longest);
    auto too_long = mysql_rsa_password(pem, longest + "p");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().text(), "the password is too long for the server's key");
  }
  // CRLF line ends are fine too.
  std::string crlf;
  for (char c : key.public_pem_spki()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  EXPECT_EQ(key.decrypt(mysql_rsa_password(crlf, "x").value()), "x");

  // Whatever is wrong with the key text, the caller gets the same error.
  for (const std::string& bad :
       {"-----BEGIN PUBLIC KEY-----\nnot*base64\n"s, "-----BEGIN PUBLIC KEY-----\nMAA=\n"s, ""s,
        "-----BEGIN PUBLIC KEY-----\nAgEB\n"s}) {
    auto r = mysql_rsa_password(bad, "x");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(), "the server's public key is not one this node can read");
  }
}

// A key no server would use (a 20000-bit modulus, an even exponent) is refused before any
// exponentiation, which could otherwise outlast the part's time by hours.
TEST(MysqlRsaPassword, RefusesKeysOfUnusualSize) {
  // The long DER form: 0x82 announces two length bytes, high byte first. 2501 is written 82 09 c5.
  auto der_length = [](std::size_t n) {
    return "\x82"s + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF);
  };
  auto pem_of = [&](const std::string& modulus, const std::string& exponent) {
    const std::string ints = "\x02"s + der_length(modulus.size()) + modulus + "\x02"s +
                             static_cast<char>(exponent.size()) + exponent;
    const std::string der = "\x30"s + der_length(ints.size()) + ints;
    // Four characters for each three bytes begun, and one more for the NUL that EVP_EncodeBlock
    // writes. The count it returns leaves that NUL out, so the resize drops it.
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  reinterpret_cast<const unsigned char*>(der.data()),
                                  static_cast<int>(der.size()));
    b64.resize(static_cast<std::size_t>(n));
    return "-----BEGIN RSA PUBLIC KEY-----\n" + b64 + "\n-----END RSA PUBLIC KEY-----\n";
  };
  // The leading zero keeps the DER integer positive, as the top bit of 0xff would make it
  // negative.
  const std::string huge = "\x00"s + std::string(2500, '\xff');
  const std::string usual = "\x00"s + std::string(256, '\xff');
  for (const std::string& pem : {pem_of(huge, "\x01\x00\x01"s), pem_of(usual, "\x01\x00\x00"s)}) {
    auto r = mysql_rsa_password(pem, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "the server's public key is not one this node can read");
  }
  // The same builder with a usual size and the odd exponent 65537 passes, so the refusals above
  // come from the key's numbers and not from its encoding.
  EXPECT_TRUE(mysql_rsa_password(pem_of(usual, "\x01\x00\x01"s), "x").ok());
}

// The password's closing 0 byte is masked too, so an empty password still gives one byte. In the
// second case the nonce starts over at the third byte: 03 ^ 01 = 02, then 00 ^ 01 = 01.
TEST(MysqlXorPassword, RepeatsTheNonce) {
  EXPECT_EQ(mysql_xor_password("", "\x05\x06"s), "\x05"s);
  EXPECT_EQ(mysql_xor_password("\x01\x02\x03"s, "\x01\x01"s), "\x00\x03\x02\x01"s);
}

}  // namespace
}  // namespace velmor::comms
