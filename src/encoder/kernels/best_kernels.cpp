// Candidates are scored a vector at a time: the lanes hold consecutive K
// values of one J, so red is the same in every lane and green and blue come
// from consecutive table cells.
#include "encoder/kernels/best_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoder/kernels/best_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "encoder/kernels/yjk_search-inl.h"

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;


struct SearchState {
  int32_t best = 2147483647;
  int32_t best_c = 0;
};


// A lower bound of a dot's error from the difference of two of its target
// channels, `diff`: the shown difference lies in low .. high at every level.
template <bool kUnit>
HWY_INLINE V PairBound(D d, V diff, V low, V high, V factor) {
  return PairSquare<kUnit>(Apart(d, diff, diff, low, high), factor);
}

// A lower bound of a dot's error from its target's chroma (BestTables's c),
// a lane each: the shown chroma lies in low .. high at every level.
template <class DD, class VV = hn::Vec<DD>>
HWY_INLINE VV ChromaBound(DD dd, VV chroma, VV low, VV high, float scale) {
  const hn::Rebind<float, DD> df;
  const VV x = hn::Max(hn::Max(hn::Sub(low, chroma), hn::Sub(chroma, high)), hn::Zero(dd));
  const auto xf = hn::ConvertTo(df, x);
  return hn::ConvertTo(dd, hn::Mul(hn::Mul(xf, xf), hn::Set(df, scale)));
}


// A lower bound of the error of one channel of target t whose shown values
// lie in lo .. hi, weighted.
template <bool kUnit>
HWY_INLINE V DistanceTerm(D d, V t, V lo, V hi, V w) {
  return Weighted<kUnit>(w, Apart(d, t, t, lo, hi));
}


