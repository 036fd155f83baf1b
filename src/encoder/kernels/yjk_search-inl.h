// The vector pieces that the best-quality and the palette-dots searches
// share: the codes a level shows, the levels a dot's least error can lie
// at, and the bounds that rule candidates out. Included once per
// instruction set by each kernel file, after <hwy/foreach_target.h>.
#if defined(ORVAN_ENCODER_KERNELS_YJK_SEARCH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORVAN_ENCODER_KERNELS_YJK_SEARCH_INL_H_
#undef ORVAN_ENCODER_KERNELS_YJK_SEARCH_INL_H_
#else
#define ORVAN_ENCODER_KERNELS_YJK_SEARCH_INL_H_
#endif

#include <algorithm>
#include <cstdint>

#include <hwy/highway.h>

#include "encoder/best/best_rule.h"

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Eight candidates a vector, as wide as a tile: wider vectors would score
// each tile together with its neighbour, which the tile bounds may already
// have ruled out, and scan the levels of both.
using D = hn::CappedTag<int32_t, kTiles>;
using V = hn::Vec<D>;

// A 5-bit code on the 8-bit scale, 255 c / 31 rounded down, as the screen
// shows it: 8 c + 1855 c / 2^13 is the same for every code.
constexpr bool ShownFormulaHolds() {
  for (int32_t c = 0; c < 32; ++c) {
    if (8 * c + ((1855 * c) >> 13) != c * 255 / 31) return false;
  }
  return true;
}
static_assert(ShownFormulaHolds());

HWY_INLINE V ShownOf(D d, V code) {
  return hn::Add(hn::ShiftLeft<3>(code), hn::ShiftRight<13>(hn::Mul(code, hn::Set(d, 1855))));
}

// Weighted squared error of the three channel differences; the weights 1, 1,
// 1 of the least squared error need no multiplication.
template <bool kUnit>
HWY_INLINE V Weighted(V w, V d) {
  return kUnit ? hn::Mul(d, d) : hn::Mul(w, hn::Mul(d, d));
}

// Two channels' errors a and b with a - b = x weigh at least
// wa wb / (wa + wb) x^2; the factor is kept in 1/64, rounded down.
inline int32_t PairFactor(int32_t wa, int32_t wb) { return 64 * wa * wb / (wa + wb); }

// How far the values a_lo .. a_hi lie from b_lo .. b_hi: 0 where they meet.
HWY_INLINE V Apart(D d, V a_lo, V a_hi, V b_lo, V b_hi) {
  return hn::Max(hn::Max(hn::Sub(b_lo, a_hi), hn::Sub(a_lo, b_hi)), hn::Zero(d));
}

// The least error of two channels whose difference is x away from every
// difference they can show. For the weights 1, 1 the factor is 1/2 exactly:
// a shift.
template <bool kUnit>
HWY_INLINE V PairSquare(V x, V factor) {
  return kUnit ? hn::ShiftRight<1>(hn::Mul(x, x))
               : hn::ShiftRight<6>(hn::Mul(hn::Mul(x, x), factor));
}

// The target of a dot that takes its left neighbour's error `e` (one channel).
HWY_INLINE V CarriedTarget(D d, int32_t source, int32_t incoming, V e, V seven_dither) {
  const V sum =
      hn::Add(hn::Mul(e, seven_dither), hn::Set(d, incoming + (1 << (kDiffusionShift - 1))));
  const V v = hn::Add(hn::ShiftRight<kDiffusionShift>(sum), hn::Set(d, source));
  return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 255));
}

// The channel of least error is reached at its own lowest level in each
// channel; below the lowest of the three levels every channel's error falls
// as the level rises, and above the highest none does. So the dot's lowest
// level of least error lies between them, and only those levels are scanned.
struct DotRange {
  V lowest;
  V highest;
};

// The code nearest to an 8-bit channel t on its own, the lower of two as
// near: (249 t + 1039) / 2^11 for every t.
constexpr bool NearestCodeFormulaHolds() {
  for (int32_t t = 0; t < 256; ++t) {
    int32_t nearest = 0;
    for (int32_t c = 1; c < 32; ++c) {
      const int32_t dc = t - c * 255 / 31;
      const int32_t dn = t - nearest * 255 / 31;
      if (dc * dc < dn * dn) nearest = c;
    }
    if (((249 * t + 1039) >> 11) != nearest) return false;
  }
  return true;
}
static_assert(NearestCodeFormulaHolds());

