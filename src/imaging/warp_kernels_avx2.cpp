// The warp kernels for AVX2 (this file is built with -mavx2; nothing here may run before the
// processor is known to have it). Everything has internal linkage and calls nothing outside this
// file, so no body built here can stand in for a baseline one at link time.
//
// Four doubles a lane group, two groups a step of eight pixels. Each lane works the plain form's
// expression for its pixel, operation for operation (the map's products are taken per pixel,
// never stepped by repeated additions, which would round differently). The four picture levels
// round each place come from row loads picked apart by shuffles where eight neighbouring places
// share a small window, else from plain loads, and the pixels next to the picture's edge by the
// plain form's own rules. A row goes in passes over short runs kept in the first-level cache
// (the map, the places, the reads, the blends), so that each pass's chains of dependent steps
// overlap from one lane group to the next.
#include <immintrin.h>

#include <cmath>

#include "imaging/warp_kernels.hpp"

// NOLINTBEGIN(cppcoreguidelines-pro-bounds-pointer-arithmetic,cppcoreguidelines-pro-bounds-constant-array-index)
namespace velmor::imaging {
namespace {

constexpr int kStep = 8;

inline __m256d splat(double v) {
  return _mm256_set1_pd(v);
}

// The floor of each lane. The plain form floors by adding and taking away 1.5 x 2^52 and
// mending a round up, which is the true floor for every |x| < 2^51 except -0, which it makes +0.
// No place reaching here is -0 (a place is a difference less a half, or +0 where unseen), so
// the rounding instruction gives the same bits.
inline __m256d floor_lanes(__m256d x) {
  return _mm256_floor_pd(x);
}

// Four levels from memory as doubles.
inline __m256d int_lanes(const std::int32_t* from) {
  return _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(from)));
}

// The four levels round each of eight places (x, y): q00 at (x, y), q10 at (x + 1, y), q01 at
// (x, y + 1), q11 at (x + 1, y + 1). Lanes outside `whole` (those whose four do not all lie on
// the picture) are read one by one through `level_at`.
struct Quad {
  __m256i q00, q10, q01, q11;
};

// The words of eight lanes all on the picture whose places lie within a window 16 pixels wide
// and 3 rows high (as neighbouring pixels of a gentle map do): three row loads, the two bytes of
// each lane picked out by shuffles. False, with nothing read, when they do not fit one window
// or the window reaches past the picture's last byte.
inline bool window_words(const std::uint8_t* data, std::int32_t pw, std::int64_t total, __m256i x,
                         __m256i y, __m256i& words) {
  // On a map without a pole between them the end lanes bound the rest; the check below holds
  // whatever the map.
  const std::int32_t x0 = _mm256_extract_epi32(x, 0), x7 = _mm256_extract_epi32(x, 7);
  const std::int32_t y0 = _mm256_extract_epi32(y, 0), y7 = _mm256_extract_epi32(y, 7);
  const std::int32_t left = x0 < x7 ? x0 : x7, top = y0 < y7 ? y0 : y7;
  const std::int64_t start = static_cast<std::int64_t>(top) * pw + left;
  if (start + 2 * static_cast<std::int64_t>(pw) + 16 > total) return false;
  const __m256i dx = _mm256_sub_epi32(x, _mm256_set1_epi32(left));
  const __m256i dy = _mm256_sub_epi32(y, _mm256_set1_epi32(top));
  // As unsigned numbers, so that a lane left of or above the window fails too.
  const __m256i fits =
      _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(dx, _mm256_set1_epi32(14)), dx),
                       _mm256_cmpeq_epi32(_mm256_min_epu32(dy, _mm256_set1_epi32(1)), dy));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(fits)) != 0xff) return false;
  const std::uint8_t* at = data + start;
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + pw));
  const __m128i dx16 =
      _mm_packus_epi32(_mm256_castsi256_si128(dx), _mm256_extracti128_si256(dx, 1));
  // Bytes dx and dx + 1 of a row for each lane.
  const __m128i pick =
      _mm_add_epi16(_mm_mullo_epi16(dx16, _mm_set1_epi16(257)), _mm_set1_epi16(256));
  __m128i upper = _mm_shuffle_epi8(r0, pick), lower = _mm_shuffle_epi8(r1, pick);
  if (!_mm256_testz_si256(dy, dy)) {
    // Some lanes a row further down: their pairs from the second and third rows.
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * std::int64_t{pw}));
    const __m128i dy16 =
        _mm_packus_epi32(_mm256_castsi256_si128(dy), _mm256_extracti128_si256(dy, 1));
    const __m128i lower_row = _mm_cmpeq_epi16(dy16, _mm_set1_epi16(1));
    upper = _mm_blendv_epi8(upper, lower, lower_row);
    lower = _mm_blendv_epi8(lower, _mm_shuffle_epi8(r2, pick), lower_row);
  }
  words = _mm256_set_m128i(_mm_unpackhi_epi16(upper, lower), _mm_unpacklo_epi16(upper, lower));
  return true;
}

// The rows of the window tall_window_pairs reads.
constexpr std::int32_t kTallRows = 6;

