// Thumbnails: their size, their likeness to an area reduction, and the per-user cache that keeps
// them while the picture is unchanged.
#include "imaging/thumbnail_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "platform/home.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::imaging {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// A colour picture with smooth ramps and sharp bars, so that a wrong scaling shows.
cv::Mat test_picture(int width, int height) {
  // OpenCV takes rows before columns, so height comes first.
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bars are 37 pixels wide: x from 0 to 36 is bright, 37 to 73 dark, and so on.
      const bool bar = (x / 37) % 2 == 0;
      // Channels are in OpenCV's order of blue, green, red: blue grows to the right, green holds
      // the bars, red grows downwards. Multiplying before the integer division keeps the ramp; at
      // width 1920 the last column gives 1919 * 255 / 1920 = 254.
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(x * 255 / width),
                                              static_cast<std::uint8_t>(bar ? 220 : 30),
                                              static_cast<std::uint8_t>(y * 200 / height));
    }
  }
  return picture;
}

cv::Mat decode(const std::vector<std::uint8_t>& jpeg) {
  // The bytes are wrapped as a matrix of one row without a copy. The const_cast is there because
  // cv::Mat takes a mutable pointer; imdecode only reads through it.
  return cv::imdecode(
      cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, const_cast<std::uint8_t*>(jpeg.data())),
      cv::IMREAD_COLOR);
}

std::vector<fs::path> cache_files(const fs::path& home) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a folder that does not exist yields an empty list instead of an
  // exception, which the tests rely on when nothing was cached.
  for (const auto& entry : fs::directory_iterator(home / "cache" / "thumbs", ec)) {
    files.push_back(entry.path());
  }
  // Directory order is unspecified, so the list is sorted to be the same on each call.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Thumbnail, SizeFitsTheBoxKeepingProportions) {
  struct Case {
    std::uint32_t w, h;
    ThumbnailSize want;
  };
  // The box is 480 x 360 and the smaller of the two scales wins: 1920 x 1080 allows 0.25 by width
  // and 0.33 by height, giving 480 x 270. Small pictures grow, as 100 x 50 does by 4.8. For 4000 x
  // 1 the height would be 0.12, so it is held at 1.
  for (const Case& c :
       {Case{1920, 1080, {480, 270}}, Case{1000, 1000, {360, 360}}, Case{100, 50, {480, 240}},
        Case{4000, 1, {480, 1}}, Case{1, 1, {360, 360}}}) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), c.want) << c.w << "x" << c.h;
  }
}

TEST(Thumbnail, CloseToAnAreaReductionForPngAndJpeg) {
  TempFolder folder("thumb-oracle");
  const cv::Mat source = test_picture(1920, 1080);
  ASSERT_TRUE(cv::imwrite((folder / "big.png").string(), source));
  ASSERT_TRUE(cv::imwrite((folder / "big.jpg").string(), source, {cv::IMWRITE_JPEG_QUALITY, 95}));
  ASSERT_TRUE(cv::imwrite((folder / "small.png").string(), test_picture(100, 50)));
  for (const char* name : {"big.png", "big.jpg"}) {
    Result<std::vector<std::uint8_t>> made = make_thumbnail(folder / name);
    ASSERT_TRUE(made.ok()) << made.error().text();
    const cv::Mat ours = decode(*made);
    // The size must be right before going on, since absdiff throws on pictures of different sizes.
    ASSERT_EQ(ours.cols, 480) << name;
    ASSERT_EQ(ours.rows, 270) << name;
    cv::Mat want;
    cv::resize(cv::imread((folder / name).string()), want, cv::Size(480, 270), 0, 0,
               cv::INTER_AREA);
    // Both through the same JPEG quality, so that only the scaling is compared.
    std::vector<std::uint8_t> want_jpeg;
    cv::imencode(".jpg", want, want_jpeg, {cv::IMWRITE_JPEG_QUALITY, 82});
    want = decode(want_jpeg);
    cv::Mat difference;
    cv::absdiff(ours, want, difference);
    const cv::Scalar mean = cv::mean(difference);
    // The limit is a mean difference of 2.5 out of 255 levels, taken for each channel so that an
    // error in one colour is not averaged away. cv::Scalar has four entries, of which a colour
    // picture uses three.
    for (int c = 0; c < 3; ++c) EXPECT_LT(mean[c], 2.5) << name << " channel " << c;
  }
  Result<std::vector<std::uint8_t>> grown = make_thumbnail(folder / "small.png");
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(decode(*grown).size(), cv::Size(480, 240));
}

TEST(Thumbnail, PictureTroublesFailWithTheCodecsWords) {
  TempFolder folder("thumb-bad");
  ScopedEnv env;
  env.set("VELMOR_HOME", (folder / "home").string());
  folder.write("a.gif", "GIF89a");
  folder.write("b.png", "not a png");
  EXPECT_FALSE(make_thumbnail(folder / "a.gif").ok());
  // Goes through the cache to show that the codec's own message reaches the caller unchanged in
  // meaning.
  Result<std::vector<std::uint8_t>> damaged = cached_thumbnail(folder / "b.png", home_dir_if_any());
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().text().find("not a PNG"), std::string::npos);
  EXPECT_FALSE(cached_thumbnail(folder / "missing.png", home_dir_if_any()).ok());
}

