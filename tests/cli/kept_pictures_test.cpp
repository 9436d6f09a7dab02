// Kept full-size pictures: the name and file a keep writes, clearing the older picture, reading
// back whole or cropped, and every refusal of a file that is not what the cache wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run/kept_pictures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// An RGB frame whose bytes tell where they are.
Frame numbered_rgb(std::uint32_t width, std::uint32_t height) {
  // Widening the first factor makes the whole product a size_t, so it cannot wrap at 32 bits.
  std::vector<std::uint8_t> bytes(std::size_t(width) * height * 3);
  // Stored modulo 256, the values repeat only every 256 bytes because 7 is odd. In a picture 50
  // wide a row is 150 bytes, so reading one row off changes each byte by 1050 mod 256, which is
  // 26.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return Frame::create(width, height, FrameFormat::Rgb8, std::move(bytes)).value();
}

// The order is whatever the directory iterator gives, so a caller expecting several names has to
// sort them.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class KeptPictures : public ::testing::Test {
 protected:
  // Set before each test body, so the cache folder is looked for below the test's own folder and
  // not among pictures kept on this machine.
  KeptPictures() { env_.set("TMPDIR", temp_.path().string()); }

  // A file in the cache under `name`.pnm with these bytes.
  void plant(const std::string& name, const std::string& bytes) {
    // create_directories leaves the mode to the umask, so the chmod after it gives the folder the
    // 0700 that the cache's own folder has.
    fs::create_directories(kept_picture_folder());
    ::chmod(kept_picture_folder().c_str(), 0700);
    temp_.write(kept_picture_folder() / (name + ".pnm"), bytes);
  }
  // A successful read becomes "(read)", so a test expecting a refusal fails with a readable
  // difference instead of asking a good result for its error.
  std::string error_text(const std::string& name, std::optional<imaging::CropRect> crop = {}) {
    Result<KeptPicture> read = read_kept_picture(name, crop);
    return read.ok() ? std::string("(read)") : read.error().text();
  }

  // Members are destroyed in reverse order, so env_ goes before the folder that its TMPDIR names.
  TempFolder temp_{"kept"};
  ScopedEnv env_;
};

