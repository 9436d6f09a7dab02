#include <gtest/gtest.h>
#include <qrencode.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "code_reader_test_support.hpp"
#include "data_matrix_pictures.hpp"
#include "nodes/code/code_reader_node.hpp"
#include "nodes/node_test_support.hpp"

namespace velmor::nodes::code_reader {
namespace {

using code_pictures::dmtx_symbol;
using code_pictures::have_dmtxwrite;
using code_pictures::SymbolPicture;

using runs::image_of;
using runs::read;
using runs::rect_region;
using runs::status_of;
using runs::text_of;

// A symbol on a white sheet of the given size at (x, y), and the region around it with `pad`
// pixels beyond the symbol's own margin.
struct Sheet {
  Frame frame;
  std::string region;
};

Sheet on_sheet(const SymbolPicture& s, std::uint32_t size, std::uint32_t at) {
  const Frame frame = code_pictures::paste_into(s.frame, size, size, at, at, 255);
  const double side = s.frame.width();
  return {frame, rect_region(at + side / 2, at + side / 2, side, side)};
}

// Every module size and margin the writer is asked for reads, at sizes from the smallest to the
// largest, with the text ZXing reads from the same picture.
TEST(CodeReaderNode, ReadsWrittenSymbolsAsZxingDoes) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  struct Case {
    std::uint32_t n;
    std::uint32_t module_px;
    std::uint32_t margin_px;
  };
  for (const Case c : {Case{10, 6, 12}, Case{12, 5, 10}, Case{24, 2, 6}, Case{26, 5, 5},
                       Case{52, 2, 4}, Case{64, 6, 12}, Case{144, 2, 4}}) {
    SCOPED_TRACE(std::to_string(c.n) + " at " + std::to_string(c.module_px));
    const std::string message =
        c.n <= 12 ? "L" + std::to_string(c.n) : "Lot 42/" + std::to_string(c.n);
    const std::optional<SymbolPicture> symbol = dmtx_symbol(
        message, "-s " + std::to_string(c.n) + "x" + std::to_string(c.n), c.module_px, c.margin_px);
    ASSERT_TRUE(symbol);
    const Sheet sheet = on_sheet(*symbol, symbol->frame.width() + 40, 20);
    const AnswerReader a = read(sheet.frame, sheet.region);
    EXPECT_EQ(status_of(a), "read_status.ok");
    EXPECT_EQ(text_of(a, "text"), message);
    if (c.n != 144) {  // see DataMatrixDecode
      EXPECT_EQ(code_pictures::zxing_read(sheet.frame), message);
    }
    EXPECT_EQ(a.number("cells"), c.n);
    EXPECT_NEAR(a.number("cell_size"), c.module_px, 0.05);
    EXPECT_EQ(a.number("angle"), 0.0);
    EXPECT_EQ(a.detail("diagnosis"), "the read succeeded, so there is nothing to fix");
    EXPECT_EQ(std::get<Verdict>(a.out("verdict").variant()), Verdict::pass);
  }
}

// The turns made on the pixels: the angle reads 0, 90, -180, -90, and the position follows the
// module where the L's bars meet.
TEST(CodeReaderNode, QuarterTurnsAndTheCornerModule) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("T1", "-s 10x10", 6, 12);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 120, 18);
  const double w = sheet.frame.width();
  // The corner module's centre before any turn: column 0, row 9.
  Point corner{18 + 12 + 3, 18 + 12 + 9 * 6 + 3};
  const double angles[] = {0, 90, -180, -90};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const Frame turned = code_pictures::turn_quarters(sheet.frame, q);
    const AnswerReader a = read(turned, rect_region(60, 60, 84, 84));
    EXPECT_EQ(status_of(a), "read_status.ok");
    EXPECT_EQ(text_of(a, "text"), "T1");
    EXPECT_EQ(a.number("angle"), angles[q]);
    const Point at = a.point("position");
    EXPECT_NEAR(at.x, corner.x, 0.5);
    EXPECT_NEAR(at.y, corner.y, 0.5);
    const auto* fixture = std::get_if<Fixture>(&a.out("fixture").variant());
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(fixture->angle, angles[q]);
    // A quarter turn counter-clockwise carries (x, y) to (y, w - x).
    corner = Point{corner.y, w - corner.x};
  }
}

