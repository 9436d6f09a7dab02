// Pictures: immutable, reference-counted pixel buffers. Copying a Frame, an Image or a LabelMap
// shares its pixels; changing pixels through a copy first gives it pixels of its own, so every
// copy behaves as a deep copy.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "value/geometry.hpp"

namespace velmor {

// The largest width or height of any picture, label map or region the system allocates.
inline constexpr std::uint32_t kMaxPictureSide = 16384;

// Hands out memory for picture bytes and leaves the elements a vector grows by as they come,
// instead of clearing them: a picture of several megabytes is then touched once, by the producer
// that writes every byte of it, and not first by a fill that is written over at once.
template <typename T>
struct UnclearedAllocator {
  using value_type = T;

  UnclearedAllocator() = default;
  template <typename U>
  constexpr UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}  // NOLINT

  // A buffer of 4 MiB or more (a whole picture) starts on a 2 MiB boundary, so that the kernel
  // can give it huge pages from its first byte (base/picture_buffer.hpp asks for them); one that
  // started between boundaries would be mapped a small page at a time up to the first.
  static constexpr std::size_t kHugeBytes = std::size_t{2} << 20;
  static constexpr bool on_huge_boundary(std::size_t count) {
    return count * sizeof(T) >= 2 * kHugeBytes;
  }
  T* allocate(std::size_t count) {
    if (on_huge_boundary(count)) {
      return static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{kHugeBytes}));
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* at, std::size_t count) noexcept {
    if (on_huge_boundary(count)) {
      ::operator delete (at, count * sizeof(T), std::align_val_t{kHugeBytes});
      return;
    }
    std::allocator<T>().deallocate(at, count);
  }
  // Growing without a value leaves the element uninitialised; with values it is constructed.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const UnclearedAllocator&, const UnclearedAllocator&) { return true; }
};

