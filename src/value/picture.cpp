#include "value/picture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/picture_buffer.hpp"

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

// Sides are bounded before multiplying, so the product cannot overflow 64 bits.
Status check_frame_bytes(std::uint32_t width, std::uint32_t height, FrameFormat format,
                         std::size_t size) {
  const std::uint32_t channels = frame_channels(format);
  VELMOR_CHECK(check_sides("a frame", width, height));
  const std::uint64_t expected = std::uint64_t{width} * height * channels;
  if (size != expected) {
    return Error(fmt::format(
        "frame data length {} does not match {}x{} at {} channel(s) (expected {} bytes)", size,
        width, height, channels, expected));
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

// The bytes every copy of a frame shares, with the grey picture made from them once asked for:
// held as they were handed over, a plain vector (create) or uncleared storage written whole
// (adopt). A frame made from a grey plane holds that plane as its grey from the start, and its
// three-channel bytes stay empty until the first reader of them makes them.
struct Frame::Payload {
  std::vector<std::uint8_t> bytes;
  PixelVector written;  // used instead of `bytes` when not empty
  std::once_flag grey_made;
  std::optional<Frame> grey;
  bool from_grey = false;  // set before the payload is shared, never changed after
  bool blank = false;      // likewise: bytes all zero, made when first read
  std::once_flag bytes_made;

  explicit Payload(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  explicit Payload(PixelVector w) : written(std::move(w)) {}
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() {
    if (written.empty()) return;
    if (const BytesReturn hand_back = bytes_return.load(std::memory_order_acquire))
      hand_back(std::move(written));
  }

  std::span<std::uint8_t> held() {
    return written.empty() ? std::span<std::uint8_t>(bytes) : std::span<std::uint8_t>(written);
  }
  // A payload of its own with the same bytes, copied or (`take`) moved.
  std::shared_ptr<Payload> copy(bool take) {
    if (written.empty())
      return std::make_shared<Payload>(take ? std::move(bytes) : std::vector<std::uint8_t>(bytes));
    return std::make_shared<Payload>(take ? std::move(written) : PixelVector(written));
  }
};

void Frame::set_bytes_return(BytesReturn hand_back) {
  bytes_return.store(hand_back, std::memory_order_release);
}

Frame::Frame() : data_(std::make_shared<Payload>(std::vector<std::uint8_t>())) {}

std::span<const std::uint8_t> Frame::data() const {
  Payload& payload = *data_;
  if (payload.from_grey) {
    std::call_once(payload.bytes_made, [&payload] {
      const std::span<const std::uint8_t> grey = payload.grey->data();
      PixelVector rgb;
      size_picture_buffer(rgb, grey.size() * 3);  // every byte written below
      std::uint8_t* out = rgb.data();
      for (const std::uint8_t g : grey) {
        out[0] = out[1] = out[2] = g;
        out += 3;
      }
      payload.written = std::move(rgb);
    });
  } else if (payload.blank) {
    std::call_once(payload.bytes_made,
                   [&] { payload.bytes.assign(std::size_t{width_} * height_ * channels(), 0); });
  }
  return payload.held();
}

Result<Frame> Frame::create(std::uint32_t width, std::uint32_t height, FrameFormat format,
                            std::vector<std::uint8_t> data) {
  VELMOR_CHECK(check_frame_bytes(width, height, format, data.size()));
  return Frame(width, height, format, std::make_shared<Payload>(std::move(data)));
}

Result<Frame> Frame::adopt(std::uint32_t width, std::uint32_t height, FrameFormat format,
                           PixelVector data) {
  VELMOR_CHECK(check_frame_bytes(width, height, format, data.size()));
  return Frame(width, height, format, std::make_shared<Payload>(std::move(data)));
}

Result<Frame> Frame::from_grey_as_rgb(std::uint32_t width, std::uint32_t height,
                                      std::vector<std::uint8_t> grey) {
  VELMOR_TRY_ASSIGN(const Frame plane, create(width, height, FrameFormat::Mono8, std::move(grey)));
  return from_grey_as_rgb(plane);
}

Frame Frame::from_grey_as_rgb(const Frame& grey) {
  if (grey.format_ != FrameFormat::Mono8) return grey;
  auto payload = std::make_shared<Payload>(std::vector<std::uint8_t>());
  payload->from_grey = true;
  payload->grey = grey;
  return Frame(grey.width_, grey.height_, FrameFormat::Rgb8, std::move(payload));
}

Frame Frame::without_pixels() const {
  auto payload = std::make_shared<Payload>(std::vector<std::uint8_t>());
  payload->blank = true;
  return Frame(width_, height_, format_, std::move(payload));
}

std::span<std::uint8_t> Frame::mutable_data() {
  // A frame made from grey gets its three channels first. Bytes shared with a copy are copied;
  // a grey made from the old bytes is left behind.
  (void)data();
  if (data_.use_count() > 1) {
    data_ = data_->copy(false);
  } else if (data_->grey) {
    data_ = data_->copy(true);
  }
  return data_->held();
}

std::optional<std::span<std::uint8_t>> Frame::own_bytes() {
  if (data_.use_count() != 1) return std::nullopt;
    // The last other holder may have let go on another thread: its reads come before these writes.
    // (ThreadSanitizer does not model fences and refuses to build one, so its builds go without.)
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
  Payload& payload = *data_;
  if (payload.from_grey || payload.blank) return std::nullopt;
  if (payload.grey) data_ = payload.copy(true);
  return data_->held();
}

Frame Frame::grey(const std::function<Frame(const Frame&)>& make) const {
  if (const Frame* plane = grey_plane()) return *plane;
  Payload& payload = *data_;
  std::call_once(payload.grey_made, [&] { payload.grey = make(*this); });
  return *payload.grey;
}

const Frame* Frame::grey_plane() const {
  if (format_ == FrameFormat::Mono8) return this;
  if (data_->from_grey) return &*data_->grey;
  return nullptr;
}

const Frame& Frame::pixel_source() const {
  const Frame* plane = grey_plane();
  return plane != nullptr ? *plane : *this;
}

std::optional<std::uint8_t> Frame::gray_at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return std::nullopt;
  if (data_->from_grey) return data_->grey->gray_at(x, y);
  const std::size_t at = (std::size_t{y} * width_ + x) * channels();
  const std::span<const std::uint8_t> bytes = data();
  if (format_ == FrameFormat::Mono8) return bytes[at];
  const unsigned sum = 299u * bytes[at] + 587u * bytes[at + 1] + 114u * bytes[at + 2];
  return static_cast<std::uint8_t>(sum / 1000);
}

bool operator==(const Frame& a, const Frame& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_ || a.format_ != b.format_) return false;
  if (a.data_ == b.data_) return true;
  // Frames made from grey compare by their planes, so neither needs its three channels made.
  const bool a_grey = a.data_->from_grey, b_grey = b.data_->from_grey;
  if (a_grey && b_grey) return *a.data_->grey == *b.data_->grey;
  if (!a_grey && !b_grey) return std::ranges::equal(a.data(), b.data());
  const std::span<const std::uint8_t> grey = (a_grey ? a : b).data_->grey->data();
  const std::span<const std::uint8_t> rgb = (a_grey ? b : a).data();
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t g = grey[i];
    if (rgb[3 * i] != g || rgb[3 * i + 1] != g || rgb[3 * i + 2] != g) return false;
  }
  return true;
}

Frame frame_channel(const Frame& frame, Channel channel) {
  if (const Frame* plane = frame.grey_plane()) return *plane;
  const auto bytes = frame.data();
  PixelVector one(bytes.size() / 3);  // every byte written below
  for (std::size_t i = 0, at = static_cast<std::size_t>(channel); i < one.size(); ++i, at += 3) {
    one[i] = bytes[at];
  }
  // The size was valid for three channels, so it is valid for one.
  return Frame::adopt(frame.width(), frame.height(), FrameFormat::Mono8, std::move(one)).value();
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