// The pairs of eight cells (see affine_levels) whose places lie within a window 16 pixels wide
// and kTallRows high whose top left byte is `at` (as neighbouring cells of a row turned up to
// about 30 degrees do): each row loaded once into both halves, the two bytes of each cell picked
// out by one shuffle, and each half keeping the row it wants (the low half the cell's own, the
// high half the one below), through all the window's rows whatever the cells' (a fixed number of
// steps costs less than a branch that guesses wrong). Every cell's x less left must lie in
// 0..14, its y less top in 0..kTallRows - 2, and the window on the picture.
inline __m256i tall_window_pairs(const std::uint8_t* at, std::int32_t pw, const std::int32_t* xs,
                                 const std::int32_t* ys, std::int32_t left, std::int32_t top) {
  const __m256i dx = _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(xs)),
                                      _mm256_set1_epi32(left));
  const __m256i dy = _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(ys)),
                                      _mm256_set1_epi32(top));
  const __m128i dx16 =
      _mm_packus_epi32(_mm256_castsi256_si128(dx), _mm256_extracti128_si256(dx, 1));
  // Bytes dx and dx + 1 of a row for each cell, the same in both halves.
  const __m256i pick = _mm256_broadcastsi128_si256(
      _mm_add_epi16(_mm_mullo_epi16(dx16, _mm_set1_epi16(257)), _mm_set1_epi16(256)));
  // The row each half wants: the cell's own in the low half, the one below in the high half.
  const __m128i dy16 =
      _mm_packus_epi32(_mm256_castsi256_si128(dy), _mm256_extracti128_si256(dy, 1));
  const __m256i wanted = _mm256_set_m128i(_mm_add_epi16(dy16, _mm_set1_epi16(1)), dy16);
  // Row k's pairs in both halves, kept in each half that wants row k.
  const auto row_pairs = [&](std::int32_t k) {
    return _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(
            reinterpret_cast<const __m128i*>(at + static_cast<std::int64_t>(k) * pw))),
        pick);
  };
  // Row by row, each half taking row k while it wants a row from k on, so that it ends with the
  // one it wants. k - 1 - wanted is below 0, both its bytes' top bits set, exactly there.
  __m256i from_k = _mm256_sub_epi16(_mm256_setzero_si256(), wanted);
  const __m256i minus_one = _mm256_set1_epi16(-1);
  __m256i pairs = row_pairs(0);
  for (std::int32_t k = 1; k < kTallRows; ++k) {
    pairs = _mm256_blendv_epi8(pairs, row_pairs(k), from_k);
    from_k = _mm256_sub_epi16(from_k, minus_one);
  }
  return pairs;
}

template <typename LevelAt>
inline Quad gather_quad(const std::uint8_t* data, std::int32_t pw, std::int64_t total, __m256i x,
                        __m256i y, __m256i whole, LevelAt level_at) {
  const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(whole));
  __m256i packed;
  if (lanes != 0xff || !window_words(data, pw, total, x, y, packed)) {
    const __m256i at =
        _mm256_and_si256(whole, _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(pw)), x));
    // Two bytes at (x, y) are q00 and q10, two at (x, y + 1) q01 and q11, packed into one word
    // a lane; the first place of the picture stands in for lanes read one by one. Plain loads
    // beat the processor's gathers here.
    alignas(32) std::int32_t offsets[kStep];
    alignas(32) std::uint32_t words[kStep];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
    for (int l = 0; l < kStep; ++l) {
      std::uint16_t upper, lower;
      __builtin_memcpy(&upper, data + offsets[l], 2);
      __builtin_memcpy(&lower, data + offsets[l] + pw, 2);
      words[l] = upper | (static_cast<std::uint32_t>(lower) << 16);
    }
    packed = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
  }
  const __m256i byte = _mm256_set1_epi32(255);
  Quad q{_mm256_and_si256(packed, byte), _mm256_and_si256(_mm256_srli_epi32(packed, 8), byte),
         _mm256_and_si256(_mm256_srli_epi32(packed, 16), byte), _mm256_srli_epi32(packed, 24)};
  if (lanes == 0xff) return q;
  alignas(32) std::int32_t xs[kStep], ys[kStep], a[kStep], b[kStep], c[kStep], d[kStep];
  _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
  _mm256_store_si256(reinterpret_cast<__m256i*>(ys), y);
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), q.q00);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), q.q10);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c), q.q01);
  _mm256_store_si256(reinterpret_cast<__m256i*>(d), q.q11);
  for (int l = 0; l < kStep; ++l) {
    if ((lanes >> l) & 1) continue;
    level_at(xs[l], ys[l], a[l], b[l], c[l], d[l]);
  }
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(b)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(c)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(d))};
}

// The largest double below a half. For every v from 0 up to 2^52, v plus it is exact or rounds
// to the nearest whole number at or below v + 1/2, never across one, so its integer part is v
// rounded half up: one addition in place of a floor, a difference, a comparison and a sum.
// (Adding 1/2 itself would round 0.5 - 2^-54 up to 1.)
constexpr double kBelowHalf = 0.49999999999999994;

// v rounded half up, as a double whose integer part is the level (v from 0 up to 2^52).
inline __m256d half_up_lanes(__m256d v) {
  return _mm256_add_pd(v, splat(kBelowHalf));
}

// Eight levels held as doubles in two groups (not negative, below 2^31), their integer parts
// stored as bytes clamped to 255: all eight, or the first `count`.
inline void store_levels(__m256d lo, __m256d hi, std::uint8_t* to, std::uint32_t count) {
  const __m128i words = _mm_packus_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
  const __m128i bytes = _mm_packus_epi16(words, words);
  if (count >= kStep) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
    return;
  }
  alignas(16) std::uint8_t all[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(all), bytes);
  for (std::uint32_t i = 0; i < count; ++i) to[i] = all[i];
}

// One lane group's sample places through the projective map.
struct Places {
  __m256d ok, fx, fy;
  __m128i x, y;
};

struct PerspectiveMap {
  __m256d m00, m02, m10, m12, m20, m22, nx0, ny0, d0;
  bool affine;
};