// The least error over levels lowest .. highest of a dot whose target differs
// from lane to lane, each level's error shifted above its visited index.
// Red and green go as two 16-bit halves of a lane, so that one pairwise
// multiply-add squares and sums both.
template <bool kUnit>
HWY_INLINE V CarriedScan(D d, const BestTables& t, const BestSearchBlock& b, int oj, int ko, int ob,
                         int lowest, int highest, V tr, V tg, V tb) {
  V least_packed = hn::Set(d, 2147483647);
  V level = hn::Set(d, lowest);
  const V one = hn::Set(d, 1);
#if HWY_TARGET == HWY_SCALAR
  const V wr = hn::Set(d, b.weight[0]);
  const V wg = hn::Set(d, b.weight[1]);
  const V wb = hn::Set(d, b.weight[2]);
  for (int v = lowest; v <= highest; ++v) {
    const V e = hn::Add(Weighted<kUnit>(wr, hn::Sub(tr, hn::Set(d, t.red[oj][v]))),
                        hn::Add(Weighted<kUnit>(wg, hn::Sub(tg, hn::Load(d, t.green[v] + ko))),
                                Weighted<kUnit>(wb, hn::Sub(tb, hn::LoadU(d, t.blue[v] + ob)))));
    least_packed = hn::Min(least_packed, hn::Add(hn::ShiftLeft<kLevelBits>(e), level));
    level = hn::Add(level, one);
  }
#else
  const hn::Repartition<int16_t, D> d16;
  const auto w_rg = hn::BitCast(d16, hn::Set(d, (b.weight[0] << 16) | b.weight[1]));
  const auto w_b = hn::BitCast(d16, hn::Set(d, b.weight[2]));
  const auto t_rg = hn::BitCast(d16, hn::Or(hn::ShiftLeft<16>(tr), tg));
  const auto t_b = hn::BitCast(d16, tb);
  // Both halves of each difference lie in -255 .. 255; blue's upper half is 0.
  auto squares = [&](auto diff, auto w) {
    V odd = hn::Zero(d);
    const V even =
        hn::ReorderWidenMulAccumulate(d, diff, kUnit ? diff : hn::Mul(w, diff), hn::Zero(d), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
  };
  for (int v = lowest; v <= highest; ++v) {
    const V shown_rg = hn::Or(hn::Set(d, t.red_high[oj][v]), hn::Load(d, t.green[v] + ko));
    const auto d_rg = hn::Sub(t_rg, hn::BitCast(d16, shown_rg));
    const auto d_b = hn::Sub(t_b, hn::BitCast(d16, hn::LoadU(d, t.blue[v] + ob)));
    const V e = hn::Add(squares(d_rg, w_rg), squares(d_b, w_b));
    least_packed = hn::Min(least_packed, hn::Add(hn::ShiftLeft<kLevelBits>(e), level));
    level = hn::Add(level, one);
  }
#endif
  return least_packed;
}

// How far the left neighbour's error can move a channel of a carried target
// before the pair loses: that error weighs at most the best total so far.
int32_t CarryReach(const BestSearchBlock& b, int ch, int32_t best) {
  const int32_t most = best / b.weight[ch];
  int32_t e = static_cast<int32_t>(std::sqrt(static_cast<double>(most)));
  while (e > 0 && e * e > most) --e;
  while ((e + 1) * (e + 1) <= most && e < 255) ++e;
  return std::min(e, 255);
}

// A tile's shown colours hardly move across its pairs' levels in two
// directions, r - g and the chroma (BestTables's c), and the carry moves a
// dot's target by a part of its left neighbour's error, the neighbour's
// target minus one of those colours. So the r - g and the chroma of every
// carried target follow from dot 0's target and the tile's ranges, up to the
// rounding of the diffused target and its clamp to 0..255.
struct CarryForms {
  // 4096 times form f (0: r - g, 1: the chroma) of dot p's target lies in
  // lo[f][p] + k x .. hi[f][p] + k x, k = 7 dither, x the form of the left
  // neighbour's error; first[f] is the form of dot 0's target.
  int32_t lo[2][4];
  int32_t hi[2][4];
  int32_t first[2];
};

CarryForms FormsOf(const BestTables& t, const BestSearchBlock& b, int32_t best) {
  constexpr int64_t kOne = int64_t{1} << kDiffusionShift;
  const int32_t coeff[2][3] = {{1, -1, 0},
                               {t.chroma_weight[0], t.chroma_weight[1], t.chroma_weight[2]}};
  int32_t reach[3];
  for (int ch = 0; ch < 3; ++ch) reach[ch] = 7 * b.dither * CarryReach(b, ch, best);
  CarryForms forms;
  for (int f = 0; f < 2; ++f) {
    const int32_t* w = coeff[f];
    forms.first[f] = w[0] * b.target[0][0] + w[1] * b.target[0][1] + w[2] * b.target[0][2];
    forms.lo[f][0] = forms.first[f] << kDiffusionShift;
    forms.hi[f][0] = forms.lo[f][0];
    for (int p = 1; p < 4; ++p) {
      int64_t lo = 0;
      int64_t hi = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int32_t v = b.incoming[p][ch] + (1 << (kDiffusionShift - 1));
        const int32_t x_lo = b.source[p][ch] + ((v - reach[ch]) >> kDiffusionShift);
        const int32_t x_hi = b.source[p][ch] + ((v + reach[ch]) >> kDiffusionShift);
        // The clamp moves the channel by clamp(x) - x, within this range.
        const int64_t moved_lo = std::min(0, 255 - x_hi);
        const int64_t moved_hi = std::max(0, -x_lo);
        const int64_t base = w[ch] * (kOne * b.source[p][ch] + v);
        // Rounding down takes up to 4095/4096 of a step.
        if (w[ch] >= 0) {
          lo += base - (kOne - 1) * w[ch] + kOne * w[ch] * moved_lo;
          hi += base + kOne * w[ch] * moved_hi;
        } else {
          lo += base + kOne * w[ch] * moved_hi;
          hi += base - (kOne - 1) * w[ch] + kOne * w[ch] * moved_lo;
        }
      }
      forms.lo[f][p] = static_cast<int32_t>(lo);
      forms.hi[f][p] = static_cast<int32_t>(hi);
    }
  }
  return forms;
}

