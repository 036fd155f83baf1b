// Candidates are scored a vector at a time: the lanes hold consecutive K
// values of one J, so red is the same in every lane and green and blue come
// from consecutive table cells.
#include "encoder/best_kernels.h"

#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoder/best_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<int32_t>;
using V = hn::Vec<D>;

struct SearchState {
  int32_t best = 2147483647;
  int32_t best_c = 0;
};

// Weighted squared error of the three channel differences; the weights 1, 1,
// 1 of the least squared error need no multiplication.
template <bool kUnit>
HWY_INLINE V Weighted(V w, V d) {
  return kUnit ? hn::Mul(d, d) : hn::Mul(w, hn::Mul(d, d));
}

// Two channels' errors a and b with a - b = x weigh at least
// wa wb / (wa + wb) x^2; the factor is kept in 1/64, rounded down.
int32_t PairFactor(int32_t wa, int32_t wb) { return 64 * wa * wb / (wa + wb); }

// A lower bound of a dot's error from the difference of two of its target
// channels, `diff`: the shown difference lies in low .. high at every level.
// For the weights 1, 1 the factor is 1/2 exactly: a shift.
template <bool kUnit>
HWY_INLINE V PairBound(D d, V diff, V low, V high, V factor) {
  const V x = hn::Max(hn::Max(hn::Sub(low, diff), hn::Sub(diff, high)), hn::Zero(d));
  return kUnit ? hn::ShiftRight<1>(hn::Mul(x, x)) : hn::ShiftRight<6>(hn::Mul(hn::Mul(x, x), factor));
}

