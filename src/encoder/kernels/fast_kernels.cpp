// Candidates are scored a vector at a time: the lanes hold neighbouring K
// values of one J (grid order), so one group tends to be rejected as a whole.
#include "encoder/kernels/fast_kernels.h"

#include <cstddef>

#include "encoder/standard/bound_search.h"
#include "encoder/standard/range_tables.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoder/kernels/fast_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/targets.h>

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<int32_t>;
using V = hn::Vec<D>;

// True when no lane of `m` is set. Highway's test for WebAssembly takes both
// halves out to scalars and joins them; the one instruction that tests the
// whole vector does the same in a third of the work, in the loops that count
// levels.
template <class DM, class M>
HWY_INLINE bool NoneSet(DM d, M m) {
#if HWY_TARGET == HWY_WASM
  if constexpr (hn::MaxLanes(d) * sizeof(hn::TFromD<DM>) == 16) return !wasm_v128_any_true(m.raw);
#endif
  return hn::AllFalse(d, m);
}

// The number of thresholds at or below t in every lane, counted outward from
// `start`. Thresholds never fall as the level grows, so the count upward can
// stop at the first level where no lane reaches its threshold, and the count
// downward at the first where every lane does. Start is the level of the
// group's darkest pair (so the others mostly lie a little below it): two
// levels up and four down are counted without branches, and the loops only
// go on for the rare groups that spread further.
template <int kCount>
HWY_INLINE V CountAtOrBelow(D d, const ThresholdSet& threshold, size_t pos, V t, int start) {
  const int32_t* thr = threshold.Lanes(pos);
  const V t_plus_1 = hn::Add(t, hn::Set(d, 1));
  V count = hn::Set(d, start);
  const auto up0 =
      hn::Lt(hn::Load(d, thr + static_cast<ptrdiff_t>(start) * kThresholdBlock), t_plus_1);
  const auto up1 =
      hn::Lt(hn::Load(d, thr + static_cast<ptrdiff_t>(start + 1) * kThresholdBlock), t_plus_1);
  count = hn::Sub(hn::Sub(count, hn::VecFromMask(d, up0)), hn::VecFromMask(d, up1));
  if (!NoneSet(d, up1)) {
    for (int v = start + 2; v < kCount; ++v) {
      const auto reached =
          hn::Lt(hn::Load(d, thr + static_cast<ptrdiff_t>(v) * kThresholdBlock), t_plus_1);
      if (NoneSet(d, reached)) break;
      count = hn::Sub(count, hn::VecFromMask(d, reached));
    }
  }
  // Levels below 0 hold 0, which every t reaches.
  const auto down1 =
      hn::Gt(hn::Load(d, thr + static_cast<ptrdiff_t>(start - 1) * kThresholdBlock), t);
  const auto down2 =
      hn::Gt(hn::Load(d, thr + static_cast<ptrdiff_t>(start - 2) * kThresholdBlock), t);
  const auto down3 =
      hn::Gt(hn::Load(d, thr + static_cast<ptrdiff_t>(start - 3) * kThresholdBlock), t);
  const auto down4 =
      hn::Gt(hn::Load(d, thr + static_cast<ptrdiff_t>(start - 4) * kThresholdBlock), t);
  count = hn::Add(count, hn::Add(hn::Add(hn::VecFromMask(d, down1), hn::VecFromMask(d, down2)),
                                 hn::Add(hn::VecFromMask(d, down3), hn::VecFromMask(d, down4))));
  if (!NoneSet(d, down4)) {
    for (int v = start - 5; v >= 0; --v) {
      const auto missed = hn::Gt(hn::Load(d, thr + static_cast<ptrdiff_t>(v) * kThresholdBlock), t);
      if (NoneSet(d, missed)) break;
      count = hn::Add(count, hn::VecFromMask(d, missed));
    }
  }
  return count;
}