// Scores the candidates (J = oj - 32, K = ko - 32 .. + lanes - 1) and keeps
// the best in `state`. A group stops as soon as every lane's running total
// plus the least errors its plain dots still can have exceeds the best
// total: such a lane can neither win nor tie.
// The targets a dot can have, per channel: lo .. hi.
struct TargetRange {
  int32_t lo[3];
  int32_t hi[3];
};

// `later` holds, for the dots that take their left neighbour's error, a
// least error that holds for every pair of the group and every carry.
template <bool kUnit>
HWY_INLINE void ScoreGroup(D d, const BestTables& t, const BestSearchBlock& b, int oj, int ko,
                           const int32_t* later, SearchState& state) {
  const int ob = 2 * oj + ko;
  const V zero = hn::Zero(d);
  const V bound = hn::Set(d, state.best);
  const V wr = hn::Set(d, b.weight[0]);
  const V wg = hn::Set(d, b.weight[1]);
  const V wb = hn::Set(d, b.weight[2]);
  const int plain = b.carried != 0 ? 1 : 4;
  const V rg_low = hn::Load(d, t.pair_low[0][oj] + ko);
  const V rg_high = hn::Load(d, t.pair_high[0][oj] + ko);
  const V rb_low = hn::Load(d, t.pair_low[1][oj] + ko);
  const V rb_high = hn::Load(d, t.pair_high[1][oj] + ko);
  const V gb_low = hn::Load(d, t.pair_low[2][oj] + ko);
  const V gb_high = hn::Load(d, t.pair_high[2][oj] + ko);
  const V rg_factor = hn::Set(d, PairFactor(b.weight[0], b.weight[1]));
  const V rb_factor = hn::Set(d, PairFactor(b.weight[0], b.weight[2]));
  const V gb_factor = hn::Set(d, PairFactor(b.weight[1], b.weight[2]));
  const V chroma_low = hn::Load(d, t.chroma_low[oj] + ko);
  const V chroma_high = hn::Load(d, t.chroma_high[oj] + ko);
  const V cr = hn::Set(d, t.chroma_weight[0]);
  const V cg = hn::Set(d, t.chroma_weight[1]);
  const V cb = hn::Set(d, t.chroma_weight[2]);
  // The least error of a dot: each channel on its own, two channels coupled
  // by their difference and the third on its own, or r - g and the chroma.
  auto least_error_of = [&](V tr, V tg, V tb, V lr, V lg, V lb) {
    const V rg = PairBound<kUnit>(d, hn::Sub(tr, tg), rg_low, rg_high, rg_factor);
    const V rb = PairBound<kUnit>(d, hn::Sub(tr, tb), rb_low, rb_high, rb_factor);
    const V gb = PairBound<kUnit>(d, hn::Sub(tg, tb), gb_low, gb_high, gb_factor);
    const V chroma = hn::Add(hn::Add(hn::Mul(cr, tr), hn::Mul(cg, tg)), hn::Mul(cb, tb));
    const V rgc = hn::Add(rg, ChromaBound(d, chroma, chroma_low, chroma_high, t.chroma_scale));
    const V alone = hn::Add(hn::Add(lr, lg), lb);
    return hn::Max(
        hn::Max(hn::Max(alone, hn::Add(rg, lb)), hn::Max(hn::Add(rb, lg), hn::Add(gb, lr))), rgc);
  };
  V least[4] = {zero, zero, zero, zero};
  V rest = zero;
  for (int p = plain; p < 4; ++p) {
    least[p] = hn::Set(d, later[p]);
    rest = hn::Add(rest, least[p]);
  }
  for (int p = 0; p < plain; ++p) {
    const int32_t* target = b.target[p];
    const V green = hn::Load(d, t.min_term[target[1]] + ko);
    const V blue = hn::LoadU(d, t.min_term_blue[target[2]] + ob);
    least[p] = least_error_of(hn::Set(d, target[0]), hn::Set(d, target[1]), hn::Set(d, target[2]),
                              hn::Set(d, b.weight[0] * t.min_term[target[0]][oj]),
                              kUnit ? green : hn::Mul(wg, green), kUnit ? blue : hn::Mul(wb, blue));
    rest = hn::Add(rest, least[p]);
    // The bounds only grow: a group may already be ruled out.
    if (hn::AllTrue(d, hn::Gt(rest, bound))) return;
  }
  auto live = hn::Not(hn::Gt(rest, bound));

  const V iota = hn::Iota(d, 0);
  const V one = hn::Set(d, 1);
  const V seven_dither = hn::Set(d, 7 * b.dither);
  // Each lane's K, and 2 - 2 J - K of its blue.
  const V k_of_lane = hn::Add(hn::Set(d, ko - 32), iota);
  const V blue_base = hn::Sub(hn::Set(d, 2 - 2 * (oj - 32)), k_of_lane);
  const int top = t.visited - 1;
  const V red_lo = hn::Set(d, t.red[oj][0]);
  const V red_hi = hn::Set(d, t.red[oj][top]);
  const V green_lo = hn::Load(d, t.green[0] + ko);
  const V green_hi = hn::Load(d, t.green[top] + ko);
  const V blue_lo = hn::LoadU(d, t.blue[0] + ob);
  const V blue_hi = hn::LoadU(d, t.blue[top] + ob);
  V total = zero;
  V er = zero;
  V eg = zero;
  V eb = zero;
  for (int p = 0; p < 4; ++p) {
    V tr;
    V tg;
    V tb;
    DotRange range;
    if (p < plain) {
      const int32_t* target = b.target[p];
      tr = hn::Set(d, target[0]);
      tg = hn::Set(d, target[1]);
      tb = hn::Set(d, target[2]);
      const V mask = hn::Set(d, (1 << kLevelBits) - 1);
      const V lr = hn::Set(d, t.min_packed[target[0]][oj] & ((1 << kLevelBits) - 1));
      const V lg = hn::And(hn::Load(d, t.min_packed[target[1]] + ko), mask);
      const V lb = hn::And(hn::LoadU(d, t.min_packed_blue[target[2]] + ob), mask);
      range = DotRange{hn::Min(hn::Min(lr, lg), lb), hn::Max(hn::Max(lr, lg), lb)};
    } else {
      tr = CarriedTarget(d, b.source[p][0], b.incoming[p][0], er, seven_dither);
      tg = CarriedTarget(d, b.source[p][1], b.incoming[p][1], eg, seven_dither);
      tb = CarriedTarget(d, b.source[p][2], b.incoming[p][2], eb, seven_dither);
      // Each channel alone errs at least by its distance to the shown
      // values of the pair, which rise with the level.
      const V own = least_error_of(tr, tg, tb, DistanceTerm<kUnit>(d, tr, red_lo, red_hi, wr),
                                   DistanceTerm<kUnit>(d, tg, green_lo, green_hi, wg),
                                   DistanceTerm<kUnit>(d, tb, blue_lo, blue_hi, wb));
      live = hn::Not(hn::Gt(hn::Add(hn::Add(total, own), hn::Sub(rest, least[p])), bound));
      if (hn::AllFalse(d, live)) return;
      const DotRange r = RedGreenLevels(d, tr, hn::Set(d, oj - 32), t.step, t.visited);
      const DotRange g = RedGreenLevels(d, tg, k_of_lane, t.step, t.visited);
      const DotRange bl = BlueLevels(d, tb, blue_base, t.step, t.visited);
      range = DotRange{hn::Min(hn::Min(r.lowest, g.lowest), bl.lowest),
                       hn::Max(hn::Max(r.highest, g.highest), bl.highest)};
    }
    // Lanes that can no longer win do not widen the scan: a lane scanned
    // over fewer levels only ends with a larger total.
    const int lowest =
        hn::GetLane(hn::MinOfLanes(d, hn::IfThenElse(live, range.lowest, hn::Set(d, kLevelCount))));
    const int highest = hn::GetLane(hn::MaxOfLanes(d, hn::IfThenElse(live, range.highest, zero)));
    const bool keep_error = b.carried != 0 && p < 3;
    // Each level's error shifted above its visited index: the least of them
    // is the least error at its lowest level, as the plain search keeps it.
    V least_packed = hn::Set(d, 2147483647);
    V level = hn::Set(d, lowest);
    if (p < plain) {
      const int step = t.step;
      const int32_t* target = b.target[p];
      const int32_t* red_term = t.red_term[target[0]] + oj;
      const int32_t* green_term = t.green_term[target[1]] + ko;
      const int32_t* blue_term = t.blue_term[target[2]] + ob + 155;
      for (int v = lowest; v <= highest; ++v) {
        const int y = v * step;
        const V e = hn::Add(hn::Set(d, red_term[y]),
                            hn::Add(hn::LoadU(d, green_term + y),
                                    hn::LoadU(d, blue_term - static_cast<ptrdiff_t>(5 * y))));
        least_packed = hn::Min(least_packed, hn::Add(e, level));
        level = hn::Add(level, one);
      }
    }
    if (p >= plain)
      least_packed = CarriedScan<kUnit>(d, t, b, oj, ko, ob, lowest, highest, tr, tg, tb);
    const V least_error = hn::ShiftRight<kLevelBits>(least_packed);
    V best_r = zero;
    V best_g = zero;
    V best_b = zero;
    if (keep_error) {
      // The shown colour at each lane's best level, decoded again: cheaper
      // than reading it back from the tables lane by lane.
      const V y =
          hn::Mul(hn::And(least_packed, hn::Set(d, (1 << kLevelBits) - 1)), hn::Set(d, t.step));
      const V code_max = hn::Set(d, 31);
      const V code_r = hn::Min(hn::Max(hn::Add(y, hn::Set(d, oj - 32)), zero), code_max);
      const V code_g = hn::Min(hn::Max(hn::Add(y, k_of_lane), zero), code_max);
      const V code_b = hn::Min(
          hn::Max(hn::ShiftRight<2>(hn::Add(hn::Add(y, hn::ShiftLeft<2>(y)), blue_base)), zero),
          code_max);
      best_r = hn::Sub(tr, ShownOf(d, code_r));
      best_g = hn::Sub(tg, ShownOf(d, code_g));
      best_b = hn::Sub(tb, ShownOf(d, code_b));
    }
    total = hn::Add(total, least_error);
    rest = hn::Sub(rest, least[p]);
    live = hn::Not(hn::Gt(hn::Add(total, rest), bound));
    if (hn::AllFalse(d, live)) return;
    er = best_r;
    eg = best_g;
    eb = best_b;
  }
  HWY_ALIGN int32_t totals[hn::MaxLanes(d)];
  hn::Store(total, d, totals);
  const size_t lanes = hn::Lanes(d);
  for (size_t i = 0; i < lanes; ++i) {
    const int32_t c = t.candidate[oj][static_cast<size_t>(ko) + i];
    if (totals[i] < state.best || (totals[i] == state.best && c < state.best_c)) {
      state.best = totals[i];
      state.best_c = c;
    }
  }
}