// The picture turned by `degrees` about its centre, nearest pixel, white outside.
Frame turned_by(const Frame& frame, double degrees) {
  const double r = degrees * M_PI / 180.0;
  const double c = std::cos(r);
  const double s = std::sin(r);
  const double cx = frame.width() / 2.0;
  const double cy = frame.height() / 2.0;
  std::vector<std::uint8_t> bytes(std::size_t{frame.width()} * frame.height(), 255);
  for (std::uint32_t y = 0; y < frame.height(); ++y) {
    for (std::uint32_t x = 0; x < frame.width(); ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double sx = cx + c * dx - s * dy;
      const double sy = cy + s * dx + c * dy;
      if (sx < 0 || sy < 0 || sx >= frame.width() || sy >= frame.height()) continue;
      bytes[std::size_t{y} * frame.width() + x] =
          *frame.gray_at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
    }
  }
  return Frame::create(frame.width(), frame.height(), FrameFormat::Mono8, std::move(bytes)).value();
}

// The angle reported against the turn made, as a difference in (-180, 180].
double turn_difference(double angle, double made) {
  const double d = std::fmod(angle - made, 360.0);
  return d > 180 ? d - 360 : (d <= -180 ? d + 360 : d);
}

// Symbols turned off a right angle on the pixels, either way and near each quarter turn, read with
// their text and about their turn. A symbol read at the right angle (a small one of a turn up to
// 2.5 degrees may be) answers that right angle.
TEST(CodeReaderNode, ReadsSymbolsTurnedOffARightAngle) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  struct Case {
    std::string message;
    std::uint32_t n;
    std::uint32_t module_px;
  };
  const double turns[] = {0.0, 1.0, 2.5, 5.0, 7.5, 10.0, -1.0, -2.5, -5.0, -7.5, -10.0};
  for (const Case& c : {Case{"T16", 16, 6}, Case{"Lot 42/24", 24, 5},
                        Case{"Lot 42/44 turned", 44, 3}, Case{"L10", 10, 8}}) {
    const std::optional<SymbolPicture> symbol =
        dmtx_symbol(c.message, "-s " + std::to_string(c.n) + "x" + std::to_string(c.n), c.module_px,
                    2 * c.module_px);
    ASSERT_TRUE(symbol);
    const std::uint32_t pad = symbol->frame.width() / 4;
    const Sheet sheet = on_sheet(*symbol, symbol->frame.width() + 2 * pad, pad);
    const double side = sheet.frame.width();
    const std::string region = rect_region(side / 2, side / 2, side - 4, side - 4);
    for (std::size_t i = 0; i < std::size(turns); ++i) {
      const int quarters = static_cast<int>(i % 4);
      const double made = 90.0 * quarters + turns[i];
      SCOPED_TRACE(std::to_string(c.n) + " modules turned " + std::to_string(made));
      const Frame turned = turned_by(code_pictures::turn_quarters(sheet.frame, quarters), turns[i]);
      const AnswerReader a = read(turned, region);
      EXPECT_EQ(status_of(a), "read_status.ok") << text_of(a, "diagnosis");
      EXPECT_EQ(text_of(a, "text"), c.message);
      EXPECT_EQ(a.number("cells"), c.n);
      EXPECT_NEAR(a.number("cell_size"), c.module_px, 0.1 * c.module_px);
      EXPECT_NEAR(turn_difference(a.number("angle"), made), 0.0,
                  std::abs(turns[i]) <= 2.5 ? std::abs(turns[i]) + 0.01 : 0.5);
    }
  }
}