// Visited level index of every lane: the number of thresholds at or below t.
// The few rows whose level falls back at m count both halves.
template <int kCount>
HWY_INLINE V VisitedLevels(D d, const FastTables& tables, size_t pos, V t) {
  const int start = tables.start_level[pos / kTilePositions][hn::GetLane(t) >> kLumaBucketShift];
  const V split = hn::Load(d, tables.split + pos);
  if (NoneSet(d, hn::Ne(split, hn::Zero(d)))) {
    return CountAtOrBelow<kCount>(d, tables.threshold, pos, t, start);
  }
  const V joined = CountAtOrBelow<kCount>(d, tables.threshold, pos, t, start);
  const V up = CountAtOrBelow<kCount>(d, tables.threshold_up, pos, t, start);
  const V down = CountAtOrBelow<kCount>(d, tables.threshold_down, pos, t, start);
  const V halves = hn::IfThenElse(hn::Gt(t, hn::Load(d, tables.middle + pos)), down, up);
  return hn::IfThenElse(hn::Ne(split, hn::Zero(d)), halves, joined);
}

// Scores the candidates at grid positions pos .. pos + lanes - 1 and keeps the
// best of them in `state`. A group stops once every lane's running total
// exceeds the best total: errors are never negative, so such a lane can
// neither win nor tie.
template <int kCount, int kStep>
HWY_INLINE void ScoreGroup(D d, const FastTables& tables, const FastBlock& block, size_t pos,
                           FastResult& state) {
  const V jv = hn::Load(d, tables.j + pos);
  const V kv = hn::Load(d, tables.k + pos);
  const V zero = hn::Zero(d);
  const V bound = hn::Set(d, state.total);
  const V blue_offset = hn::Load(d, tables.blue_offset + pos);
  const V top5 = hn::Set(d, 31);
  const V top8 = hn::Set(d, 255);
  V total = zero;
  V carry_r = zero;
  V carry_g = zero;
  V carry_b = zero;
  for (int s = 0; s < 4; ++s) {
    const FastSlot& slot = block.slot[s];
    V tr = hn::Set(d, slot.r);
    V tg = hn::Set(d, slot.g);
    V tb = hn::Set(d, slot.b);
    V t = hn::Set(d, slot.t);
    if (slot.mode == kSlotCarry) {
      tr = hn::Min(hn::Max(hn::Add(tr, carry_r), zero), top8);
      tg = hn::Min(hn::Max(hn::Add(tg, carry_g), zero), top8);
      tb = hn::Min(hn::Max(hn::Add(tb, carry_b), zero), top8);
      t = hn::Add(hn::Add(hn::Mul(tr, hn::Set(d, 30)), hn::Mul(tg, hn::Set(d, 59))),
                  hn::Mul(tb, hn::Set(d, 11)));
    }
    V y = VisitedLevels<kCount>(d, tables, pos, t);
    if (kStep == 2) y = hn::ShiftLeft<1>(y);
    const V r5 = hn::Min(hn::Max(hn::Add(y, jv), zero), top5);
    const V g5 = hn::Min(hn::Max(hn::Add(y, kv), zero), top5);
    const V five_y = hn::Add(y, hn::ShiftLeft<2>(y));
    const V b5 = hn::Min(hn::Max(hn::ShiftRight<2>(hn::Add(five_y, blue_offset)), zero), top5);
    const V dr = hn::Sub(tr, hn::ShiftLeft<3>(r5));
    const V dg = hn::Sub(tg, hn::ShiftLeft<3>(g5));
    const V db = hn::Sub(tb, hn::ShiftLeft<3>(b5));
    if (slot.mode != kSlotUncounted) {
      const V r2 = hn::Mul(dr, dr);
      const V err =
          hn::Add(hn::Add(hn::Add(r2, hn::ShiftLeft<1>(r2)), hn::ShiftLeft<2>(hn::Mul(dg, dg))),
                  hn::ShiftLeft<1>(hn::Mul(db, db)));
      total = hn::Add(total, hn::Mul(err, hn::Set(d, slot.weight)));
      if (hn::AllTrue(d, hn::Gt(total, bound))) return;
    }
    carry_r = dr;
    carry_g = dg;
    carry_b = db;
  }
  HWY_ALIGN int32_t totals[hn::MaxLanes(d)];
  hn::Store(total, d, totals);
  const size_t lanes = hn::Lanes(d);
  for (size_t i = 0; i < lanes; ++i) {
    const int32_t c = tables.candidate_index[pos + i];
    if (totals[i] < state.total || (totals[i] == state.total && c < state.c)) {
      state.total = totals[i];
      state.c = c;
    }
  }
}