// One lane group's places through the map, less half a pixel, with the lanes whose divisor is
// large enough to divide by.
inline void perspective_map(const PerspectiveMap& p, __m256d xc, __m256d& x, __m256d& y,
                            __m256d& ok) {
  const __m256d half = splat(0.5);
  const __m256d nx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m00, xc), p.nx0), p.m02);
  const __m256d ny = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m10, xc), p.ny0), p.m12);
  if (p.affine) {
    // The divisor is exactly 1 (0 x + 0 + 1), and a division by 1 changes no bit.
    x = _mm256_sub_pd(nx, half);
    y = _mm256_sub_pd(ny, half);
    ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  } else {
    const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m20, xc), p.d0), p.m22);
    x = _mm256_sub_pd(_mm256_div_pd(nx, d), half);
    y = _mm256_sub_pd(_mm256_div_pd(ny, d), half);
    ok = _mm256_cmp_pd(_mm256_andnot_pd(splat(-0.0), d), splat(1e-12), _CMP_GE_OQ);
  }
}

// The places' whole parts and fractions, the unseen lanes (off the picture, or not divided)
// worked as (0, 0).
inline Places perspective_places(__m256d x, __m256d y, __m256d ok, __m256d wide, __m256d high) {
  const __m256d minus_one = splat(-1.0);
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(x, minus_one, _CMP_GT_OQ));
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(y, minus_one, _CMP_GT_OQ));
  ok = _mm256_and_pd(
      ok, _mm256_and_pd(_mm256_cmp_pd(x, wide, _CMP_LT_OQ), _mm256_cmp_pd(y, high, _CMP_LT_OQ)));
  const __m256d px = _mm256_and_pd(ok, x), py = _mm256_and_pd(ok, y);
  const __m256d left = floor_lanes(px), top = floor_lanes(py);
  return {ok, _mm256_sub_pd(px, left), _mm256_sub_pd(py, top), _mm256_cvttpd_epi32(left),
          _mm256_cvttpd_epi32(top)};
}

// q00 (1 - a)(1 - b) + q10 a (1 - b) + q01 (1 - a) b + q11 a b, summed left to right, rounded
// half up (the level is not negative) as half_up_lanes gives it; 0 where the place is unseen.
inline __m256d perspective_level(__m256d q00, __m256d q10, __m256d q01, __m256d q11, __m256d a,
                                 __m256d b, __m256d ok) {
  const __m256d one = splat(1.0);
  const __m256d na = _mm256_sub_pd(one, a), nb = _mm256_sub_pd(one, b);
  __m256d v = _mm256_mul_pd(_mm256_mul_pd(q00, na), nb);
  v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_mul_pd(q10, a), nb));
  v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_mul_pd(q01, na), b));
  v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_mul_pd(q11, a), b));
  // No clamp to 255 here: the bytes are stored through saturating packs, which clamp the same.
  return _mm256_and_pd(ok, half_up_lanes(v));
}