TEST_F(KeptPictures, KeepsTheNewestPictureOfANameAndReadsItBack) {
  const Frame frame = numbered_rgb(50, 40);
  // The first and third keeps share pipeline and name, and the second differs only in name. The
  // third must therefore replace the first and leave the other alone.
  const std::optional<std::string> first =
      keep_picture(temp_ / "a/pipeline.toml", "cam.image", frame);
  const std::optional<std::string> other =
      keep_picture(temp_ / "a/pipeline.toml", "cam.other", frame);
  const std::optional<std::string> second =
      keep_picture(temp_ / "a/pipeline.toml", "cam.image", frame);
  ASSERT_TRUE(first && other && second);
  EXPECT_NE(*first, *second);
  // 16 hex digits, the name with `.` made `_`, then time and process id in hex.
  EXPECT_EQ(second->substr(16, 11), "-cam_image-");
  // The allowed characters are the hex digits, the dash and the letters of `cam_image`, so a stray
  // dot or slash anywhere in the name would be found.
  EXPECT_EQ(second->find_first_not_of("0123456789abcdef-_camige"), std::string::npos);
  std::vector<std::string> files = names_in(kept_picture_folder());
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected = {*other + ".pnm", *second + ".pnm"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  struct stat info {};
  // lstat describes the entry itself, so a link in the folder's place would not pass with its
  // target's mode.
  ASSERT_EQ(::lstat(kept_picture_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const KeptPicture whole = read_kept_picture(*second, std::nullopt).value();
  EXPECT_EQ(whole.picture.frame, frame);
  EXPECT_EQ(whole.area, (imaging::CropRect{0, 0, 50, 40}));

  // The crop is clamped to the picture, and its rows are the picture's.
  const KeptPicture part = read_kept_picture(*second, imaging::CropRect{10, 10, 100, 100}).value();
  // From column 10 of 50 and row 10 of 40, a 100x100 crop has 40 columns and 30 rows left.
  EXPECT_EQ(part.area, (imaging::CropRect{10, 10, 40, 30}));
  ASSERT_EQ(part.picture.frame.width(), 40u);
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      for (std::uint32_t k = 0; k < 3; ++k) {
        // The crop's rows are 40 pixels wide and the picture's 50, so each side needs its own
        // stride. The crop's first byte is the picture's byte (10 * 50 + 10) * 3 = 1530.
        ASSERT_EQ(part.picture.frame.data()[(y * 40 + x) * 3 + k],
                  frame.data()[((y + 10) * 50 + x + 10) * 3 + k]);
      }
    }
  }
}

TEST_F(KeptPictures, ClearsPicturesOlderThanADay) {
  plant("old", "P5\n1 1\n255\nx");
  plant("fresh", "P5\n1 1\n255\nx");
  // An hour past the day, so the age is clearly over the limit. The keep below uses an unrelated
  // name, which shows that clearing goes by age and not by name.
  fs::last_write_time(kept_picture_folder() / "old.pnm",
                      fs::file_time_type::clock::now() - std::chrono::hours(25));
  ASSERT_TRUE(keep_picture(temp_ / "p.toml", "x", numbered_rgb(2, 2)));
  EXPECT_FALSE(fs::exists(kept_picture_folder() / "old.pnm"));
  EXPECT_TRUE(fs::exists(kept_picture_folder() / "fresh.pnm"));
}

TEST_F(KeptPictures, RefusesWhatItDidNotWrite) {
  const std::string bad_name =
      "is not a kept picture's name. Use the `kept` name a run's `frames` gave.";
  EXPECT_EQ(error_text(""), "`` " + bad_name);
  EXPECT_EQ(error_text("a.b"), "`a.b` " + bad_name);
  EXPECT_EQ(error_text("a/b"), "`a/b` " + bad_name);
  // `gone` is well formed but has no file, so it gets a different message from the names refused
  // for their characters.
  EXPECT_NE(error_text("gone").find("the picture `gone` is no longer kept"), std::string::npos);

  plant("pic", "P5\n4 3\n255\n" + std::string(12, 'a'));
  // Columns run from 0 to 3, so a crop starting at 4 misses the picture altogether. A crop of zero
  // width is answered with the same sentence.
  EXPECT_EQ(error_text("pic", imaging::CropRect{4, 0, 2, 2}),
            "that crop is entirely outside a 4x3 picture, so there is nothing in it");
  EXPECT_EQ(error_text("pic", imaging::CropRect{0, 0, 0, 2}),
            "that crop is entirely outside a 4x3 picture, so there is nothing in it");

  const std::string reading = "reading " + (kept_picture_folder() / "f.pnm").string() + ": ";
  // Each file breaks one rule, starting with 11 bytes where 4x3 needs 12. The 65535 and 20000x2
  // files also lack their pixels, yet the depth or the size is what gets reported, so the header
  // is judged before the length.
  const struct {
    std::string bytes;
    std::string error;
  } files[] = {
      {"P5\n4 3\n255\n" + std::string(11, 'a'),
       (kept_picture_folder() / "f.pnm").string() + " is shorter than its header says"},
      {"P6\n4", reading + "the file ends inside its header"},
      {"P6\n4 3\n65535\n", reading + "only 8-bit pictures are kept"},
      {"P3\n4 3\n255\n", reading + "`P3` is not a picture this cache writes"},
      {"P5\n4 x3\n255\n", reading + "invalid digit found in string"},
      {"P5\n20000 2\n255\n", reading + "a 20000x2 picture is larger than the 16384 pixels a side a "
                                       "picture may have"},
  };
  for (const auto& file : files) {
    plant("f", file.bytes);
    // Only the start of the error is compared, so text after the expected part does not matter.
    EXPECT_EQ(error_text("f").rfind(file.error, 0), 0u) << file.bytes << "\n" << error_text("f");
  }
  // Header tokens may share lines or spread over several.
  plant("f", "P5 2\n1\n255\nab");
  EXPECT_EQ(read_kept_picture("f", std::nullopt).value().picture.frame.width(), 2u);
}

TEST_F(KeptPictures, RefusesPlantedLinksAndForeignFolders) {
  // A link in place of a picture is not followed.
  TempFolder elsewhere("kept-other");
  // The target is a well-formed picture, so a refusal below cannot come from its contents.
  const fs::path target = elsewhere.write("secret.pnm", "P5\n1 1\n255\nx");
  fs::create_directories(kept_picture_folder());
  ::chmod(kept_picture_folder().c_str(), 0700);
  fs::create_symlink(target, kept_picture_folder() / "link.pnm");
  EXPECT_NE(error_text("link").find("is no longer kept"), std::string::npos);

  // A link in place of the folder: nothing is kept in, or read from, where it leads.
  fs::remove_all(kept_picture_folder());
  // `secret.pnm` can now be reached under the cache's path, so reading `secret` would succeed if
  // the folder link were followed.
  fs::create_symlink(elsewhere.path(), kept_picture_folder());
  EXPECT_FALSE(keep_picture(temp_ / "p.toml", "x", numbered_rgb(2, 2)));
  EXPECT_NE(error_text("secret").find("is no longer kept"), std::string::npos);
  // The keep added nothing here, and removing the cache folder earlier took away only the link,
  // not the picture it led to.
  EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"secret.pnm"});

  // A folder of another user's.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  // This removes the link itself and leaves its target, so a real folder can take its place.
  fs::remove(kept_picture_folder());
  fs::create_directories(kept_picture_folder());
  // Root could write here whoever owns the folder, so the refused keep below is the cache's own
  // decision and not a permission error from the system.
  ASSERT_EQ(::chown(kept_picture_folder().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(keep_picture(temp_ / "p.toml", "x", numbered_rgb(2, 2)));
  EXPECT_TRUE(names_in(kept_picture_folder()).empty());
}

}  // namespace
}  // namespace velmor::cli