// A dot that takes its left neighbour's error e: that error weighs at most
// the best total so far, so each channel of e is at most sqrt(best / weight)
// away from zero, and the target moves with e in one direction.
TargetRange CarriedRange(const BestSearchBlock& b, int p, int32_t best) {
  TargetRange r{};
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t carry = 7 * b.dither * CarryReach(b, ch, best);
    r.lo[ch] = DiffusedTarget(b.source[p][ch], b.incoming[p][ch] - carry);
    r.hi[ch] = DiffusedTarget(b.source[p][ch], b.incoming[p][ch] + carry);
  }
  return r;
}

// Tiles are scored eight at a time, whatever the vector's width.
using DT = hn::CappedTag<int32_t, kTiles>;
using VT = hn::Vec<DT>;


// Two channels a and b whose targets lie in their ranges differ by
// lo_a - hi_b .. hi_a - lo_b; the tile shows differences low .. high.
template <bool kUnit>
HWY_INLINE VT TilePairBound(DT dt, int32_t diff_lo, int32_t diff_hi, VT low, VT high, VT factor) {
  return PairSquare<kUnit>(Apart(dt, hn::Set(dt, diff_lo), hn::Set(dt, diff_hi), low, high),
                           factor);
}

// What the tile bounds of one dot need of its target ranges.
struct DotBox {
  Span red;
  Span green;
  Span blue;
  int32_t diff_lo[3];  // r - g, r - b, g - b
  int32_t diff_hi[3];
  int32_t chroma_lo;
  int32_t chroma_hi;
};