void perspective_row(const std::uint8_t* data, std::int32_t pw, std::int32_t ph, const double* m,
                     double yr, std::uint32_t w, std::uint8_t* row) {
  PerspectiveMap p{splat(m[0]),      splat(m[2]),
                   splat(m[3]),      splat(m[5]),
                   splat(m[6]),      splat(m[8]),
                   splat(m[1] * yr), splat(m[4] * yr),
                   splat(m[7] * yr), m[6] == 0 && m[7] == 0 && m[8] == 1};
  const __m256d wide = splat(static_cast<double>(pw)), high = splat(static_cast<double>(ph));
  const std::int64_t total = static_cast<std::int64_t>(pw) * ph;
  const __m256d steps_lo = _mm256_setr_pd(0.5, 1.5, 2.5, 3.5);
  const __m256d steps_hi = _mm256_setr_pd(4.5, 5.5, 6.5, 7.5);
  const __m256i minus_one = _mm256_set1_epi32(-1);
  const __m256i last_x = _mm256_set1_epi32(pw - 1), last_y = _mm256_set1_epi32(ph - 1);
  // Black off the picture.
  const auto level_at = [&](std::int32_t x, std::int32_t y, std::int32_t& q00, std::int32_t& q10,
                            std::int32_t& q01, std::int32_t& q11) {
    const auto q = [&](std::int32_t qx, std::int32_t qy) -> std::int32_t {
      return (qx < 0 || qy < 0 || qx >= pw || qy >= ph)
                 ? 0
                 : data[static_cast<std::int64_t>(qy) * pw + qx];
    };
    q00 = q(x, y);
    q10 = q(x + 1, y);
    q01 = q(x, y + 1);
    q11 = q(x + 1, y + 1);
  };
  // A run of pixels in four passes: the map with its divisions (places kept in fxs and fys),
  // the places' whole parts and fractions (the fractions written over the places), the reads,
  // the blends. The divisions of the next run are made in the loop of this run's blends, in a
  // second set of places: alone, the divider would bound the map's pass while the other units
  // waited, and the blends' multiplications leave it free.
  constexpr std::uint32_t kRun = 256;
  struct RunPlaces {
    alignas(32) double x[kRun], y[kRun], ok[kRun];
  };
  RunPlaces runs[2];
  alignas(32) std::int32_t xs[kRun], ys[kRun], wholes[kRun];
  alignas(32) std::int32_t q00s[kRun], q10s[kRun], q01s[kRun], q11s[kRun];
  // The places of the eight pixels from `first` on, at i in `to`.
  const auto map_step = [&](std::uint32_t first, RunPlaces& to, std::uint32_t i) {
    const __m256d base = splat(static_cast<double>(first));
    __m256d x, y, ok;
    perspective_map(p, _mm256_add_pd(base, steps_lo), x, y, ok);
    _mm256_store_pd(to.x + i, x);
    _mm256_store_pd(to.y + i, y);
    _mm256_store_pd(to.ok + i, ok);
    perspective_map(p, _mm256_add_pd(base, steps_hi), x, y, ok);
    _mm256_store_pd(to.x + i + 4, x);
    _mm256_store_pd(to.y + i + 4, y);
    _mm256_store_pd(to.ok + i + 4, ok);
  };
  for (std::uint32_t i = 0; i < w && i < kRun; i += kStep) map_step(i, runs[0], i);
  for (std::uint32_t r = 0, here = 0; r < w; r += kRun, here ^= 1) {
    const std::uint32_t run = w - r < kRun ? w - r : kRun;
    double* fxs = runs[here].x;
    double* fys = runs[here].y;
    double* oks = runs[here].ok;
    for (std::uint32_t i = 0; i < run; i += kStep) {
      // Most groups lie wholly on the picture: with every divisor usable and every whole part's
      // square on the picture, each place is also within the bounds that make it seen, so the
      // place is its own masked place and the checks and masks can go.
      {
        const __m256d x_lo = _mm256_load_pd(fxs + i), x_hi = _mm256_load_pd(fxs + i + 4);
        const __m256d y_lo = _mm256_load_pd(fys + i), y_hi = _mm256_load_pd(fys + i + 4);
        const __m256d left_lo = floor_lanes(x_lo), left_hi = floor_lanes(x_hi);
        const __m256d top_lo = floor_lanes(y_lo), top_hi = floor_lanes(y_hi);
        const __m256i x =
            _mm256_set_m128i(_mm256_cvttpd_epi32(left_hi), _mm256_cvttpd_epi32(left_lo));
        const __m256i y =
            _mm256_set_m128i(_mm256_cvttpd_epi32(top_hi), _mm256_cvttpd_epi32(top_lo));
        const __m256i whole = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(x, minus_one), _mm256_cmpgt_epi32(y, minus_one)),
            _mm256_and_si256(_mm256_cmpgt_epi32(last_x, x), _mm256_cmpgt_epi32(last_y, y)));
        const __m256d usable = _mm256_and_pd(_mm256_load_pd(oks + i), _mm256_load_pd(oks + i + 4));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(whole)) == 0xff &&
            _mm256_movemask_pd(usable) == 0xf) {
          _mm256_store_pd(fxs + i, _mm256_sub_pd(x_lo, left_lo));
          _mm256_store_pd(fxs + i + 4, _mm256_sub_pd(x_hi, left_hi));
          _mm256_store_pd(fys + i, _mm256_sub_pd(y_lo, top_lo));
          _mm256_store_pd(fys + i + 4, _mm256_sub_pd(y_hi, top_hi));
          _mm256_store_si256(reinterpret_cast<__m256i*>(xs + i), x);
          _mm256_store_si256(reinterpret_cast<__m256i*>(ys + i), y);
          _mm256_store_si256(reinterpret_cast<__m256i*>(wholes + i), whole);
          continue;
        }
      }
      const Places lo = perspective_places(_mm256_load_pd(fxs + i), _mm256_load_pd(fys + i),
                                           _mm256_load_pd(oks + i), wide, high);
      const Places hi = perspective_places(_mm256_load_pd(fxs + i + 4), _mm256_load_pd(fys + i + 4),
                                           _mm256_load_pd(oks + i + 4), wide, high);
      const __m256i x = _mm256_set_m128i(hi.x, lo.x), y = _mm256_set_m128i(hi.y, lo.y);
      const __m256i whole = _mm256_and_si256(
          _mm256_and_si256(_mm256_cmpgt_epi32(x, minus_one), _mm256_cmpgt_epi32(y, minus_one)),
          _mm256_and_si256(_mm256_cmpgt_epi32(last_x, x), _mm256_cmpgt_epi32(last_y, y)));
      _mm256_store_pd(fxs + i, lo.fx);
      _mm256_store_pd(fxs + i + 4, hi.fx);
      _mm256_store_pd(fys + i, lo.fy);
      _mm256_store_pd(fys + i + 4, hi.fy);
      _mm256_store_pd(oks + i, lo.ok);
      _mm256_store_pd(oks + i + 4, hi.ok);
      _mm256_store_si256(reinterpret_cast<__m256i*>(xs + i), x);
      _mm256_store_si256(reinterpret_cast<__m256i*>(ys + i), y);
      _mm256_store_si256(reinterpret_cast<__m256i*>(wholes + i), whole);
    }
    for (std::uint32_t i = 0; i < run; i += kStep) {
      const Quad q =
          gather_quad(data, pw, total, _mm256_load_si256(reinterpret_cast<const __m256i*>(xs + i)),
                      _mm256_load_si256(reinterpret_cast<const __m256i*>(ys + i)),
                      _mm256_load_si256(reinterpret_cast<const __m256i*>(wholes + i)), level_at);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q00s + i), q.q00);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q10s + i), q.q10);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q01s + i), q.q01);
      _mm256_store_si256(reinterpret_cast<__m256i*>(q11s + i), q.q11);
    }
    // Every run but the last is whole, so the next run is never longer than this one.
    const std::uint32_t next = r + kRun;
    const std::uint32_t next_run = next >= w ? 0 : (w - next < kRun ? w - next : kRun);
    for (std::uint32_t i = 0; i < run; i += kStep) {
      const __m256d level_lo = perspective_level(
          int_lanes(q00s + i), int_lanes(q10s + i), int_lanes(q01s + i), int_lanes(q11s + i),
          _mm256_load_pd(fxs + i), _mm256_load_pd(fys + i), _mm256_load_pd(oks + i));
      const __m256d level_hi = perspective_level(
          int_lanes(q00s + i + 4), int_lanes(q10s + i + 4), int_lanes(q01s + i + 4),
          int_lanes(q11s + i + 4), _mm256_load_pd(fxs + i + 4), _mm256_load_pd(fys + i + 4),
          _mm256_load_pd(oks + i + 4));
      store_levels(level_lo, level_hi, row + r + i, run - i);
      if (i < next_run) map_step(next + i, runs[here ^ 1], i);
    }
  }
}