// The target of a dot that takes its left neighbour's error `e` (one channel).
HWY_INLINE V CarriedTarget(D d, int32_t source, int32_t incoming, V e, V seven_dither) {
  const V sum = hn::Add(hn::Mul(e, seven_dither), hn::Set(d, incoming + (1 << (kDiffusionShift - 1))));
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

// Scores the candidates (J = oj - 32, K = ko - 32 .. + lanes - 1) and keeps
// the best in `state`. A group stops as soon as every lane's running total
// plus the least errors its plain dots still can have exceeds the best
// total: such a lane can neither win nor tie.
template <bool kUnit>
HWY_INLINE void ScoreGroup(D d, const BestTables& t, const BestSearchBlock& b, int oj, int ko,
                           SearchState& state) {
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
  // The least error of a dot: each channel on its own, or two channels
  // coupled by their difference and the third on its own.
  auto least_error_of = [&](V tr, V tg, V tb, V lr, V lg, V lb) {
    const V rg = PairBound<kUnit>(d, hn::Sub(tr, tg), rg_low, rg_high, rg_factor);
    const V rb = PairBound<kUnit>(d, hn::Sub(tr, tb), rb_low, rb_high, rb_factor);
    const V gb = PairBound<kUnit>(d, hn::Sub(tg, tb), gb_low, gb_high, gb_factor);
    const V alone = hn::Add(hn::Add(lr, lg), lb);
    return hn::Max(hn::Max(alone, hn::Add(rg, lb)), hn::Max(hn::Add(rb, lg), hn::Add(gb, lr)));
  };
  V least[4] = {zero, zero, zero, zero};
  V rest = zero;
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
  const V seven_dither = hn::Set(d, 7 * b.dither);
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
      const V lr = hn::Set(d, t.min_level[target[0]][oj]);
      const V lg = hn::Load(d, t.min_level[target[1]] + ko);
      const V lb = hn::LoadU(d, t.min_level_blue[target[2]] + ob);
      range = DotRange{hn::Min(hn::Min(lr, lg), lb), hn::Max(hn::Max(lr, lg), lb)};
    } else {
      tr = CarriedTarget(d, b.source[p][0], b.incoming[p][0], er, seven_dither);
      tg = CarriedTarget(d, b.source[p][1], b.incoming[p][1], eg, seven_dither);
      tb = CarriedTarget(d, b.source[p][2], b.incoming[p][2], eb, seven_dither);
      const V ir = hn::Add(hn::Mul(tr, hn::Set(d, 64)), hn::Set(d, oj));
      const V ig = hn::Add(hn::Mul(tg, hn::Set(d, 64)), hn::Add(hn::Set(d, ko), iota));
      const V ib = hn::Add(hn::Mul(tb, hn::Set(d, kBlueOffsets)), hn::Add(hn::Set(d, ob), iota));
      const V own = least_error_of(tr, tg, tb, hn::Mul(wr, hn::GatherIndex(d, &t.min_term[0][0], ir)),
                                   hn::Mul(wg, hn::GatherIndex(d, &t.min_term[0][0], ig)),
                                   hn::Mul(wb, hn::GatherIndex(d, &t.min_term_blue[0][0], ib)));
      live = hn::Not(hn::Gt(hn::Add(total, own), bound));
      if (hn::AllFalse(d, live)) return;
      const V lr = hn::GatherIndex(d, &t.min_level[0][0], ir);
      const V lg = hn::GatherIndex(d, &t.min_level[0][0], ig);
      const V lb = hn::GatherIndex(d, &t.min_level_blue[0][0], ib);
      range = DotRange{hn::Min(hn::Min(lr, lg), lb), hn::Max(hn::Max(lr, lg), lb)};
    }
    // Lanes that can no longer win do not widen the scan: a lane scanned
    // over fewer levels only ends with a larger total.
    const int lowest = hn::GetLane(hn::MinOfLanes(d, hn::IfThenElse(live, range.lowest, hn::Set(d, kLevelCount))));
    const int highest = hn::GetLane(hn::MaxOfLanes(d, hn::IfThenElse(live, range.highest, zero)));
    const bool keep_error = b.carried != 0 && p < 3;
    V least_error = hn::Set(d, 2147483647);
    V best_r = zero;
    V best_g = zero;
    V best_b = zero;
    if (p < plain) {
      const int step = t.step;
      const int32_t* target = b.target[p];
      const int32_t* red_term = t.red_term[target[0]] + oj;
      const int32_t* green_term = t.green_term[target[1]] + ko;
      const int32_t* blue_term = t.blue_term[target[2]] + ob + 155;
      V best_v = zero;
      for (int v = lowest; v <= highest; ++v) {
        const int y = v * step;
        const V e = hn::Add(hn::Set(d, red_term[y]),
                            hn::Add(hn::LoadU(d, green_term + y), hn::LoadU(d, blue_term - 5 * y)));
        const auto better = hn::Lt(e, least_error);
        least_error = hn::IfThenElse(better, e, least_error);
        if (keep_error) best_v = hn::IfThenElse(better, hn::Set(d, v), best_v);
      }
      if (keep_error) {
        best_r = hn::Sub(tr, hn::GatherIndex(d, t.red[oj], best_v));
        best_g = hn::Sub(tg, hn::GatherIndex(d, &t.green[0][0], hn::Add(hn::Mul(best_v, hn::Set(d, 64)), hn::Add(hn::Set(d, ko), iota))));
        best_b = hn::Sub(tb, hn::GatherIndex(d, &t.blue[0][0], hn::Add(hn::Mul(best_v, hn::Set(d, kBlueOffsets)), hn::Add(hn::Set(d, ob), iota))));
      }
    }
    for (int v = lowest; p >= plain && v <= highest; ++v) {
      const V dr = hn::Sub(tr, hn::Set(d, t.red[oj][v]));
      const V dg = hn::Sub(tg, hn::Load(d, t.green[v] + ko));
      const V db = hn::Sub(tb, hn::LoadU(d, t.blue[v] + ob));
      const V e = hn::Add(Weighted<kUnit>(wr, dr), hn::Add(Weighted<kUnit>(wg, dg), Weighted<kUnit>(wb, db)));
      const auto better = hn::Lt(e, least_error);
      least_error = hn::IfThenElse(better, e, least_error);
      if (keep_error) {
        best_r = hn::IfThenElse(better, dr, best_r);
        best_g = hn::IfThenElse(better, dg, best_g);
        best_b = hn::IfThenElse(better, db, best_b);
      }
    }
    total = hn::Add(total, least_error);
    if (p < plain) rest = hn::Sub(rest, least[p]);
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

// The i-th value of the walk seed, seed - 1, seed + 1, seed - 2, ...
HWY_INLINE int Outward(int seed, int i) { return (i & 1) != 0 ? seed - (i + 1) / 2 : seed + i / 2; }

template <bool kUnit>
BestResult SearchWeighted(const BestTables& t, const BestSearchBlock& b) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int groups = 64 / lanes;
  const int seed_j = b.seed_j + 32;
  const int seed_group = (b.seed_k + 32) / lanes;
  const int plain = b.carried != 0 ? 1 : 4;
  SearchState state;
  // Neighbouring blocks often keep the same pair.
  if (b.seed_left != 0) ScoreGroup<kUnit>(d, t, b, b.left_j + 32, (b.left_k + 32) / lanes * lanes, state);
  // Pairs near the block's own chroma come first; the order changes nothing
  // in the result, since ties go to the JKList position.
  for (int i = 0; i < 128; ++i) {
    const int oj = Outward(seed_j, i);
    if (oj < 0 || oj > 63) continue;
    // Red is the same for every K: it alone may rule out the whole row.
    int32_t red_alone = 0;
    for (int p = 0; p < plain; ++p) red_alone += b.weight[0] * t.min_term[b.target[p][0]][oj];
    if (red_alone > state.best) continue;
    for (int n = 0; n < 2 * groups; ++n) {
      const int group = Outward(seed_group, n);
      if (group < 0 || group >= groups) continue;
      ScoreGroup<kUnit>(d, t, b, oj, group * lanes, state);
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
namespace orvan {
namespace {

struct BestKernel {
  int64_t target;
  BestResult (*search)(const BestTables&, const BestSearchBlock&);
};

constexpr BestKernel kBestKernels[] = {
#if HWY_TARGETS & HWY_AVX3
    {HWY_AVX3, &N_AVX3::SearchImpl},
#endif
#if HWY_TARGETS & HWY_AVX2
    {HWY_AVX2, &N_AVX2::SearchImpl},
#endif
#if HWY_TARGETS & HWY_SSE4
    {HWY_SSE4, &N_SSE4::SearchImpl},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {HWY_SSSE3, &N_SSSE3::SearchImpl},
#endif
#if HWY_TARGETS & HWY_WASM
    {HWY_WASM, &N_WASM::SearchImpl},
#endif
#if HWY_TARGETS & HWY_EMU128
    {HWY_EMU128, &N_EMU128::SearchImpl},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {HWY_SCALAR, &N_SCALAR::SearchImpl},
#endif
};

}  // namespace

BestResult SearchBlockBest(const BestTables& tables, const BestSearchBlock& block, int64_t target) {
  for (const BestKernel& kernel : kBestKernels) {
    if (kernel.target == target) return kernel.search(tables, block);
  }
  return kBestKernels[0].search(tables, block);
}

}  // namespace orvan
#endif  // HWY_ONCE