DotBox BoxOf(const BestTables& t, const TargetRange& r) {
  DotBox box;
  box.red = SpanOf(r.lo[0], r.hi[0]);
  box.green = SpanOf(r.lo[1], r.hi[1]);
  box.blue = SpanOf(r.lo[2], r.hi[2]);
  constexpr int kA[3] = {0, 0, 1};
  constexpr int kB[3] = {1, 2, 2};
  for (int pair = 0; pair < 3; ++pair) {
    box.diff_lo[pair] = r.lo[kA[pair]] - r.hi[kB[pair]];
    box.diff_hi[pair] = r.hi[kA[pair]] - r.lo[kB[pair]];
  }
  // The chroma's weights are positive, positive and negative.
  const int32_t* cw = t.chroma_weight;
  box.chroma_lo = cw[0] * r.lo[0] + cw[1] * r.lo[1] + cw[2] * r.hi[2];
  box.chroma_hi = cw[0] * r.hi[0] + cw[1] * r.hi[1] + cw[2] * r.lo[2];
  return box;
}

// The least error of one dot over tiles (jt, kt0 ..), for every pair of
// each tile and every target in the ranges: the bounds of ScoreGroup, taken
// over the tile and the ranges.
template <bool kUnit>
HWY_INLINE VT TileBound(DT dt, const BestTables& t, const BestSearchBlock& b, const DotBox& box,
                        int jt, int kt0) {
  const VT lr = hn::Set(dt, b.weight[0] * TileLeastRed(t, box.red, jt));
  const VT lg = hn::Mul(hn::Set(dt, b.weight[1]), TileLeast(dt, t.tile_red, box.green, kt0));
  const VT lb = hn::Mul(hn::Set(dt, b.weight[2]), TileLeastBlue(dt, t, box.blue, 2 * jt + kt0));
  VT pair_bound[3];
  constexpr int kA[3] = {0, 0, 1};
  constexpr int kB[3] = {1, 2, 2};
  for (int pair = 0; pair < 3; ++pair) {
    pair_bound[pair] = TilePairBound<kUnit>(
        dt, box.diff_lo[pair], box.diff_hi[pair], hn::LoadU(dt, t.tile_pair_low[pair][jt] + kt0),
        hn::LoadU(dt, t.tile_pair_high[pair][jt] + kt0),
        hn::Set(dt, PairFactor(b.weight[kA[pair]], b.weight[kB[pair]])));
  }
  const VT low = hn::LoadU(dt, t.tile_chroma_low[jt] + kt0);
  const VT high = hn::LoadU(dt, t.tile_chroma_high[jt] + kt0);
  const VT x = hn::Max(
      hn::Max(hn::Sub(low, hn::Set(dt, box.chroma_hi)), hn::Sub(hn::Set(dt, box.chroma_lo), high)),
      hn::Zero(dt));
  const VT rgc =
      hn::Add(pair_bound[0], ChromaBound(dt, x, hn::Zero(dt), hn::Zero(dt), t.chroma_scale));
  const VT alone = hn::Add(hn::Add(lr, lg), lb);
  return hn::Max(hn::Max(hn::Max(alone, hn::Add(pair_bound[0], lb)),
                         hn::Max(hn::Add(pair_bound[1], lg), hn::Add(pair_bound[2], lr))),
                 rgc);
}