// How the pose is applied: a translation adds its offsets alone (1 x + 0 y + c is x + c: the
// zero product only ever changes the sign of a zero sum, which no comparison or difference
// below tells apart), an affine map skips the divisor (exactly 1, and a division by 1 changes
// no bit), and a projective map is worked whole.
enum class PoseKind { translation, affine, projective };

struct PolarMap {
  __m256d m00, m01, m02, m10, m11, m12, m20, m21, m22, cx, cy, rx, ry;
  PoseKind kind;
};

// One lane group's places u, v (clamped); false when one is off the picture.
inline bool polar_places(const PolarMap& p, __m256d cos_a, __m256d sin_a, __m256d wide,
                         __m256d high, __m256d& u, __m256d& v) {
  const __m256d x = _mm256_add_pd(p.cx, _mm256_mul_pd(p.rx, cos_a));
  const __m256d y = _mm256_sub_pd(p.cy, _mm256_mul_pd(p.ry, sin_a));
  __m256d on = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256d mx, my;
  if (p.kind == PoseKind::translation) {
    mx = _mm256_add_pd(x, p.m02);
    my = _mm256_add_pd(y, p.m12);
  } else {
    mx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m00, x), _mm256_mul_pd(p.m01, y)), p.m02);
    my = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m10, x), _mm256_mul_pd(p.m11, y)), p.m12);
  }
  if (p.kind == PoseKind::projective) {
    const __m256d d =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.m20, x), _mm256_mul_pd(p.m21, y)), p.m22);
    on = _mm256_cmp_pd(_mm256_andnot_pd(splat(-0.0), d), splat(1e-12), _CMP_GE_OQ);
    mx = _mm256_div_pd(mx, d);
    my = _mm256_div_pd(my, d);
  }
  const __m256d zero = _mm256_setzero_pd();
  on = _mm256_and_pd(
      on, _mm256_and_pd(_mm256_cmp_pd(mx, zero, _CMP_GE_OQ), _mm256_cmp_pd(mx, wide, _CMP_LE_OQ)));
  on = _mm256_and_pd(
      on, _mm256_and_pd(_mm256_cmp_pd(my, zero, _CMP_GE_OQ), _mm256_cmp_pd(my, high, _CMP_LE_OQ)));
  if (_mm256_movemask_pd(on) != 0xf) return false;
  const __m256d half = splat(0.5), one = splat(1.0);
  u = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(mx, half), zero), _mm256_sub_pd(wide, one));
  v = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(my, half), zero), _mm256_sub_pd(high, one));
  return true;
}

// fy (fx q11 + (1 - fx) q01) + (1 - fy) (fx q10 + (1 - fx) q00), unrounded.
inline __m256d affine_level(__m256d q00, __m256d q10, __m256d q01, __m256d q11, __m256d fx,
                            __m256d fy) {
  const __m256d one = splat(1.0);
  const __m256d nx = _mm256_sub_pd(one, fx), ny = _mm256_sub_pd(one, fy);
  const __m256d lower = _mm256_add_pd(_mm256_mul_pd(fx, q11), _mm256_mul_pd(nx, q01));
  const __m256d upper = _mm256_add_pd(_mm256_mul_pd(fx, q10), _mm256_mul_pd(nx, q00));
  return _mm256_add_pd(_mm256_mul_pd(fy, lower), _mm256_mul_pd(ny, upper));
}

// (q11 a + q01 (1 - a)) b + (q10 a + q00 (1 - a)) (1 - b), rounded half up: the row kernels'
// bilinear blend. Its clamp to 0..255 changes nothing here: the weights are not negative (no
// level is below +0) and sum to 1 within a few units in the last place (none reaches 255.5),
// and the saturating packs that store the bytes clamp at 255 besides.
inline __m256d polar_level(__m256d q00, __m256d q10, __m256d q01, __m256d q11, __m256d a,
                           __m256d b) {
  return half_up_lanes(affine_level(q00, q10, q01, q11, a, b));
}