// One picture as a grey frame, as its grey plane read as colour, and as colour bytes whose grey is
// the same: every answer is the same, for regions whose rows are one span or several, either
// foreground, and found, turned, cut, too small or absent symbols.
TEST(CodeReaderNode, EveryPictureFormAnswersTheSame) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("forms", "-s 14x14", 5, 10);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 130, 20);
  const std::vector<std::pair<Frame, std::string>> cases = {
      {sheet.frame, sheet.region},
      {sheet.frame, rect_region(65, 65, 50, 50)},
      {sheet.frame, rect_region(65, 65, 50, 50) + "read = { check_quiet_zone = false }"},
      {sheet.frame, "region = { kind = 'rect', center = [65, 65], size = [100, 100], angle = 30 }"},
      {sheet.frame,
       "region = { kind = 'polygon', points = [[65, 2], [128, 65], [65, 128], [2, 65]] }"},
      {sheet.frame,
       "[[region.shape]]\nop = 'add'\nkind = 'rect'\ncenter = [65, 65]\nsize = [120, 120]\n"
       "[[region.shape]]\nop = 'subtract'\nkind = 'rect'\ncenter = [65, 65]\nsize = [9, 9]\n"},
      {turned_by(sheet.frame, 6), sheet.region},
      {turned_by(sheet.frame, 25), sheet.region},
      {code_pictures::inverted(sheet.frame), sheet.region + "code = { foreground = 'white' }"},
      {code_pictures::inverted(sheet.frame), sheet.region},
  };
  for (const auto& [grey, settings] : cases) {
    SCOPED_TRACE(settings);
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t g : grey.data()) {
      // (299 R + 587 G + 114 B) / 1000 of these is g again.
      rgb.insert(rgb.end(), {g, g, g});
    }
    const Frame colour =
        Frame::create(grey.width(), grey.height(), FrameFormat::Rgb8, std::move(rgb)).value();
    const Frame plane = Frame::from_grey_as_rgb(grey);
    const AnswerReader expected = read(grey, settings);
    for (const Frame* form : {&plane, &colour}) {
      const AnswerReader a = read(*form, settings);
      ASSERT_EQ(a.answer.size(), expected.answer.size());
      for (std::size_t i = 0; i < a.answer.size(); ++i) {
        const std::string& name = a.answer[i].name;
        if (name == "position" && std::holds_alternative<PointValue>(a.out(name).variant())) {
          EXPECT_EQ(a.point(name).x, expected.point(name).x);
          EXPECT_EQ(a.point(name).y, expected.point(name).y);
        } else {
          EXPECT_EQ(a.answer[i].value, expected.answer[i].value) << name;
        }
      }
    }
  }
}