// Every dot's bound for all 64 tiles, [p][8 jt + kt], and their sums.
template <bool kUnit>
void BoundTiles(const BestTables& t, const BestSearchBlock& b, const TargetRange* ranges,
                const CarryForms* forms, int32_t (*dot_bound)[kTiles * kTiles],
                int32_t* tile_bound) {
  const DT dt;
  const int lanes = static_cast<int>(hn::Lanes(dt));
  DotBox boxes[4];
  for (int p = 0; p < 4; ++p) boxes[p] = BoxOf(t, ranges[p]);
  const VT zero = hn::Zero(dt);
  const VT k = hn::Set(dt, 7 * b.dither);
  const VT rg_factor = hn::Set(dt, PairFactor(b.weight[0], b.weight[1]));
  // A form of the next dot's target, 4096 times: its part of the bound plus
  // k times the form of the left neighbour's error.
  auto carried = [&](int32_t part, VT neighbour, VT shown) {
    return hn::ShiftRight<kDiffusionShift>(
        hn::Add(hn::Set(dt, part), hn::Mul(k, hn::Sub(neighbour, shown))));
  };
  for (int jt = 0; jt < kTiles; ++jt) {
    for (int kt0 = 0; kt0 < kTiles; kt0 += lanes) {
      const int at = kTiles * jt + kt0;
      const VT rg_low = hn::LoadU(dt, t.tile_pair_low[0][jt] + kt0);
      const VT rg_high = hn::LoadU(dt, t.tile_pair_high[0][jt] + kt0);
      const VT c_low = hn::LoadU(dt, t.tile_chroma_low[jt] + kt0);
      const VT c_high = hn::LoadU(dt, t.tile_chroma_high[jt] + kt0);
      VT rg_lo = hn::Set(dt, forms != nullptr ? forms->first[0] : 0);
      VT rg_hi = rg_lo;
      VT c_lo = hn::Set(dt, forms != nullptr ? forms->first[1] : 0);
      VT c_hi = c_lo;
      VT sum = zero;
      for (int p = 0; p < 4; ++p) {
        VT bound = TileBound<kUnit>(dt, t, b, boxes[p], jt, kt0);
        if (forms != nullptr && p > 0) {
          // The left neighbour's error is its target minus a colour the
          // tile shows.
          rg_lo = carried(forms->lo[0][p], rg_lo, rg_high);
          rg_hi = carried(forms->hi[0][p], rg_hi, rg_low);
          c_lo = carried(forms->lo[1][p], c_lo, c_high);
          c_hi = carried(forms->hi[1][p], c_hi, c_low);
          const VT rg = PairSquare<kUnit>(Apart(dt, rg_lo, rg_hi, rg_low, rg_high), rg_factor);
          const VT x_c = Apart(dt, c_lo, c_hi, c_low, c_high);
          bound = hn::Max(bound, hn::Add(rg, ChromaBound(dt, x_c, zero, zero, t.chroma_scale)));
        }
        hn::StoreU(bound, dt, dot_bound[p] + at);
        sum = hn::Add(sum, bound);
      }
      hn::StoreU(sum, dt, tile_bound + at);
    }
  }
}