bool polar_rows(const std::uint8_t* data, std::int32_t pw, std::int32_t ph, const double* m,
                double cx, double cy, const double* rxs, const double* rys, std::size_t j0,
                std::size_t j1, const double* cos_a, const double* sin_a, std::size_t n,
                std::uint8_t* out) {
  const PoseKind kind = !(m[6] == 0 && m[7] == 0 && m[8] == 1)               ? PoseKind::projective
                        : (m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1) ? PoseKind::translation
                                                                             : PoseKind::affine;
  const __m256d wide = splat(static_cast<double>(pw)), high = splat(static_cast<double>(ph));
  const std::int64_t total = static_cast<std::int64_t>(pw) * ph;
  const __m256i last_x = _mm256_set1_epi32(pw - 1), last_y = _mm256_set1_epi32(ph - 1);
  // At the right and bottom edges the next pixel is the edge pixel again.
  const auto level_at = [&](std::int32_t x, std::int32_t y, std::int32_t& q00, std::int32_t& q10,
                            std::int32_t& q01, std::int32_t& q11) {
    const std::int32_t x1 = x + 1 < pw ? x + 1 : pw - 1, y1 = y + 1 < ph ? y + 1 : ph - 1;
    const std::uint8_t* top = data + static_cast<std::int64_t>(y) * pw;
    const std::uint8_t* bottom = data + static_cast<std::int64_t>(y1) * pw;
    q00 = top[x];
    q10 = top[x1];
    q01 = bottom[x];
    q11 = bottom[x1];
  };
  // The last few places of a row, padded with the last one again.
  alignas(32) double tail_cos[kStep], tail_sin[kStep];
  const std::size_t full = n - n % kStep;
  for (std::size_t i = 0; i < kStep; ++i) {
    const std::size_t from = full + i < n ? full + i : n - 1;
    tail_cos[i] = cos_a[from];
    tail_sin[i] = sin_a[from];
  }
  // A tile of columns at a time down all the rows, so that the picture round one arc of the
  // ring stays in cache while every radius reads it.
  constexpr std::size_t kTile = 256;
  alignas(32) double fxs[kTile], fys[kTile];
  alignas(32) std::int32_t xs[kTile], ys[kTile], q00s[kTile], q10s[kTile], q01s[kTile], q11s[kTile];
  for (std::size_t t = 0; t < n; t += kTile) {
    const std::size_t t1 = t + kTile < n ? t + kTile : n;
    for (std::size_t j = j0; j < j1; ++j) {
      const PolarMap p{splat(m[0]), splat(m[1]),   splat(m[2]),   splat(m[3]), splat(m[4]),
                       splat(m[5]), splat(m[6]),   splat(m[7]),   splat(m[8]), splat(cx),
                       splat(cy),   splat(rxs[j]), splat(rys[j]), kind};
      std::uint8_t* row = out + j * n;
      // In passes over the tile, as the perspective rows go: places, reads, blends.
      for (std::size_t k = t; k < t1; k += kStep) {
        const double* cs = k < full ? cos_a + k : tail_cos;
        const double* ss = k < full ? sin_a + k : tail_sin;
        __m256d u_lo, v_lo, u_hi, v_hi;
        if (!polar_places(p, _mm256_loadu_pd(cs), _mm256_loadu_pd(ss), wide, high, u_lo, v_lo) ||
            !polar_places(p, _mm256_loadu_pd(cs + 4), _mm256_loadu_pd(ss + 4), wide, high, u_hi,
                          v_hi))
          return true;
        // u and v are not negative, so truncation is their floor.
        const __m128i xl = _mm256_cvttpd_epi32(u_lo), xh = _mm256_cvttpd_epi32(u_hi);
        const __m128i yl = _mm256_cvttpd_epi32(v_lo), yh = _mm256_cvttpd_epi32(v_hi);
        const std::size_t i = k - t;
        _mm256_store_pd(fxs + i, _mm256_sub_pd(u_lo, _mm256_cvtepi32_pd(xl)));
        _mm256_store_pd(fxs + i + 4, _mm256_sub_pd(u_hi, _mm256_cvtepi32_pd(xh)));
        _mm256_store_pd(fys + i, _mm256_sub_pd(v_lo, _mm256_cvtepi32_pd(yl)));
        _mm256_store_pd(fys + i + 4, _mm256_sub_pd(v_hi, _mm256_cvtepi32_pd(yh)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(xs + i), _mm256_set_m128i(xh, xl));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ys + i), _mm256_set_m128i(yh, yl));
      }
      for (std::size_t i = 0; i < t1 - t; i += kStep) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs + i));
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(ys + i));
        const __m256i whole =
            _mm256_and_si256(_mm256_cmpgt_epi32(last_x, x), _mm256_cmpgt_epi32(last_y, y));
        const Quad q = gather_quad(data, pw, total, x, y, whole, level_at);
        _mm256_store_si256(reinterpret_cast<__m256i*>(q00s + i), q.q00);
        _mm256_store_si256(reinterpret_cast<__m256i*>(q10s + i), q.q10);
        _mm256_store_si256(reinterpret_cast<__m256i*>(q01s + i), q.q01);
        _mm256_store_si256(reinterpret_cast<__m256i*>(q11s + i), q.q11);
      }
      for (std::size_t i = 0; i < t1 - t; i += kStep) {
        const __m256d level_lo =
            polar_level(int_lanes(q00s + i), int_lanes(q10s + i), int_lanes(q01s + i),
                        int_lanes(q11s + i), _mm256_load_pd(fxs + i), _mm256_load_pd(fys + i));
        const __m256d level_hi = polar_level(
            int_lanes(q00s + i + 4), int_lanes(q10s + i + 4), int_lanes(q01s + i + 4),
            int_lanes(q11s + i + 4), _mm256_load_pd(fxs + i + 4), _mm256_load_pd(fys + i + 4));
        const std::size_t k = t + i;
        store_levels(level_lo, level_hi, row + k,
                     static_cast<std::uint32_t>(n - k < kStep ? n - k : kStep));
      }
    }
  }
  return false;
}