TEST(CodeReaderNode, NotFoundReasons) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("cut", "-s 10x10", 6, 12);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 120, 18);

  // Turned 20 degrees: no candidate, and the reason names the foreground box.
  const Frame tilted = turned_by(sheet.frame, 20);
  std::uint32_t x0 = 999, y0 = 999, x1 = 0, y1 = 0;
  for (std::uint32_t y = 12; y < 108; ++y) {
    for (std::uint32_t x = 12; x < 108; ++x) {
      if (*tilted.gray_at(x, y) < 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  AnswerReader a = read(tilted, rect_region(60, 60, 96, 96));
  EXPECT_EQ(status_of(a), "read_status.not_found");
  EXPECT_EQ(text_of(a, "diagnosis").substr(0, 40),
            ("the " + std::to_string(x1 + 1 - x0) + " x " + std::to_string(y1 + 1 - y0) +
             " px foreground in this region is not a Data Matrix symbol")
                .substr(0, 40));

  // A region that cuts the symbol: the quiet-zone refusal, and with the check off it is tried.
  const std::string cut = rect_region(60, 60, 40, 40);
  a = read(sheet.frame, cut);
  EXPECT_TRUE(text_of(a, "diagnosis").starts_with("the symbol touches the edge of the region"));
  a = read(sheet.frame, cut + "read = { check_quiet_zone = false }");
  EXPECT_FALSE(text_of(a, "diagnosis").starts_with("the symbol touches the edge"));
  EXPECT_EQ(std::get<Verdict>(a.out("verdict").variant()), Verdict::fail);

  // Off the frame; an even grey patch.
  a = read(sheet.frame, rect_region(-100, 60, 20, 20));
  EXPECT_TRUE(text_of(a, "diagnosis").starts_with("the region is off the frame.\nNothing was"));
  EXPECT_EQ(text_of(a, "text"), "<absent: the read status is `not_found`>");
  EXPECT_EQ(a.detail("cell_size"), "nothing was found, so there is no module pitch to report");
  EXPECT_EQ(a.detail("symbology"), "nothing was found to name");
  std::vector<std::uint8_t> grey(40 * 40);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(100 + i % 13);
  const Frame patch = Frame::create(40, 40, FrameFormat::Mono8, grey).value();
  a = read(patch, rect_region(20, 20, 40, 40));
  EXPECT_TRUE(text_of(a, "diagnosis")
                  .starts_with("the region spans 12 grey levels and `read.min_contrast` is 50, so "
                               "there is no module boundary here to find.\nNothing was decoded"))
      << text_of(a, "diagnosis");
}

TEST(CodeReaderNode, QrCodeIsNotFound) {
  QRcode* qr = QRcode_encodeString("velmor", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(qr, nullptr);
  const std::uint32_t px = 6;
  const std::uint32_t side = (static_cast<std::uint32_t>(qr->width) + 8) * px;
  std::vector<std::uint8_t> bytes(std::size_t{side} * side, 255);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const int mx = static_cast<int>(x / px) - 4;
      const int my = static_cast<int>(y / px) - 4;
      if (mx >= 0 && my >= 0 && mx < qr->width && my < qr->width &&
          (qr->data[my * qr->width + mx] & 1) != 0) {
        bytes[std::size_t{y} * side + x] = 0;
      }
    }
  }
  QRcode_free(qr);
  const Frame frame = Frame::create(side, side, FrameFormat::Mono8, std::move(bytes)).value();
  const AnswerReader a = read(frame, rect_region(side / 2.0, side / 2.0, side - 4, side - 4));
  EXPECT_EQ(status_of(a), "read_status.not_found");
}

// A light tag on a dark plate, the dark running off the region on two sides: found in the second
// attempt when the symbol is well inside the tag, not when its quiet zone touches the dark.
TEST(CodeReaderNode, LightTagOnDarkPlate) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  for (const std::uint32_t margin : {18u, 2u}) {
    SCOPED_TRACE(margin);
    const std::optional<SymbolPicture> symbol = dmtx_symbol("tag", "-s 12x12", 6, margin);
    ASSERT_TRUE(symbol);
    const Frame plate = code_pictures::paste_into(symbol->frame, 200, 200, 60, 60, 20);
    // From inside the plate at the top left to inside the tag at the bottom right, clear of the
    // symbol there.
    const double end = 60.0 + symbol->frame.width() - (margin == 18 ? 10 : 1);
    const AnswerReader a =
        read(plate, rect_region((50 + end) / 2, (50 + end) / 2, end - 50, end - 50));
    if (margin == 18) {
      EXPECT_EQ(status_of(a), "read_status.ok");
      EXPECT_EQ(text_of(a, "text"), "tag");
    } else {
      EXPECT_TRUE(text_of(a, "diagnosis").starts_with("the symbol touches the edge"))
          << text_of(a, "diagnosis");
    }
  }
}

// A mark crossing a region's slanted edge, well clear of the symbol: set aside like ink on the
// region's box, though it touches no row or column at the box's ends.
TEST(CodeReaderNode, InkOnASlantedRegionEdgeIsSetAside) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("tag", "-s 12x12", 6, 18);
  ASSERT_TRUE(symbol);
  const std::uint32_t side = symbol->frame.width();
  std::vector<std::uint8_t> bytes(symbol->frame.data().begin(), symbol->frame.data().end());
  for (std::uint32_t y = 3; y < 11; ++y) {
    for (std::uint32_t x = 3; x < 11; ++x) bytes[std::size_t{y} * side + x] = 0;
  }
  const Frame marked = Frame::create(side, side, FrameFormat::Mono8, std::move(bytes)).value();
  // The box's top-left corner cut off along x + y = 12, through the mark.
  const std::string s = std::to_string(side);
  const std::string region = "region = { kind = 'polygon', points = [[0, 12], [12, 0], [" + s +
                             ", 0], [" + s + ", " + s + "], [0, " + s + "]] }\n";
  const AnswerReader a = read(marked, region);
  EXPECT_EQ(status_of(a), "read_status.ok") << text_of(a, "diagnosis");
  EXPECT_EQ(text_of(a, "text"), "tag");
}