template <bool kUnit>
BestResult SearchWeighted(const BestTables& t, const BestSearchBlock& b) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int plain = b.carried != 0 ? 1 : 4;
  const int32_t none[4] = {0, 0, 0, 0};
  SearchState state;
  // Neighbouring blocks often keep the same pair; then the pair of the
  // block's own mean colour. They only set the first bound.
  auto group_of = [lanes](int32_t k) { return (k + 32) / lanes * lanes; };
  if (b.seed_left != 0) ScoreGroup<kUnit>(d, t, b, b.left_j + 32, group_of(b.left_k), none, state);
  if (b.seed_up != 0) ScoreGroup<kUnit>(d, t, b, b.up_j + 32, group_of(b.up_k), none, state);
  ScoreGroup<kUnit>(d, t, b, b.seed_j + 32, group_of(b.seed_k), none, state);

  TargetRange ranges[4];
  for (int p = 0; p < 4; ++p) {
    if (p < plain) {
      for (int ch = 0; ch < 3; ++ch) ranges[p].lo[ch] = ranges[p].hi[ch] = b.target[p][ch];
    } else {
      ranges[p] = CarriedRange(b, p, state.best);
    }
  }
  HWY_ALIGN int32_t dot_bound[4][kTiles * kTiles];
  HWY_ALIGN int32_t tile_bound[kTiles * kTiles];
  // Built only with diffusion, and without clearing: a compiler clears such a
  // struct with one 512-bit store where AVX-512 runs, and that one store a
  // block moves the core to its AVX-512 clock (the search took twice as long).
  CarryForms forms;
  if (plain == 1) forms = FormsOf(t, b, state.best);
  BoundTiles<kUnit>(t, b, ranges, plain == 1 ? &forms : nullptr, dot_bound, tile_bound);
  // The tiles that may hold the best pair, the likeliest first; the order
  // changes nothing in the result, since ties go to the JKList position.
  int order[kTiles * kTiles];
  int count = 0;
  for (int tile = 0; tile < kTiles * kTiles; ++tile) {
    if (tile_bound[tile] > state.best) continue;
    int at = count++;
    for (; at > 0 && tile_bound[order[at - 1]] > tile_bound[tile]; --at) order[at] = order[at - 1];
    order[at] = tile;
  }
  for (int i = 0; i < count; ++i) {
    const int tile = order[i];
    if (tile_bound[tile] > state.best) break;
    int32_t later[4];
    for (int p = 0; p < 4; ++p) later[p] = p < plain ? 0 : dot_bound[p][tile];
    const int oj0 = 8 * (tile / kTiles);
    const int ok0 = 8 * (tile % kTiles);
    for (int oj = oj0; oj < oj0 + 8; ++oj) {
      for (int ko = ok0 / lanes * lanes; ko < ok0 + 8; ko += lanes)
        ScoreGroup<kUnit>(d, t, b, oj, ko, later, state);
    }
  }
  return BestResult{state.best, state.best_c};
}

