#include "value/picture.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace velmor {
namespace {

std::atomic<Frame::BytesReturn> bytes_return{nullptr};

Status check_sides(std::string_view what, std::uint32_t width, std::uint32_t height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return Error(fmt::format("{} of {}x{} is too large: a side may be at most {} pixels", what,
                             width, height, kMaxPictureSide));
  }
  return ok();
}

}  // namespace

std::string_view frame_format_text(FrameFormat format) {
  return format == FrameFormat::Rgb8 ? "Rgb8" : "Mono8";
}

std::uint32_t frame_channels(FrameFormat format) {
  return format == FrameFormat::Rgb8 ? 3 : 1;
}

// The bytes every copy of a frame shares, with the grey picture made from them once asked for.
struct Frame::Payload {
  std::vector<std::uint8_t> bytes;
  std::once_flag grey_made;
  std::optional<Frame> grey;

  explicit Payload(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() {
    if (const BytesReturn hand_back = bytes_return.load(std::memory_order_acquire))
      hand_back(std::move(bytes));
  }
};

void Frame::set_bytes_return(BytesReturn hand_back) {
  bytes_return.store(hand_back, std::memory_order_release);
}

Frame::Frame() : data_(std::make_shared<Payload>(std::vector<std::uint8_t>())) {}

std::span<const std::uint8_t> Frame::data() const {
  return data_->bytes;
}

Result<Frame> Frame::create(std::uint32_t width, std::uint32_t height, FrameFormat format,
                            std::vector<std::uint8_t> data) {
  const std::uint32_t channels = frame_channels(format);
  // Sides are bounded before multiplying, so the product cannot overflow 64 bits.
  VELMOR_CHECK(check_sides("a frame", width, height));
  const std::uint64_t expected = std::uint64_t{width} * height * channels;
  if (data.size() != expected) {
    return Error(fmt::format(
        "frame data length {} does not match {}x{} at {} channel(s) (expected {} bytes)",
        data.size(), width, height, channels, expected));
  }
  return Frame(width, height, format, std::make_shared<Payload>(std::move(data)));
}

std::span<std::uint8_t> Frame::mutable_data() {
  // Bytes shared with a copy are copied; a grey made from the old bytes is left behind.
  if (data_.use_count() > 1) {
    data_ = std::make_shared<Payload>(data_->bytes);
  } else if (data_->grey) {
    data_ = std::make_shared<Payload>(std::move(data_->bytes));
  }
  return data_->bytes;
}

Frame Frame::grey(const std::function<Frame(const Frame&)>& make) const {
  if (format_ == FrameFormat::Mono8) return *this;
  Payload& payload = *data_;
  std::call_once(payload.grey_made, [&] { payload.grey = make(*this); });
  return *payload.grey;
}

std::optional<std::uint8_t> Frame::gray_at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return std::nullopt;
  const std::size_t at = (std::size_t{y} * width_ + x) * channels();
  const auto& bytes = data_->bytes;
  if (format_ == FrameFormat::Mono8) return bytes[at];
  const unsigned sum = 299u * bytes[at] + 587u * bytes[at + 1] + 114u * bytes[at + 2];
  return static_cast<std::uint8_t>(sum / 1000);
}

bool operator==(const Frame& a, const Frame& b) {
  return a.width_ == b.width_ && a.height_ == b.height_ && a.format_ == b.format_ &&
         (a.data_ == b.data_ || a.data_->bytes == b.data_->bytes);
}

Frame frame_channel(const Frame& frame, Channel channel) {
  if (frame.pixel_format() == FrameFormat::Mono8) return frame;
  const auto bytes = frame.data();
  std::vector<std::uint8_t> one(bytes.size() / 3);
  for (std::size_t i = 0, at = static_cast<std::size_t>(channel); i < one.size(); ++i, at += 3) {
    one[i] = bytes[at];
  }
  // The size was valid for three channels, so it is valid for one.
  return Frame::create(frame.width(), frame.height(), FrameFormat::Mono8, std::move(one)).value();
}

Units image_view(const Image& image) {
  Units units;
  units.mm_per_px = image.mm_per_px;
  if (image.robot) units.robot = transform_compose(image.transform, *image.robot);
  return units;
}

LabelMap::LabelMap() : classes_(std::make_shared<const Classes>()) {}

Result<LabelMap> LabelMap::create(std::uint32_t width, std::uint32_t height,
                                  std::vector<std::uint16_t> indices,
                                  std::vector<std::string> names, std::vector<Colour> colours,
                                  Transform transform) {
  VELMOR_CHECK(check_sides("a label map", width, height));
  const std::uint64_t expected = std::uint64_t{width} * height;
  if (indices.size() != expected) {
    return Error(fmt::format("label map of {}x{} needs {} class indices, not {}", width, height,
                             expected, indices.size()));
  }
  LabelMap map;
  map.width_ = width;
  map.height_ = height;
  map.classes_ = std::make_shared<const Classes>(
      Classes{std::move(indices), std::move(names), std::move(colours), transform});
  return map;
}

std::optional<std::uint16_t> LabelMap::index_at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return std::nullopt;
  return classes_->indices[std::size_t{y} * width_ + x];
}

bool operator==(const LabelMap& a, const LabelMap& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_) return false;
  if (a.classes_ == b.classes_) return true;
  return *a.classes_ == *b.classes_;
}

}  // namespace velmor