TEST(CodeReaderNode, LightOnDarkWithForegroundWhite) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("etched", "-s 14x14", 5, 10);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 120, 20);
  const Frame dark = code_pictures::inverted(sheet.frame);
  const std::string region = rect_region(60, 60, 80, 80);
  const AnswerReader a = read(dark, region + "code = { foreground = 'white' }");
  EXPECT_EQ(text_of(a, "text"), "etched");
  EXPECT_NE(status_of(read(dark, region)), "read_status.ok");
}

// A symbol drawn by the test at 1.5 px a module, and a 12 x 15 dot: both too small.
TEST(CodeReaderNode, TooSmall) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("sm", "-s 10x10", 5, 1);
  ASSERT_TRUE(symbol);
  const std::vector<std::uint8_t> modules = code_pictures::symbol_modules(*symbol);
  std::vector<std::uint8_t> bytes(60 * 60, 255);
  for (std::uint32_t y = 0; y < 15; ++y) {
    for (std::uint32_t x = 0; x < 15; ++x) {
      const auto r = static_cast<std::uint32_t>((y + 0.5) / 1.5);
      const auto c = static_cast<std::uint32_t>((x + 0.5) / 1.5);
      if (modules[r * 10 + c] != 0) bytes[(y + 20) * 60 + x + 20] = 0;
    }
  }
  const Frame drawn = Frame::create(60, 60, FrameFormat::Mono8, bytes).value();
  AnswerReader a = read(drawn, rect_region(30, 30, 40, 40));
  EXPECT_EQ(status_of(a), "read_status.too_small");
  EXPECT_EQ(std::get<bool>(a.out("found").variant()), false);
  EXPECT_NEAR(a.number("cell_size"), 1.5, 1e-9);
  EXPECT_EQ(text_of(a, "diagnosis"),
            "cell size 1.50 px, below the 2 px minimum for a reliable read. You need about 1.3x "
            "more magnification or a higher-resolution sensor -- no amount of preprocessing "
            "recovers a module the sensor did not resolve.");

  std::vector<std::uint8_t> dot(60 * 60, 255);
  for (std::uint32_t y = 20; y < 35; ++y) {
    for (std::uint32_t x = 20; x < 32; ++x) dot[y * 60 + x] = 0;
  }
  a = read(Frame::create(60, 60, FrameFormat::Mono8, dot).value(), rect_region(30, 30, 40, 40));
  EXPECT_EQ(status_of(a), "read_status.too_small");
  EXPECT_NEAR(a.number("cell_size"), 1.2, 1e-9);
  EXPECT_EQ(a.number("cells"), 10);
  EXPECT_EQ(a.number("angle"), 0);
  const auto* outline = value_get_if<Region>(&a.out("outline").variant());
  ASSERT_NE(outline, nullptr);
  const auto* square = std::get_if<Rect>(&outline->shapes.at(0).second);
  ASSERT_NE(square, nullptr);
  EXPECT_NEAR(square->width, 13.5, 1e-9);
  const Point at = a.point("position");
  EXPECT_NEAR(at.x, 26 - 4.5 * 1.35, 1e-9);
  EXPECT_NEAR(at.y, 27.5 + 4.5 * 1.35, 1e-9);
}

