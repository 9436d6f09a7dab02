// The geometry that travels inside values: points, 3 by 3 perspective transforms, the pose chain of
// a fixture, and the calibration a point carries. All arithmetic is in doubles.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "value/shared.hpp"

namespace velmor {

// A point (x, y) in pixels.
struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// A 3 by 3 matrix stored row by row: m[row][column]. The third column of the first two rows is the
// translation; the third row is the perspective row. Defaults to the identity.
struct Transform {
  std::array<std::array<double, 3>, 3> m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

  static Transform identity() { return {}; }
  friend bool operator==(const Transform&, const Transform&) = default;
};

// Whether every entry is exactly that of the identity.
bool transform_is_identity(const Transform& t);

// Maps a point through a transform, dividing by the perspective row; a divisor below 1e-12 in
// magnitude maps to (+inf, +inf).
Point transform_apply(const Transform& t, Point p);

// The transform that applies `first` and then `second` (the product second x first), renormalised
// so that its bottom-right entry is 1 unless that entry is within 1e-12 of 0 or of 1.
Transform transform_compose(const Transform& first, const Transform& second);

// The inverse, or none when the transform is singular: a determinant that is not finite or whose
// magnitude is below max(1, F^3) x 1e-12, F the largest magnitude of the entries.
std::optional<Transform> transform_inverse(const Transform& t);

// The rotation of a transform in degrees.
double transform_angle(const Transform& t);

// The local linear scale (square root of the local area scale) at a point, or none where the
// perspective divisor vanishes or the scale is not finite.
std::optional<double> transform_scale_at(const Transform& t, Point p);

// The calibration a point carries: millimetres per pixel, and camera-picture pixels to robot
// millimetres (shared, so that a point stays small).
struct Units {
  std::optional<double> mm_per_px;
  std::optional<Shared<Transform>> robot;

  friend bool operator==(const Units&, const Units&) = default;
};

// An optional value held on the heap that copies deeply, for records that own a record of their
// own type (a fixture's parent).
template <typename T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *ptr_; }
  T& operator*() { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  T* operator->() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

// A part's pose: position in pixels, angle in degrees (counter-clockwise as the picture is seen),
// whether it was found ambiguously, and the fixture it was found relative to. A copy copies the
// whole parent chain.
struct Fixture {
  double x = 0;
  double y = 0;
  double angle = 0;
  bool ambiguous = false;
  Boxed<Fixture> parent;

  friend bool operator==(const Fixture&, const Fixture&) = default;
};

// The transform that carries coordinates relative to the fixture into picture coordinates,
// composed up the parent chain.
Transform fixture_transform(const Fixture& fixture);

// True when the fixture or any fixture up its parent chain is ambiguous.
bool fixture_ambiguous(const Fixture& fixture);

}  // namespace velmor