template <int kCount, int kStep>
void ScoreTileOf(const FastTables& tables, const FastBlock& block, int tile, FastResult& kept) {
  const D d;
  const size_t lanes = hn::Lanes(d);
  const size_t first = static_cast<size_t>(tile) * kTilePositions;
  for (size_t sub = 0; sub < kTilePositions; sub += lanes)
    ScoreGroup<kCount, kStep>(d, tables, block, first + sub, kept);
}

void ScoreTileImpl(const FastTables& tables, const FastBlock& block, int tile, FastResult& kept) {
  if (tables.screen == ScreenMode::kScreen10) {
    ScoreTileOf<15, 2>(tables, block, tile, kept);
  } else {
    ScoreTileOf<31, 1>(tables, block, tile, kept);
  }
}

template <int kCount, int kStep>
void LevelsOf(const FastTables& tables, int32_t t, int32_t* levels) {
  const D d;
  const V tv = hn::Set(d, t);
  for (size_t pos = 0; pos < kCandidateCount; pos += hn::Lanes(d)) {
    V y = VisitedLevels<kCount>(d, tables, pos, tv);
    if (kStep == 2) y = hn::ShiftLeft<1>(y);
    hn::StoreU(y, d, levels + pos);
  }
}

void LevelsForLumaImpl(const FastTables& tables, int32_t t, int32_t* levels) {
  if (tables.screen == ScreenMode::kScreen10) {
    LevelsOf<15, 2>(tables, t, levels);
  } else {
    LevelsOf<31, 1>(tables, t, levels);
  }
}

// The group bounds of sibling groups, four to a quad and one per lane, in
// floating point. Every distance is an exact integer (all values lie far
// inside 2^24); only the squares, the products and the sums round, each by at
// most 2^-24 of a value that is never negative, so that the total falls short
// of its exact value by less than 2^-20 of it. Taking 2^-18 off covers that,
// and the ceiling of what is left is an integer no pair of the group scores
// below. Where vectors hold eight floats, one pass takes two quads.
using DF4 = hn::CappedTag<float, 4>;

// The lanes of one pass: `lanes` groups from lane `lane0` of quad `quads[0]`,
// or, eight at a time, the four of quads[0] and the four of quads[1].
struct QuadLanes {
  const int* quads;
  size_t lane0;
};

template <class DF>
HWY_INLINE hn::Vec<DF> LoadLanes(DF df, const int16_t* lo, const int16_t* hi, size_t lane0) {
  const hn::Rebind<int32_t, DF> di;
  const hn::Rebind<int16_t, DF> ds;
#if HWY_TARGET != HWY_SCALAR
  if constexpr (hn::MaxLanes(df) >= 8) {
    const hn::Half<decltype(ds)> dh;
    return hn::ConvertTo(df,
                         hn::PromoteTo(di, hn::Combine(ds, hn::LoadU(dh, hi), hn::LoadU(dh, lo))));
  }
#endif
  (void)hi;
#if HWY_TARGET == HWY_WASM
  // The compiler folds a widening followed by a conversion into one
  // conversion from 16-bit lanes, which WebAssembly lacks, and makes it lane
  // by lane. Each value put in the top half of its 32-bit lane and shifted
  // down with its sign is the same widening in two vector instructions.
  if constexpr (hn::MaxLanes(df) == 4) {
    const v128_t four = wasm_v128_load64_zero(lo + lane0);
    const v128_t high = wasm_i16x8_shuffle(four, four, 0, 0, 1, 1, 2, 2, 3, 3);
    return hn::ConvertTo(df, hn::Vec<decltype(di)>{wasm_i32x4_shr(high, 16)});
  }
#endif
  return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(ds, lo + lane0)));
}

// Row `row` of the boxes of `bucket`.
template <class DF>
HWY_INLINE hn::Vec<DF> Row(DF df, const RangeTables& ranges, QuadLanes lanes, int bucket, int row) {
  const int second = hn::MaxLanes(df) >= 8 ? lanes.quads[1] : lanes.quads[0];
  return LoadLanes(df, ranges.quad[lanes.quads[0]][bucket].row[row],
                   ranges.quad[second][bucket].row[row], lanes.lane0);
}

template <class DF>
HWY_INLINE hn::Vec<DF> Dist(DF df, hn::Vec<DF> x, hn::Vec<DF> lo, hn::Vec<DF> hi) {
  return hn::Max(hn::Max(hn::Sub(lo, x), hn::Sub(x, hi)), hn::Zero(df));
}