// Picture bytes whose producer writes every one: resize() and the sized constructor leave new
// bytes unset, so they may be read only once written.
using PixelVector = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// The same bytes as a plain byte vector.
inline bool operator==(const PixelVector& a, const std::vector<std::uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

enum class FrameFormat { Mono8, Rgb8 };

// "Mono8" or "Rgb8".
std::string_view frame_format_text(FrameFormat format);

// Bytes per pixel: 1 for Mono8, 3 for Rgb8 (red, green, blue).
std::uint32_t frame_channels(FrameFormat format);

// Picture bytes, row after row, exactly width x height x channels of them.
class Frame {
 public:
  // An empty 0 x 0 Mono8 frame.
  Frame();
  // Copies share the bytes. There are no moving operations, so a frame moved from keeps its
  // bytes and stays valid.
  Frame(const Frame&) = default;
  Frame& operator=(const Frame&) = default;

  // Refuses a side above kMaxPictureSide and bytes whose length is not width x height x channels.
  static Result<Frame> create(std::uint32_t width, std::uint32_t height, FrameFormat format,
                              std::vector<std::uint8_t> data);
  // The same over bytes a producer wrote whole into uncleared storage; when the last copy lets
  // go of them they go to the bytes return (set_bytes_return) for the next picture.
  static Result<Frame> adopt(std::uint32_t width, std::uint32_t height, FrameFormat format,
                             PixelVector data);

  // An Rgb8 frame whose three channels are all `grey` (width x height bytes): to every reader a
  // colour picture of (g, g, g) pixels, held as its grey plane. The three-channel bytes are made
  // the first time data() or mutable_data() is called, once for every copy on any thread; grey(),
  // grey_plane() and gray_at() read the grey plane itself. Refuses what create() refuses.
  static Result<Frame> from_grey_as_rgb(std::uint32_t width, std::uint32_t height,
                                        std::vector<std::uint8_t> grey);
  // The same over a Mono8 frame's bytes, shared with it; an Rgb8 frame comes back as it is.
  static Frame from_grey_as_rgb(const Frame& grey);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  FrameFormat pixel_format() const { return format_; }
  std::uint32_t channels() const { return frame_channels(format_); }
  std::span<const std::uint8_t> data() const;

  // The bytes to change in place; a frame that shares its bytes with a copy first takes a copy of
  // its own.
  std::span<std::uint8_t> mutable_data();

  // The bytes to write a new picture of the same size and format over, when this frame alone holds
  // them: no copy of it exists, so nobody else reads them, and none can appear but through this
  // frame. None when they are shared (or not made yet): the new picture then needs bytes of its
  // own, and this frame is left as it is. A grey kept from the old bytes is forgotten.
  std::optional<std::span<std::uint8_t>> own_bytes();

  // The grey value 0 to 255 of a pixel: the byte of a Mono8 frame, (299 R + 587 G + 114 B) / 1000
  // rounded down in an Rgb8 frame; none outside the picture.
  std::optional<std::uint8_t> gray_at(std::uint32_t x, std::uint32_t y) const;

  // The picture grey: a Mono8 frame is its own grey; for an Rgb8 frame, what `make` gives (a
  // Mono8 frame of the same size), made by the first call and kept with the shared bytes, so all
  // copies of one frame, on any threads, convert it once between them. Changing the bytes
  // through mutable_data() forgets it.
  Frame grey(const std::function<Frame(const Frame&)>& make) const;

  // The grey plane when it is there without converting anything: a Mono8 frame itself, or the
  // plane of a frame made by from_grey_as_rgb (exactly the grey of its pixels, and of each of its
  // channels); none for any other Rgb8 frame. Valid while this frame is neither changed nor
  // assigned.
  const Frame* grey_plane() const;
  // What a reader of pixels reads: the grey plane when there is one, otherwise the frame itself.
  // A reader that treats a Mono8 picture's level v as the colour (v, v, v) gets exactly what it
  // would from the three channels, without their being made.
  const Frame& pixel_source() const;

  // A frame of this size and format whose own bytes are let go of: what a record of a picture
  // keeps once nothing reads its pixels any more. It reads as all zero, made only if it is read.
  Frame without_pixels() const;

  // Same size, same format, same bytes (a frame made from grey compares as its three channels).
  friend bool operator==(const Frame& a, const Frame& b);

  // Where the uncleared bytes of a frame (adopt(), and the three channels made from a grey plane)
  // go when its last copy lets go of them, instead of being freed: the picture library hands them
  // on to its kept buffers for the next picture. Null frees them.
  using BytesReturn = void (*)(PixelVector&& bytes);
  static void set_bytes_return(BytesReturn hand_back);

 private:
  struct Payload;
  Frame(std::uint32_t width, std::uint32_t height, FrameFormat format,
        std::shared_ptr<Payload> data)
      : width_(width), height_(height), format_(format), data_(std::move(data)) {}

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  FrameFormat format_ = FrameFormat::Mono8;
  std::shared_ptr<Payload> data_;
};

enum class Channel { Red, Green, Blue };

// One channel of a frame as a Mono8 frame of the same size; a Mono8 frame's red, green and blue
// are the frame itself.
Frame frame_channel(const Frame& frame, Channel channel);

// A picture with the transform from its pixels to those of the camera picture it was made from,
// and its calibration when it has one.
struct Image {
  Frame frame;
  Transform transform;
  std::optional<double> mm_per_px;
  std::optional<Transform> robot;  // camera-picture pixels to robot millimetres

  friend bool operator==(const Image&, const Image&) = default;
};

// The units that points found in this picture carry: its mm_per_px, and its robot transform
// composed after its own transform so that it maps this picture's pixels.
Units image_view(const Image& image);

using Colour = std::array<std::uint8_t, 3>;

// Per-pixel class indices (16-bit, row after row) with the class names and colours.
class LabelMap {
 public:
  LabelMap();
  // As for Frame: copies share the indices, and a map moved from stays valid.
  LabelMap(const LabelMap&) = default;
  LabelMap& operator=(const LabelMap&) = default;

  // Refuses a side above kMaxPictureSide and indices whose length is not width x height.
  static Result<LabelMap> create(std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint16_t> indices, std::vector<std::string> names,
                                 std::vector<Colour> colours, Transform transform = {});

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint16_t> indices() const { return classes_->indices; }
  const std::vector<std::string>& names() const { return classes_->names; }
  const std::vector<Colour>& colours() const { return classes_->colours; }
  const Transform& transform() const { return classes_->transform; }

  // The class index of a pixel; none outside the map.
  std::optional<std::uint16_t> index_at(std::uint32_t x, std::uint32_t y) const;

  friend bool operator==(const LabelMap& a, const LabelMap& b);

 private:
  // Everything but the size, shared by the copies so that a map stays small inside a value.
  struct Classes {
    std::vector<std::uint16_t> indices;
    std::vector<std::string> names;
    std::vector<Colour> colours;
    Transform transform;

    friend bool operator==(const Classes&, const Classes&) = default;
  };

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::shared_ptr<const Classes> classes_;
};

}  // namespace velmor