// Eight whole numbers from -2^31 to 2^31 - 1 held as doubles in two groups, as 32-bit numbers in
// order: 1.5 x 2^52 added (exactly) leaves each in the low half of its bits.
inline __m256i whole_lanes(__m256d lo, __m256d hi) {
  const __m256d shift = splat(0x1.8p52);
  const __m256 halves =
      _mm256_shuffle_ps(_mm256_castpd_ps(_mm256_add_pd(lo, shift)),
                        _mm256_castpd_ps(_mm256_add_pd(hi, shift)), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_si256(
      _mm256_permute4x64_pd(_mm256_castps_pd(halves), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The bits of the double 2^52 (its sign and exponent, in the two high bytes).
constexpr std::int64_t kTwo52Bits = 0x4330000000000000;

// A group's pairs (row y in the low half, row y + 1 in the high one) as four blocks of 16 bytes:
// the pairs of cells 0 to 3 of row y, then of row y + 1, then those of cells 4 to 7; each block's
// second eight bytes hold the high bytes of 2^52, for pair_levels.
inline void store_blocks(__m256i pairs, std::uint8_t* to) {
  const __m256i high = _mm256_set1_epi64x(kTwo52Bits);
  _mm256_store_si256(reinterpret_cast<__m256i*>(to), _mm256_unpacklo_epi64(pairs, high));
  _mm256_store_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_unpackhi_epi64(pairs, high));
}

// Byte j of the pairs of a block's four cells as doubles: put in the low bits of 2^52 (whose
// high bytes the block holds) and 2^52 taken away again, which is exact.
inline __m256d pair_levels(__m256i block, int j) {
  const auto at = [j](int cell) { return static_cast<char>(2 * cell + j); };
  constexpr char kNone = static_cast<char>(0x80);
  const __m256i pick =
      _mm256_setr_epi8(at(0), kNone, kNone, kNone, kNone, kNone, 14, 15, at(1), kNone, kNone, kNone,
                       kNone, kNone, 14, 15, at(2), kNone, kNone, kNone, kNone, kNone, 14, 15,
                       at(3), kNone, kNone, kNone, kNone, kNone, 14, 15);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_shuffle_epi8(block, pick)), splat(0x1p52));
}

// One lane group of a row's places from the cells' x = (base + cell) + 0.5: carried by the map,
// less half a pixel.
inline void affine_places(const double* m, __m256d b0, __m256d b1, bool unit, __m256d xc,
                          __m256d& x, __m256d& y) {
  const __m256d half = splat(0.5);
  __m256d px = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(splat(m[0]), xc), b0), splat(m[2]));
  __m256d py = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(splat(m[3]), xc), b1), splat(m[5]));
  if (!unit) {
    px = _mm256_div_pd(px, splat(m[8]));
    py = _mm256_div_pd(py, splat(m[8]));
  }
  x = _mm256_sub_pd(px, half);
  y = _mm256_sub_pd(py, half);
}