template <class DF>
HWY_INLINE hn::Vec<DF> Form(DF df, hn::Vec<DF> r, hn::Vec<DF> g, hn::Vec<DF> b, float cr, float cg,
                            float cb) {
  return hn::MulAdd(r, hn::Set(df, cr),
                    hn::MulAdd(g, hn::Set(df, cg), hn::Mul(b, hn::Set(df, cb))));
}

template <class DF>
HWY_INLINE hn::Vec<DF> Squares(DF df, hn::Vec<DF> da, hn::Vec<DF> du, hn::Vec<DF> dv) {
  return hn::MulAdd(hn::Mul(da, da), hn::Set(df, 14.0f),
                    hn::MulAdd(hn::Mul(du, du), hn::Set(df, 972.0f), hn::Mul(dv, dv)));
}

// 567 times the error bound of a plain slot, from the box of its own bucket.
template <class DF>
HWY_INLINE hn::Vec<DF> PlainSquares(DF df, const RangeTables& ranges, QuadLanes lanes,
                                    const BoundSlot& slot) {
  auto row = [&](int r) { return Row(df, ranges, lanes, slot.bucket, r); };
  const auto da = Dist(df, hn::Set(df, static_cast<float>(slot.a)), row(0), row(1));
  const auto du = Dist(df, hn::Set(df, static_cast<float>(slot.u)), row(2), row(3));
  const auto dv = Dist(df, hn::Set(df, static_cast<float>(slot.v)), row(4), row(5));
  return Squares(df, da, du, dv);
}

// The run of buckets from the lowest that any lane of a quad can reach to
// the highest, as the two spans that cover it.
struct SpanPair {
  const QuadSpan* first;
  const QuadSpan* last;
};

HWY_INLINE SpanPair SpansOf(const RangeTables& ranges, int quad, float luma_lo, float luma_hi) {
  const int b_lo = static_cast<int>(luma_lo) >> kRangeBucketShift;
  const int b_hi = static_cast<int>(luma_hi) >> kRangeBucketShift;
  const int k = SpanLevel(b_lo, b_hi);
  return {&ranges.quad_span[quad][k][b_lo], &ranges.quad_span[quad][k][b_hi - (1 << k) + 1]};
}

// The spans of each quad of the pass, from its lanes' lowest and highest
// target luma.
template <class DF>
HWY_INLINE void QuadSpans(DF df, const RangeTables& ranges, QuadLanes lanes, hn::Vec<DF> luma_lo,
                          hn::Vec<DF> luma_hi, SpanPair spans[2]) {
#if HWY_TARGET != HWY_SCALAR
  if constexpr (hn::MaxLanes(df) >= 8) {
    const DF4 d4;
    spans[0] =
        SpansOf(ranges, lanes.quads[0], hn::GetLane(hn::MinOfLanes(d4, hn::LowerHalf(d4, luma_lo))),
                hn::GetLane(hn::MaxOfLanes(d4, hn::LowerHalf(d4, luma_hi))));
    spans[1] =
        SpansOf(ranges, lanes.quads[1], hn::GetLane(hn::MinOfLanes(d4, hn::UpperHalf(d4, luma_lo))),
                hn::GetLane(hn::MaxOfLanes(d4, hn::UpperHalf(d4, luma_hi))));
    return;
  }
#endif
  spans[0] = SpansOf(ranges, lanes.quads[0], hn::GetLane(hn::MinOfLanes(df, luma_lo)),
                     hn::GetLane(hn::MaxOfLanes(df, luma_hi)));
  spans[1] = spans[0];
}