TEST(ThumbnailCache, KeepsThumbnailsWhileThePictureIsUnchanged) {
  TempFolder folder("thumb-cache");
  ScopedEnv env;
  const fs::path home = folder / "home";
  env.set("VELMOR_HOME", home.string());
  const fs::path picture = folder / "pics/part.png";
  fs::create_directories(picture.parent_path());
  ASSERT_TRUE(cv::imwrite(picture.string(), test_picture(640, 480)));

  Result<std::vector<std::uint8_t>> first = cached_thumbnail(picture, home_dir_if_any());
  ASSERT_TRUE(first.ok());
  // A thumbnail from the cached path has the same bytes as one made directly, so encoding has to
  // be repeatable.
  EXPECT_EQ(*first, *make_thumbnail(picture));
  ASSERT_EQ(cache_files(home).size(), 1u);
  EXPECT_EQ(cache_files(home)[0].extension(), ".jpg");
  EXPECT_EQ(cache_files(home)[0].stem().string().size(), 24u);

  // Same size and time, other bytes: the cache answers without decoding the picture.
  const auto time = fs::last_write_time(picture);
  const std::uintmax_t size = fs::file_size(picture);
  // Zero bytes are no PNG, so an attempt to decode the picture now would fail rather than give a
  // similar thumbnail.
  folder.write("pics/part.png", std::string(size, '\0'));
  // Writing the file moved its time, which has to be put back for the cache to see the picture as
  // unchanged.
  fs::last_write_time(picture, time);
  EXPECT_EQ(*cached_thumbnail(picture, home_dir_if_any()), *first);

  // Reached by a relative path, the same file of the cache.
  env.enter(folder.path());
  // The picture still holds zero bytes, so this answer can only come from the cache: the path is
  // resolved before the cache file is looked up.
  EXPECT_EQ(*cached_thumbnail("pics/part.png", home_dir_if_any()), *first);
  EXPECT_EQ(cache_files(home).size(), 1u);

  // Touched: a new cache file beside the old one.
  ASSERT_TRUE(cv::imwrite(picture.string(), test_picture(640, 480)));
  // The picture has its first contents again, so the time alone tells the two apart. Setting it
  // three seconds on avoids depending on how finely the file system keeps times.
  fs::last_write_time(picture, time + std::chrono::seconds(3));
  ASSERT_TRUE(cached_thumbnail(picture, home_dir_if_any()).ok());
  EXPECT_EQ(cache_files(home).size(), 2u);
}

TEST(ThumbnailCache, CacheFileReturnedAsItIs) {
  TempFolder folder("thumb-as-is");
  ScopedEnv env;
  env.set("VELMOR_HOME", (folder / "home").string());
  const fs::path picture = folder / "p.png";
  ASSERT_TRUE(cv::imwrite(picture.string(), test_picture(64, 48)));
  // Gives the name the cache would use for this picture, so that a file can be put there before
  // any thumbnail is made. The folder has to match the one below VELMOR_HOME.
  const std::optional<fs::path> cache_file =
      thumbnail_cache_file(picture, folder / "home/cache/thumbs");
  ASSERT_TRUE(cache_file);
  folder.write(*cache_file, "not a jpeg");
  Result<std::vector<std::uint8_t>> answer = cached_thumbnail(picture, home_dir_if_any());
  ASSERT_TRUE(answer.ok());
  // A cache hit is not checked to be a JPEG. Whatever stands under the name is returned, so a
  // half-written file must never appear there.
  EXPECT_EQ(std::string(answer->begin(), answer->end()), "not a jpeg");
}

TEST(ThumbnailCache, UnusableCacheStillAnswers) {
  TempFolder folder("thumb-nocache");
  ScopedEnv env;
  const fs::path picture = folder / "p.png";
  ASSERT_TRUE(cv::imwrite(picture.string(), test_picture(64, 48)));
  // A home below a file cannot be made.
  folder.write("plain", "x");
  env.set("VELMOR_HOME", (folder / "plain/home").string());
  EXPECT_TRUE(cached_thumbnail(picture, home_dir_if_any()).ok());

  // A picture dated before 1970 is never cached.
  env.set("VELMOR_HOME", (folder / "home").string());
  // The first entry is the access time, the second the modification time, both 1000 seconds before
  // 1970.
  const struct timespec times[2] = {{-1000, 0}, {-1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
  EXPECT_TRUE(cached_thumbnail(picture, home_dir_if_any()).ok());
  // Asked twice, because a first call that had stored something would show in the second or in the
  // folder listing below.
  EXPECT_TRUE(cached_thumbnail(picture, home_dir_if_any()).ok());
  EXPECT_TRUE(cache_files(folder / "home").empty());
}

TEST(ThumbnailCache, ThreadsMakingOneThumbnailLeaveOneWholeFile) {
  TempFolder folder("thumb-threads");
  ScopedEnv env;
  const fs::path home = folder / "home";
  env.set("VELMOR_HOME", home.string());
  const fs::path picture = folder / "p.jpg";
  ASSERT_TRUE(cv::imwrite(picture.string(), test_picture(1600, 1200)));
  const std::vector<std::uint8_t> single = *make_thumbnail(picture);
  // Sized before the threads start, so each thread writes its own element and the vector never
  // moves; no lock is needed.
  std::vector<std::vector<std::uint8_t>> answers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The index is captured by value, as the loop goes on changing it while the threads run.
    threads.emplace_back(
        [&, i] { answers[i] = cached_thumbnail(picture, home_dir_if_any()).value(); });
  }
  // The answers and the folder may be read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, single);
  // The listing takes in files of any name, so a temporary file left by a thread would raise the
  // count.
  const std::vector<fs::path> files = cache_files(home);
  ASSERT_EQ(files.size(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(folder.read(files[0]), std::string(single.begin(), single.end()));
}

}  // namespace
}  // namespace velmor::imaging