BestResult SearchImpl(const BestTables& t, const BestSearchBlock& b) {
  const bool unit = b.weight[0] == 1 && b.weight[1] == 1 && b.weight[2] == 1;
  return unit ? SearchWeighted<true>(t, b) : SearchWeighted<false>(t, b);
}

}  // namespace HWY_NAMESPACE
}  // namespace orvan
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "encoder/kernels/kernel_sets.h"

namespace orvan {
namespace {

struct BestKernel {
  int64_t instruction_set;
  BestResult (*search)(const BestTables&, const BestSearchBlock&);
};

#define ORVAN_BEST_KERNELS(SET, NS) {SET, &NS::SearchImpl},
constexpr BestKernel kBestKernels[] = {ORVAN_FOR_EACH_KERNEL_SET(ORVAN_BEST_KERNELS)};
#undef ORVAN_BEST_KERNELS

}  // namespace

BestResult SearchBlockBest(const BestTables& tables, const BestSearchBlock& block,
                           int64_t instruction_set) {
  return KernelRowFor(kBestKernels, instruction_set).search(tables, block);
}

int64_t BestKernelSetFor(int64_t instruction_set) {
  return KernelRowFor(kBestKernels, instruction_set).instruction_set;
}

}  // namespace orvan
#endif  // HWY_ONCE