// The same for a carried slot c after its uncounted partner u, from the box
// of the partner's bucket. The partner ends on P_u in that box, c's target is
// T = clamp(T_c + T_u - P_u) and c ends on P_c in the box of T's bucket. With
// the clamp's overflow O = T - (T_c + T_u - P_u), which never falls as P_u
// grows, the error is
//   T - P_c = (T_c + T_u) - (P_u + P_c - O),
// and the ranges of the forms of P_u, P_c and O add up by interval
// arithmetic. P_c's ranges are taken over every bucket that T can reach in
// any of the four lanes of its quad.
template <class DF>
HWY_INLINE hn::Vec<DF> CarriedSquares(DF df, const RangeTables& ranges, QuadLanes lanes,
                                      const BoundSlot& slot) {
  using VF = hn::Vec<DF>;
  const VF zero = hn::Zero(df);
  const VF top = hn::Set(df, 255.0f);
  auto row = [&](int r) { return Row(df, ranges, lanes, slot.bucket, r); };
  VF t_lo[3];
  VF t_hi[3];
  VF o_lo[3];
  VF o_hi[3];
  for (int ch = 0; ch < 3; ++ch) {
    const VF sum = hn::Set(df, static_cast<float>(slot.sum[ch]));
    const VF x_lo = hn::Sub(sum, row(7 + 2 * ch));
    const VF x_hi = hn::Sub(sum, row(6 + 2 * ch));
    t_lo[ch] = hn::Min(hn::Max(x_lo, zero), top);
    t_hi[ch] = hn::Min(hn::Max(x_hi, zero), top);
    o_lo[ch] = hn::Sub(t_hi[ch], x_hi);
    o_hi[ch] = hn::Sub(t_lo[ch], x_lo);
  }
  const VF luma_lo = Form(df, t_lo[0], t_lo[1], t_lo[2], 30.0f, 59.0f, 11.0f);
  const VF luma_hi = Form(df, t_hi[0], t_hi[1], t_hi[2], 30.0f, 59.0f, 11.0f);
  SpanPair spans[2];
  QuadSpans(df, ranges, lanes, luma_lo, luma_hi, spans);
  auto span_row = [&](int r, bool last) {
    const SpanPair& a = spans[0];
    const SpanPair& b = spans[1];
    return LoadLanes(df, (last ? a.last : a.first)->row[r], (last ? b.last : b.first)->row[r],
                     lanes.lane0);
  };
  auto pc_lo = [&](int r) { return hn::Min(span_row(r, false), span_row(r, true)); };
  auto pc_hi = [&](int r) { return hn::Max(span_row(r, false), span_row(r, true)); };
  const VF ao_lo = Form(df, o_lo[0], o_lo[1], o_lo[2], 6.0f, 8.0f, 5.0f);
  const VF ao_hi = Form(df, o_hi[0], o_hi[1], o_hi[2], 6.0f, 8.0f, 5.0f);
  const VF uo_lo = hn::Sub(o_lo[0], o_hi[1]);
  const VF uo_hi = hn::Sub(o_hi[0], o_lo[1]);
  const VF vo_lo = Form(df, o_lo[0], o_lo[1], o_hi[2], 15.0f, 20.0f, -28.0f);
  const VF vo_hi = Form(df, o_hi[0], o_hi[1], o_lo[2], 15.0f, 20.0f, -28.0f);
  auto range = [&](int r, VF o_far) {
    const VF pc = (r & 1) == 0 ? pc_lo(r) : pc_hi(r);
    return hn::Sub(hn::Add(row(r), pc), o_far);
  };
  const VF da = Dist(df, hn::Set(df, static_cast<float>(slot.a)), range(0, ao_hi), range(1, ao_lo));
  const VF du = Dist(df, hn::Set(df, static_cast<float>(slot.u)), range(2, uo_hi), range(3, uo_lo));
  const VF dv = Dist(df, hn::Set(df, static_cast<float>(slot.v)), range(4, vo_hi), range(5, vo_lo));
  return Squares(df, da, du, dv);
}

template <class DF>
HWY_INLINE void BoundLanes(DF df, const RangeTables& ranges, const BoundBlock& bounds,
                           QuadLanes lanes, int32_t limit, int32_t* out) {
  const hn::Rebind<int32_t, DF> di;
  const auto past = hn::Set(df, static_cast<float>(limit));
  auto total = hn::Zero(df);
  for (int s = 0; s < bounds.count; ++s) {
    const BoundSlot& slot = bounds.slot[s];
    const auto squares = slot.carried != 0 ? CarriedSquares(df, ranges, lanes, slot)
                                           : PlainSquares(df, ranges, lanes, slot);
    total = hn::MulAdd(squares, hn::Set(df, slot.scale), total);
    // What is summed so far is a bound too; once every lane is past the
    // kept total nothing more is needed.
    if (hn::AllTrue(df, hn::Gt(total, past))) break;
  }
  // Bounds past any total (at most 671,838,300) are cut at 2^30.
  const auto low =
      hn::Min(hn::Mul(total, hn::Set(df, 1.0f - 1.0f / 262144.0f)), hn::Set(df, 1073741824.0f));
  hn::StoreU(hn::ConvertTo(di, hn::Ceil(low)), di, out);
}