// Modules flipped on the picture: up to the symbol's capacity it reads; beyond it fails error
// correction and still answers where the symbol is.
TEST(CodeReaderNode, DamagedSymbols) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::string message = "DAMAGE-0123456789";
  const std::optional<SymbolPicture> symbol = dmtx_symbol(message, "-s 24x24", 5, 10);
  ASSERT_TRUE(symbol);
  const std::uint32_t n = 24;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spread;
  for (std::uint32_t r = 2; r + 2 < n; r += 4) {
    for (std::uint32_t c = 2; c + 2 < n; c += 4) spread.emplace_back(r, c);
  }
  std::shuffle(spread.begin(), spread.end(), std::mt19937(3));
  const auto damaged = [&](std::size_t flips) {
    std::vector<std::uint8_t> bytes(symbol->frame.data().begin(), symbol->frame.data().end());
    const std::uint32_t w = symbol->frame.width();
    std::mt19937 random(5);
    for (std::size_t i = 0; i < flips; ++i) {
      std::uint32_t r = 0;
      std::uint32_t c = 0;
      if (i < spread.size()) {
        std::tie(r, c) = spread[i];
      } else {
        r = 1 + random() % (n - 2);
        c = 1 + random() % (n - 2);
      }
      for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
          std::uint8_t& b = bytes[std::size_t{10 + r * 5 + y} * w + 10 + c * 5 + x];
          b = static_cast<std::uint8_t>(255 - b);
        }
      }
    }
    const Frame frame = Frame::create(w, w, FrameFormat::Mono8, std::move(bytes)).value();
    return read(frame, rect_region(w / 2.0, w / 2.0, w - 4, w - 4));
  };
  AnswerReader a = damaged(12);  // 24 check codewords
  EXPECT_EQ(status_of(a), "read_status.ok");
  EXPECT_EQ(text_of(a, "text"), message);

  a = damaged(160);
  EXPECT_EQ(status_of(a), "read_status.crc_failed");
  EXPECT_EQ(text_of(a, "text"), "<absent: the read status is `crc_failed`>");
  EXPECT_EQ(text_of(a, "symbology"), "data_matrix");
  EXPECT_EQ(a.number("cells"), 24);
  EXPECT_NEAR(a.number("cell_size"), 5, 0.05);
  EXPECT_TRUE(std::holds_alternative<PointValue>(a.out("position").variant()));
  EXPECT_TRUE(value_holds<Region>(a.out("outline").variant()));
  EXPECT_EQ(text_of(a, "diagnosis"),
            "error correction could not recover the codewords -- more modules are wrong than the "
            "symbol's own redundancy can carry. The symbol is there and the marking is not clean "
            "enough to read: check print or laser quality, and the contrast between mark and "
            "substrate.");
}

// Bytes that are not UTF-8 decode but are not text.
TEST(CodeReaderNode, BytesThatAreNotText) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("ok\xff", "-e 8 -s 12x12", 5, 10);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 120, 20);
  const AnswerReader a = read(sheet.frame, rect_region(60, 60, 90, 90));
  EXPECT_EQ(status_of(a), "read_status.unknown_encoding");
  EXPECT_EQ(text_of(a, "diagnosis"),
            "the decoded bytes are not text: invalid utf-8 sequence of 1 bytes from index 2. The "
            "symbol decoded and its data is in an encodation this reader does not implement.");
}

TEST(CodeReaderNode, Gs1FieldsOfARead) {
  const std::string gs = "\x1d";
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol =
      dmtx_symbol(gs + "10AB12" + gs + "21X7" + gs + "10ZZ", "-G 29", 5, 10);
  ASSERT_TRUE(symbol);
  const Sheet sheet = on_sheet(*symbol, 160, 20);
  AnswerReader a = read(sheet.frame, sheet.region + "parse = { gs1 = true }");
  EXPECT_EQ(text_of(a, "text"), code_pictures::zxing_read(sheet.frame));
  EXPECT_EQ(text_of(a, "gs1_lot"), "AB12");
  EXPECT_EQ(text_of(a, "gs1_serial"), "X7");
  EXPECT_EQ(a.detail("gs1_gtin"), "the code carries no (01) application identifier");
  EXPECT_EQ(a.detail("gs1_expiry"), "the code carries no (17) application identifier");

  a = read(sheet.frame, rect_region(-50, -50, 10, 10) + "parse = { gs1 = true }");
  EXPECT_EQ(a.detail("gs1_lot"), "the code carries no (10) application identifier");
  EXPECT_EQ(a.detail("gs1_serial"), "the code carries no (21) application identifier");
}

// The L a pixel from the picture's edge: no refinement, and the coarse candidate still reads.
TEST(CodeReaderNode, SymbolAtThePictureEdge) {
  if (!have_dmtxwrite()) GTEST_SKIP() << "dmtxwrite is not installed";
  const std::optional<SymbolPicture> symbol = dmtx_symbol("ed", "-s 10x10", 6, 1);
  ASSERT_TRUE(symbol);
  const double side = symbol->frame.width();
  const AnswerReader a = read(symbol->frame, rect_region(side / 2, side / 2, side, side));
  EXPECT_EQ(text_of(a, "text"), "ed");
}

}  // namespace
}  // namespace velmor::nodes::code_reader