void affine_levels(const std::uint8_t* data, std::int32_t pw, std::int32_t ph, const double* m,
                   double b0, double b1, bool unit, double base, double first, std::size_t n,
                   double* out, double& lo, double& hi) {
  const std::int64_t total = static_cast<std::int64_t>(pw) * ph;
  __m256d low = splat(lo), high = splat(hi);
  const __m256d row_b0 = splat(b0), row_b1 = splat(b1), row_base = splat(base);
  const __m256d steps_lo = _mm256_setr_pd(0, 1, 2, 3), steps_hi = _mm256_setr_pd(4, 5, 6, 7);
  const __m256d half = splat(0.5), eight = splat(kStep);
  // The x of a lane group's cells from the first one's number. Whole numbers below 2^52 add
  // exactly, so each lane's cell is that number and the lane's.
  const auto xc_of = [&](double cell, __m256d& xc_lo, __m256d& xc_hi) {
    const __m256d cells = splat(cell);
    xc_lo = _mm256_add_pd(_mm256_add_pd(row_base, _mm256_add_pd(cells, steps_lo)), half);
    xc_hi = _mm256_add_pd(_mm256_add_pd(row_base, _mm256_add_pd(cells, steps_hi)), half);
  };
  __m256d xc_lo, xc_hi;
  xc_of(first, xc_lo, xc_hi);
  // With a whole base and every x below 2^51 in size, each x is a whole number and a half, held
  // exactly, so the next group's are these plus 8, exactly.
  const bool stepped =
      base == std::floor(base) && std::fabs(base) + first + static_cast<double>(n) < 0x1p51;
  // The edge pixels stand in for those past the edges.
  const auto level_at = [&](std::int32_t x, std::int32_t y, std::int32_t& q00, std::int32_t& q10,
                            std::int32_t& q01, std::int32_t& q11) {
    const auto q = [&](std::int32_t qx, std::int32_t qy) -> std::int32_t {
      qx = qx < 0 ? 0 : (qx >= pw ? pw - 1 : qx);
      qy = qy < 0 ? 0 : (qy >= ph ? ph - 1 : qy);
      return data[static_cast<std::int64_t>(qy) * pw + qx];
    };
    q00 = q(x, y);
    q10 = q(x + 1, y);
    q01 = q(x, y + 1);
    q11 = q(x + 1, y + 1);
  };
  // In passes over tiles kept in the first-level cache (places, reads, blends), so that the
  // long chain from a place to its level overlaps from one lane group to the next.
  constexpr std::size_t kTile = 256;
  alignas(32) double fxs[kTile], fys[kTile];
  alignas(32) std::int32_t xs[kTile], ys[kTile];
  // Per group of eight cells, the pairs of bytes (x, y), (x + 1, y) of each and those of the
  // row below, in blocks (see store_blocks).
  alignas(32) std::uint8_t blocks[8 * kTile];
  for (std::size_t t = 0; t < n; t += kTile) {
    const std::size_t count = n - t < kTile ? n - t : kTile;
    for (std::size_t i = 0; i < count; i += kStep) {
      __m256d x_lo, y_lo, x_hi, y_hi;
      affine_places(m, row_b0, row_b1, unit, xc_lo, x_lo, y_lo);
      affine_places(m, row_b0, row_b1, unit, xc_hi, x_hi, y_hi);
      if (stepped) {
        xc_lo = _mm256_add_pd(xc_lo, eight);
        xc_hi = _mm256_add_pd(xc_hi, eight);
      } else {
        xc_of(first + static_cast<double>(t + i + kStep), xc_lo, xc_hi);
      }
      const __m256d left_lo = floor_lanes(x_lo), left_hi = floor_lanes(x_hi);
      const __m256d top_lo = floor_lanes(y_lo), top_hi = floor_lanes(y_hi);
      _mm256_store_pd(fxs + i, _mm256_sub_pd(x_lo, left_lo));
      _mm256_store_pd(fxs + i + 4, _mm256_sub_pd(x_hi, left_hi));
      _mm256_store_pd(fys + i, _mm256_sub_pd(y_lo, top_lo));
      _mm256_store_pd(fys + i + 4, _mm256_sub_pd(y_hi, top_hi));
      _mm256_store_si256(reinterpret_cast<__m256i*>(xs + i), whole_lanes(left_lo, left_hi));
      _mm256_store_si256(reinterpret_cast<__m256i*>(ys + i), whole_lanes(top_lo, top_hi));
    }
    // Two bytes at (x, y) are q00 and q10, two at (x, y + 1) q01 and q11, kept as pairs; the
    // pairs are read back a pass later, long after they are stored. Along a row each
    // coordinate of the place moves one way (every step from a cell's x to its place keeps
    // order), and so do their floors: a group's cells lie between its end cells'.
    for (std::size_t i = 0; i < count; i += kStep) {
      const std::int32_t x0 = xs[i], x7 = xs[i + kStep - 1], y0 = ys[i], y7 = ys[i + kStep - 1];
      const std::int32_t left = x0 < x7 ? x0 : x7, right = x0 < x7 ? x7 : x0;
      const std::int32_t top = y0 < y7 ? y0 : y7, bottom = y0 < y7 ? y7 : y0;
      if (left >= 0 && top >= 0 && right < pw - 1 && bottom < ph - 1) {
        // All four pixels round every place on the picture.
        const std::int64_t start = static_cast<std::int64_t>(top) * pw + left;
        if (right - left <= 14 && bottom - top <= kTallRows - 2 &&
            start + (kTallRows - 1) * static_cast<std::int64_t>(pw) + 16 <= total) {
          store_blocks(tall_window_pairs(data + start, pw, xs + i, ys + i, left, top),
                       blocks + 8 * i);
          continue;
        }
        // Plain loads beat the processor's gathers here.
        alignas(32) std::uint16_t pairs[2 * kStep];
        for (std::size_t l = 0; l < kStep; ++l) {
          const std::uint8_t* at = data + static_cast<std::int64_t>(ys[i + l]) * pw + xs[i + l];
          __builtin_memcpy(pairs + l, at, 2);
          __builtin_memcpy(pairs + kStep + l, at + pw, 2);
        }
        store_blocks(_mm256_load_si256(reinterpret_cast<const __m256i*>(pairs)), blocks + 8 * i);
        continue;
      }
      alignas(32) std::uint16_t pairs[2 * kStep];
      for (std::size_t l = 0; l < kStep; ++l) {
        std::int32_t q00, q10, q01, q11;
        level_at(xs[i + l], ys[i + l], q00, q10, q01, q11);
        pairs[l] = static_cast<std::uint16_t>(q00 | (q10 << 8));
        pairs[kStep + l] = static_cast<std::uint16_t>(q01 | (q11 << 8));
      }
      store_blocks(_mm256_load_si256(reinterpret_cast<const __m256i*>(pairs)), blocks + 8 * i);
    }
    double* to = out + t;
    for (std::size_t k = 0; k < count; k += 4) {
      // The blocks of cells k to k + 3, from rows y and y + 1, in both halves.
      const auto block = [&](std::size_t row) {
        return _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 8 * k + 16 * row)));
      };
      const __m256i upper = block(0), lower = block(1);
      const __m256d v =
          affine_level(pair_levels(upper, 0), pair_levels(upper, 1), pair_levels(lower, 0),
                       pair_levels(lower, 1), _mm256_load_pd(fxs + k), _mm256_load_pd(fys + k));
      low = _mm256_min_pd(low, v);
      high = _mm256_max_pd(high, v);
      _mm256_storeu_pd(to + k, v);
    }
  }
  // Levels are never NaN nor -0, so the order they are met in does not matter.
  alignas(32) double lows[4], highs[4];
  _mm256_store_pd(lows, low);
  _mm256_store_pd(highs, high);
  for (int l = 0; l < 4; ++l) {
    lo = lows[l] < lo ? lows[l] : lo;
    hi = highs[l] > hi ? highs[l] : hi;
  }
}

constexpr WarpKernels kAvx2WarpKernels{
    .perspective_row = perspective_row,
    .polar_rows = polar_rows,
    .affine_levels = affine_levels,
};

}  // namespace

const WarpKernels& avx2_warp_kernels() {
  return kAvx2WarpKernels;
}

}  // namespace velmor::imaging
// NOLINTEND(cppcoreguidelines-pro-bounds-pointer-arithmetic,cppcoreguidelines-pro-bounds-constant-array-index)