int QuadsPerPassImpl() { return hn::MaxLanes(hn::CappedTag<float, 8>()) >= 8 ? 2 : 1; }

void QuadBoundsImpl(const RangeTables& ranges, const BoundBlock& bounds, const int* quads,
                    int count, int32_t limit, int32_t* out) {
  const hn::CappedTag<float, 8> d8;
  int q = 0;
  if constexpr (hn::MaxLanes(d8) >= 8) {
    for (; q + 2 <= count; q += 2)
      BoundLanes(d8, ranges, bounds, {quads + q, 0}, limit, out + ptrdiff_t{4} * q);
  }
  const DF4 df;
  for (; q < count; ++q) {
    for (size_t lane0 = 0; lane0 < 4; lane0 += hn::Lanes(df)) {
      BoundLanes(df, ranges, bounds, {quads + q, lane0}, limit, out + ptrdiff_t{4} * q + lane0);
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace orvan
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#if HWY_ARCH_X86
#include <cpuid.h>
#endif

#include "encoder/kernels/kernel_sets.h"

namespace orvan {
namespace {

// The instruction sets compiled above, best first, with what each needs of
// the processor (and of the system, which must save the wider registers; the
// compiler's feature test checks both).
struct KernelSet {
  int64_t instruction_set;
  TileScorer score;
  QuadBounder bounds;
  void (*levels)(const FastTables&, int32_t, int32_t*);
  int (*quads_per_pass)();
};

#define ORVAN_FAST_KERNELS(SET, NS) \
  {SET, &NS::ScoreTileImpl, &NS::QuadBoundsImpl, &NS::LevelsForLumaImpl, &NS::QuadsPerPassImpl},
constexpr KernelSet kKernelSets[] = {ORVAN_FOR_EACH_KERNEL_SET(ORVAN_FAST_KERNELS)};
#undef ORVAN_FAST_KERNELS

#if HWY_ARCH_X86
// F16C and LZCNT straight from the processor: clang 14's feature test knows
// neither name and refuses to compile them.
bool HasF16cAndLzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_F16C) == 0) return false;
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0) return false;
  return (c & bit_LZCNT) != 0;
}
#endif

bool ProcessorRuns(int64_t instruction_set) {
#if HWY_ARCH_X86
  const bool ssse3 = __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
  const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && HasF16cAndLzcnt();
  const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512bw");
  if (instruction_set == HWY_AVX3) return avx3;
  if (instruction_set == HWY_AVX2) return avx2;
  if (instruction_set == HWY_SSE4) return sse4;
  if (instruction_set == HWY_SSSE3) return ssse3;
#endif
  // The portable kernels and, on other processors, the compiler's own
  // baseline.
  return instruction_set == HWY_EMU128 || instruction_set == HWY_SCALAR ||
         instruction_set == HWY_STATIC_TARGET;
}

const KernelSet& KernelsFor(int64_t instruction_set) {
  return KernelRowFor(kKernelSets, instruction_set);
}

}  // namespace

std::vector<int64_t> FastInstructionSets() {
  std::vector<int64_t> targets;
  for (const KernelSet& set : kKernelSets) {
    if (ProcessorRuns(set.instruction_set)) targets.push_back(set.instruction_set);
  }
  return targets;
}

int64_t BestInstructionSet() {
  static const int64_t best = FastInstructionSets().front();
  return best;
}

const char* InstructionSetName(int64_t instruction_set) { return hwy::TargetName(instruction_set); }

int64_t InstructionSetFor(int64_t instruction_set) {
  return KernelsFor(instruction_set).instruction_set;
}

TileScorer TileScorerFor(int64_t instruction_set) { return KernelsFor(instruction_set).score; }

QuadBounder QuadBounderFor(int64_t instruction_set) { return KernelsFor(instruction_set).bounds; }

int QuadsPerPassFor(int64_t instruction_set) {
  return KernelsFor(instruction_set).quads_per_pass();
}

void LevelsForLuma(const FastTables& tables, int32_t t, int32_t levels[kCandidateCount]) {
  KernelsFor(tables.instruction_set).levels(tables, t, levels);
}

}  // namespace orvan
#endif  // HWY_ONCE
