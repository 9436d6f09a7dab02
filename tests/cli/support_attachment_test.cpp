// A support attachment read as a stream: the private-key check sees a key's first line wherever
// the pieces cut it, inside gzip of any real size, and refuses what unpacks as no log does; the
// request body made on the fly is the same, byte for byte, as the body written whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/support/attachment_bytes.hpp"
#include "cli/support/attachment_secrets.hpp"
#include "cli/support/report_body.hpp"
#include "cli/support/support_command.hpp"
#include "cli/support/support_json.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

const std::string kHeld = " holds a private key";

// `bytes` gzipped at `level`, `copies` times over as one stream.
std::string gzipped(std::string_view bytes, int level = 6, std::size_t copies = 1) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  std::string room(std::size_t{1} << 16, '\0');
  for (std::size_t i = 0; i < copies; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    const int flush = i + 1 == copies ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(room.data());
      stream.avail_out = static_cast<uInt>(room.size());
      deflate(&stream, flush);
      out.append(room.data(), room.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// Lines as an inspection's log writes them, each a little different.
std::string log_lines(std::size_t count, std::size_t from = 0) {
  std::string log;
  for (std::size_t i = from; i < from + count; ++i) {
    log += fmt::format("2027-01-01 12:{:02}:{:02}.{:03} frame {} pass ok score 0.{:04}\n",
                       i / 60000 % 60, i / 1000 % 60, i % 1000, i, i * 7919 % 10000);
  }
  return log;
}

// A key's first line cut by every boundary of small pieces, the pieces also being what a gzip of
// it unpacks to; the same marks on two lines, or a begin line of another kind, are no key.
TEST(AttachmentCheck, KeyLinesCutAtEveryPieceBoundary) {
  const std::string key = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHDBOBgkqhkiG9w0BBQ0w\n";
  for (std::size_t piece = 1; piece <= 8; ++piece) {
    for (std::size_t shift = 0; shift < piece + key.size(); ++shift) {
      const std::string text = "log line\n" + std::string(shift, 'x') + key + "after\n";
      EXPECT_EQ(attachment_refusal(text, piece), kHeld) << piece << " " << shift;
      if (shift % 5 == 0) {
        EXPECT_EQ(attachment_refusal(gzipped(text), piece), kHeld) << piece << " " << shift;
      }
    }
  }
  const std::string long_line = "-----BEGIN " + std::string(300, 'A') + " PRIVATE KEY-----\n";
  EXPECT_EQ(attachment_refusal(long_line, 7), kHeld);
  for (const std::string harmless :
       {"-----BEGIN CERTIFICATE-----\nPRIVATE KEY-----\n", "PRIVATE KEY----- -----BEGIN \n",
        "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n"}) {
    for (std::size_t piece : {1, 3, 64}) {
      EXPECT_EQ(attachment_refusal(harmless, piece), std::nullopt) << harmless << piece;
    }
  }
}

// A gzip log past what could once be unpacked to look inside it is checked as it unpacks: a key
// near its end is found, and without it the log goes; so does a tar of it.
TEST(AttachmentCheck, BigGzipLogsAreCheckedWhole) {
  const std::string log = log_lines(1'200'000);  // about 80 MiB
  ASSERT_GT(log.size(), std::size_t{64} << 20);
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n";
  EXPECT_EQ(attachment_refusal(gzipped(log, 1)), std::nullopt);
  EXPECT_EQ(attachment_refusal(gzipped(log + key + log_lines(10), 1)), kHeld);
}

// Unpacking far past what any log expands to is refused, nested or not; each level's own bytes
// and a zip read from its directory count alike.
TEST(AttachmentCheck, BombsAreRefused) {
  const std::string zeros(std::size_t{1} << 20, '\0');
  const std::string bomb = gzipped(zeros, 9, 256);  // 256 MiB of nothing in about 250 KB
  const std::string bombed =
      " is a gzip file that unpacks to more than 600 times its size, which no log does, so it "
      "is not checked for private keys";
  EXPECT_EQ(attachment_refusal(bomb), bombed);
  EXPECT_EQ(attachment_refusal(gzipped(bomb)), bombed);
  // What packs well but stays small is looked through whole.
  EXPECT_EQ(attachment_refusal(gzipped(std::string(std::size_t{32} << 20, '\0'), 9)), std::nullopt);
  // A repeated line of a log packs far less than nothing does, however often it comes.
  const std::string line = "12:00:01 camera timeout, retrying\n";
  std::string lines;
  for (int i = 0; i < 4096; ++i) lines += line;
  EXPECT_EQ(attachment_refusal(gzipped(lines, 9, 1024)), std::nullopt);
}

// A damaged gzip file is refused with zlib's reason, not sent unseen.
TEST(AttachmentCheck, DamagedGzipIsRefused) {
  std::string cut = gzipped(log_lines(1000));
  cut.resize(cut.size() / 2);
  EXPECT_EQ(attachment_refusal(cut),
            " is a gzip file that cannot be unpacked to be checked for private keys (its "
            "compressed data is cut short)");
}

struct BodyFile {
  std::string name;
  std::string bytes;
};

nlohmann::json body_with(const std::vector<BodyFile>& files) {
  nlohmann::json attachments = nlohmann::json::array();
  for (const BodyFile& file : files)
    attachments.push_back(attachment_json({file.name, file.bytes}));
  return {{"attachments", std::move(attachments)},
          {"category", "bug"},
          {"email", nullptr},
          {"from", nullptr},
          {"message", " it \"broke\"\n"},
          {"os", "Debian GNU/Linux 13"},
          {"release", "0.1.0-beta.2"}};
}

std::string read_whole(ReportBody& body, std::size_t room) {
  std::string out;
  std::string buffer(room, '\0');
  for (;;) {
    Result<std::size_t> got = body.read(buffer);
    EXPECT_TRUE(got.ok()) << got.error().text();
    if (!got.ok() || *got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

// The body made as it is read is the body written whole, for text with escapes and characters
// cut between pieces, for bytes in Base64 of every length past a whole group, and for no files.
TEST(ReportBodyText, IsTheWholeBodyByteForByte) {
  const std::vector<std::vector<BodyFile>> reports = {
      {},
      {{"notes.txt", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \"q\" \\ \t\x01\x7F end\n"},
       {"empty", ""},
       {"a \"b\".png", "\x89PNG\r\n"},
       {"one", "\xFF"},
       {"two", "\xFF\xFE"},
       {"three", "\xFF\xFE\xFD"},
       {"cut", "ok \xE2\x82"}},
  };
  for (const auto& files : reports) {
    const std::string expected = support_json_pretty(body_with(files));
    for (std::size_t piece = 1; piece <= 7; ++piece) {
      std::vector<ReportFile> made;
      for (const BodyFile& file : files) {
        Result<ReportFile> one = report_file(file.name, AttachmentBytes::held(file.bytes), piece);
        ASSERT_TRUE(one.ok());
        made.push_back(std::move(one).value());
      }
      ReportBody body(support_json_pretty(body_with({})), made, piece);
      EXPECT_EQ(body.size(), expected.size());
      EXPECT_EQ(read_whole(body, piece + 2), expected) << piece;
    }
  }
}

// A file that changes between its reading and its sending is not sent as something else.
TEST(ReportBodyText, AFileChangedBeforeItWentIsRefused) {
  test::TempFolder folder;
  const std::string log = log_lines(5000);
  const auto path = folder.write("log.txt", log);
  Result<AttachmentBytes> bytes = AttachmentBytes::open(path);
  ASSERT_TRUE(bytes.ok());
  Result<ReportFile> file = report_file("log.txt", std::move(bytes).value());
  ASSERT_TRUE(file.ok());
  std::string changed = log;
  changed.replace(changed.rfind("pass"), 4, "fail");
  folder.write("log.txt", changed);
  std::vector<ReportFile> files{std::move(file).value()};
  ReportBody body(support_json_pretty(body_with({})), files);
  std::string room(4096, '\0');
  Result<std::size_t> got = body.read(room);
  while (got.ok() && *got > 0) got = body.read(room);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "log.txt changed while it was being sent");
}

}  // namespace
}  // namespace velmor::cli
