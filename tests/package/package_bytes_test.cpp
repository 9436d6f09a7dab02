/*
 * Checks package reading from memory while the bytes are still coming in. A writer thread fills
 * the stretch that space() hands out and reports it with arrived(); readers ask piece() for an
 * offset and wait there until the bytes have come or cut_off() ends the wait. The last test passes
 * the same bytes through a file and through memory, then compares the verdicts, the listed files
 * and the error texts.
 */
#include "package/package_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "package/package.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from place to place, so that a piece read from the wrong offset shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 32 bits, as this generator needs. The top byte is taken because
    // the low bits repeat after few steps, which could hide a read from a wrong offset.
    state = state * 1103515245U + 12345U;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Writes `source` into `into` on a thread of its own, in arrivals of `step` bytes at most.
std::jthread arrive(ArrivingBytes& into, const std::string& source, std::size_t step) {
  // Both arguments are captured by reference and must outlive the thread, which joins when the
  // jthread is destroyed. `source` must be as long as `into` expects: with a shorter one `count`
  // stays 0 and the loop does not end.
  return std::jthread([&into, &source, step] {
    std::size_t at = 0;
    for (std::span<char> space = into.space(); !space.empty(); space = into.space()) {
      const std::size_t count = std::min({space.size(), step, source.size() - at});
      std::copy_n(source.data() + at, count, space.data());
      at += count;
      into.arrived(count);
    }
  });
}

// Everything `bytes` holds, read in pieces of `most` bytes at most.
Result<std::string> read_all(PackageBytes& bytes, std::size_t most) {
  std::string all;
  for (;;) {
    VELMOR_TRY_ASSIGN(const std::string_view piece, bytes.piece(all.size(), most));
    // An empty piece means the end, since `all.size()` has then reached the full length.
    if (piece.empty()) return all;
    all.append(piece);
  }
}

TEST(ArrivingBytes, ReadersGetEveryByteInPlaceWhileTheyArriveAcrossBlocks) {
  // More than two blocks, in arrivals that never line up with a block's edge.
  const std::string source = patterned((std::size_t{9} << 20) + 12345);
  ArrivingBytes bytes(source.size());
  // Launched before the writer and on threads of their own, so the readers really have to wait; a
  // deferred task would start only at get().
  auto whole = std::async(std::launch::async, [&] { return read_all(bytes, 1 << 20); });
  auto small = std::async(std::launch::async, [&] { return read_all(bytes, 777'777); });
  { const std::jthread writer = arrive(bytes, source, 70'001); }
  for (auto* reader : {&whole, &small}) {
    const Result<std::string> read = reader->get();
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_TRUE(read.value() == source);
  }
  EXPECT_TRUE(bytes.space().empty());
  EXPECT_TRUE(bytes.piece(source.size(), 10)->empty());
}

TEST(ArrivingBytes, AReaderWaitingForBytesThatWillNotComeFailsWhenTheyAreCutOff) {
  ArrivingBytes bytes(1000);
  const std::span<char> space = bytes.space();
  std::fill_n(space.data(), 100, 'x');
  bytes.arrived(100);
  // Bytes 50 to 99 are there, but the request runs to 149, so the reader waits instead of
  // returning half.
  auto waiting = std::async(std::launch::async, [&] { return bytes.piece(50, 100); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  bytes.cut_off();
  const Result<std::string_view> cut = waiting.get();
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text(), "the bytes stopped coming at 100 of 1000");
  // What came before stays readable.
  EXPECT_EQ(bytes.piece(0, 100).value(), std::string(100, 'x'));
}

// A package checked while it arrives is judged exactly as the same bytes read from a file, and
// laid out from memory the same.
TEST(ArrivingBytes, APackageCheckedAsItArrivesIsJudgedAsItsFileIs) {
  const test::TempFolder folder("arriving-package");
  const fs::path file = folder / "sent.velmor";
  const std::string large = patterned((std::size_t{5} << 20) + 3);
  ASSERT_TRUE(
      package_file_table({{"pipeline.toml", "[flow]\n"}, {"models/m.onnx", large}}, file).ok());
  const std::string good = folder.read(file);
  std::string flipped = good;
  // Entries lie in path order, so the last 7 bytes are `[flow]\n` and this one falls in
  // models/m.onnx, 93 bytes from its end.
  flipped[good.size() - 100] ^= 0x01;

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"whole", good},
      {"flipped late in a large file", flipped},
      {"cut", good.substr(0, good.size() - 1)},
      {"appended byte", good + "!"},
      {"no package", large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(file, c.bytes).ok());
    const Result<PackageIndex> from_file = read_package_index(file);

    ArrivingBytes bytes(c.bytes.size());
    std::optional<PackageIndex> listed;
    Result<PackageIndex> arriving = Error("not checked");
    {
      // Checking runs against the live writer; the closing brace joins it, so all bytes are in
      // before the unpacking below.
      const std::jthread writer = arrive(bytes, c.bytes, 100'000);
      arriving = check_package_bytes(bytes, file.string(),
                                     [&](const PackageIndex& files) { listed = files; });
    }
    ASSERT_EQ(arriving.ok(), from_file.ok());
    if (!from_file.ok()) {
      EXPECT_EQ(arriving.error().text(), from_file.error().text());
      continue;
    }
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->files.size(), from_file->files.size());
    for (std::size_t i = 0; i < listed->files.size(); ++i) {
      EXPECT_EQ(listed->files[i].path, from_file->files[i].path);
      EXPECT_EQ(listed->files[i].offset, from_file->files[i].offset);
      EXPECT_EQ(listed->files[i].bytes, from_file->files[i].bytes);
    }
    const fs::path out = folder / "out";
    ASSERT_TRUE(unpack_package_bytes(*arriving, bytes, file.string(), out, false).ok());
    EXPECT_TRUE(folder.read(out / "models" / "m.onnx") == large);
    EXPECT_EQ(folder.read(out / "pipeline.toml"), "[flow]\n");
  }
}

}  // namespace
}  // namespace velmor