HWY_INLINE V NearestCode(D d, V t) {
  return hn::ShiftRight<11>(hn::Add(hn::Mul(t, hn::Set(d, 249)), hn::Set(d, 1039)));
}

HWY_INLINE V ClampLevel(D d, V v, int visited) {
  return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, visited - 1));
}

// The visited levels among which a lane's red (or green) alone has its
// lowest level of least error, o its J (or K). Code y + o rises with the
// level y, and the code nearest t can be reached, or else its neighbours can
// be (SCREEN 10 visits every other level), or the range ends; code 0 may
// also be taken at every level up to the lowest.
HWY_INLINE DotRange RedGreenLevels(D d, V t, V o, int step, int visited) {
  const int slack = step - 1;
  const V q = NearestCode(d, t);
  const V low = hn::ShiftRightSame(
      hn::Add(hn::Sub(hn::Sub(q, hn::Set(d, slack)), o), hn::Set(d, step - 1)), step - 1);
  const V high = hn::ShiftRightSame(
      hn::Add(hn::Sub(hn::Add(q, hn::Set(d, slack)), o), hn::Set(d, step - 1)), step - 1);
  const auto zero_first =
      hn::Or(hn::Lt(q, hn::Set(d, slack + 1)), hn::Lt(o, hn::Set(d, 1 - (visited - 1) * step)));
  return DotRange{hn::IfThenZeroElse(zero_first, ClampLevel(d, low, visited)),
                  ClampLevel(d, high, visited)};
}

// The same for blue, whose code (5 y + base) / 4 (base = 2 - 2 J - K) skips
// a code every 4 levels (two in SCREEN 10): the reached code nearest t is
// within one (two) of the nearest code, and it is first reached at level
// (4 code - base) / 5 rounded up.
HWY_INLINE V LevelOfCode(D d, V code, V base, int step) {
  // x / (5 step) rounded up, from a sum made positive by 30 divisors.
  const int divisor = 5 * step;
  const V n = hn::Add(hn::Sub(hn::ShiftLeft<2>(code), base), hn::Set(d, 31 * divisor - 1));
  return hn::Sub(hn::ShiftRightSame(hn::Mul(n, hn::Set(d, 52429)), 17 + step), hn::Set(d, 30));
}

HWY_INLINE DotRange BlueLevels(D d, V t, V base, int step, int visited) {
  const V slack = hn::Set(d, step);
  const V q = NearestCode(d, t);
  const V low = LevelOfCode(d, hn::Sub(q, slack), base, step);
  const V high = LevelOfCode(d, hn::Add(q, slack), base, step);
  return DotRange{hn::IfThenZeroElse(hn::Lt(q, hn::Set(d, step + 1)), ClampLevel(d, low, visited)),
                  ClampLevel(d, high, visited)};
}

// The least of a tile table over the targets lo .. hi, from two spans that
// cover them; 0 (no bound) for a range wider than the spans reach.
struct Span {
  int s = -1;
  int32_t first = 0;
  int32_t second = 0;
};

HWY_INLINE Span SpanOf(int32_t lo, int32_t hi) {
  const int32_t n = hi - lo + 1;
  Span span;
  if (n > 2 << (kTileSpans - 1)) return span;
  span.s = 31 - __builtin_clz(static_cast<uint32_t>(n));
  span.s = std::min(span.s, kTileSpans - 1);
  span.first = lo;
  span.second = hi - (1 << span.s) + 1;
  return span;
}

HWY_INLINE V TileLeast(D d, const int32_t (*table)[256][kTiles], const Span& span, int at) {
  if (span.s < 0) return hn::Zero(d);
  return hn::Min(hn::LoadU(d, table[span.s][span.first] + at),
                 hn::LoadU(d, table[span.s][span.second] + at));
}

HWY_INLINE V TileLeastBlue(D d, const BestTables& t, const Span& span, int at) {
  if (span.s < 0) return hn::Zero(d);
  return hn::Min(hn::LoadU(d, t.tile_blue[span.s][span.first] + at),
                 hn::LoadU(d, t.tile_blue[span.s][span.second] + at));
}

HWY_INLINE int32_t TileLeastRed(const BestTables& t, const Span& span, int jt) {
  if (span.s < 0) return 0;
  return std::min(t.tile_red[span.s][span.first][jt], t.tile_red[span.s][span.second][jt]);
}

}  // namespace HWY_NAMESPACE
}  // namespace orvan
HWY_AFTER_NAMESPACE();

#endif  // include guard toggled per instruction set
