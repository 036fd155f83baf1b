// Candidates are scored a vector at a time as in the best-quality search:
// the lanes hold consecutive K values of one J. A block's subsets are
// searched together, each against its own best so far, so that a group of
// candidates is scored once for all the subsets that may still take it.
#include "encoder/kernels/palette_dots_kernels.h"

#include <algorithm>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "encoder/kernels/palette_dots_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
// Of this file alone: the best-quality kernels have functions of the same
// names in the same target namespaces.
namespace {

// Eight candidates a vector, one row of a tile (see best_kernels.cpp).
using D = hn::CappedTag<int32_t, kTiles>;
using V = hn::Vec<D>;

// Two channels' errors a and b with a - b = x weigh at least
// wa wb / (wa + wb) x^2; the factor is kept in 1/64, rounded down.
int32_t PairFactor(int32_t wa, int32_t wb) { return 64 * wa * wb / (wa + wb); }

// How far the value a lies from lo .. hi: 0 inside.
HWY_INLINE V Apart(D d, V a, V lo, V hi) { return hn::Max(hn::Max(hn::Sub(lo, a), hn::Sub(a, hi)), hn::Zero(d)); }

template <bool kUnit>
HWY_INLINE V PairSquare(V x, V factor) {
  return kUnit ? hn::ShiftRight<1>(hn::Mul(x, x)) : hn::ShiftRight<6>(hn::Mul(hn::Mul(x, x), factor));
}

HWY_INLINE V ChromaSquare(D d, V x, float scale) {
  const hn::Rebind<float, D> df;
  const auto xf = hn::ConvertTo(df, x);
  return hn::ConvertTo(d, hn::Mul(hn::Mul(xf, xf), hn::Set(df, scale)));
}

// The shown colours of a candidate (or of a tile of them) over its visited
// levels, as ranges: each channel's least error alone, the differences of
// two channels, and the chroma along which they hardly move. Their bound of
// a dot's error is the one of the best-quality search for a dot of known
// target.
struct ShownRanges {
  V alone_r, alone_g, alone_b;  // each channel's least weighted error alone
  V low[3], high[3];            // r - g, r - b, g - b
  V chroma_low, chroma_high;
};

template <bool kUnit>
HWY_INLINE V LeastError(D d, const BestTables& t, const int32_t* w, const int32_t* target, const ShownRanges& s) {
  constexpr int kA[3] = {0, 0, 1};
  constexpr int kB[3] = {1, 2, 2};
  V pair[3];
  for (int i = 0; i < 3; ++i) {
    const V diff = hn::Set(d, target[kA[i]] - target[kB[i]]);
    pair[i] = PairSquare<kUnit>(Apart(d, diff, s.low[i], s.high[i]), hn::Set(d, PairFactor(w[kA[i]], w[kB[i]])));
  }
  const int32_t* cw = t.chroma_weight;
  const V chroma = hn::Set(d, cw[0] * target[0] + cw[1] * target[1] + cw[2] * target[2]);
  const V rgc = hn::Add(pair[0], ChromaSquare(d, Apart(d, chroma, s.chroma_low, s.chroma_high), t.chroma_scale));
  const V alone = hn::Add(hn::Add(s.alone_r, s.alone_g), s.alone_b);
  return hn::Max(hn::Max(hn::Max(alone, hn::Add(pair[0], s.alone_b)),
                         hn::Max(hn::Add(pair[1], s.alone_g), hn::Add(pair[2], s.alone_r))),
                 rgc);
}

// The lowest level of least error lies between the lowest levels at which
// each channel alone has its least error (see best_kernels.cpp): only those
// levels are scanned. Each level's error is shifted above its visited index,
// so that the least is the least error at its lowest level.
HWY_INLINE V ExactError(D d, const BestTables& t, const int32_t* target, int oj, int ko) {
  const int ob = 2 * oj + ko;
  const V mask = hn::Set(d, (1 << kLevelBits) - 1);
  const V lr = hn::Set(d, t.min_packed[target[0]][oj] & ((1 << kLevelBits) - 1));
  const V lg = hn::And(hn::Load(d, t.min_packed[target[1]] + ko), mask);
  const V lb = hn::And(hn::LoadU(d, t.min_packed_blue[target[2]] + ob), mask);
  const int lowest = hn::GetLane(hn::MinOfLanes(d, hn::Min(hn::Min(lr, lg), lb)));
  const int highest = hn::GetLane(hn::MaxOfLanes(d, hn::Max(hn::Max(lr, lg), lb)));
  const int32_t* red_term = t.red_term[target[0]] + oj;
  const int32_t* green_term = t.green_term[target[1]] + ko;
  const int32_t* blue_term = t.blue_term[target[2]] + ob + 155;
  V least = hn::Set(d, 2147483647);
  V level = hn::Set(d, lowest);
  const V one = hn::Set(d, 1);
  for (int v = lowest; v <= highest; ++v) {
    const int y = v * t.step;
    const V e = hn::Add(hn::Set(d, red_term[y]),
                        hn::Add(hn::LoadU(d, green_term + y), hn::LoadU(d, blue_term - static_cast<ptrdiff_t>(5 * y))));
    least = hn::Min(least, hn::Add(e, level));
    level = hn::Add(level, one);
  }
  return hn::ShiftRight<kLevelBits>(least);
}

struct SubsetState {
  int32_t best[kSubsets];
  int32_t best_c[kSubsets];
  int subsets[kSubsets];  // the subsets searched
  int count = 0;
};

// Scores candidates (J = oj - 32, K = ko - 32 ..) for every subset that may
// still take one of them.
template <bool kUnit>
HWY_INLINE void ScoreGroup(D d, const BestTables& t, const SubsetSearchBlock& b, int oj, int ko, SubsetState& state) {
  const int ob = 2 * oj + ko;
  ShownRanges ranges;
  for (int i = 0; i < 3; ++i) {
    ranges.low[i] = hn::Load(d, t.pair_low[i][oj] + ko);
    ranges.high[i] = hn::Load(d, t.pair_high[i][oj] + ko);
  }
  ranges.chroma_low = hn::Load(d, t.chroma_low[oj] + ko);
  ranges.chroma_high = hn::Load(d, t.chroma_high[oj] + ko);
  V bound[4];
  for (int p = 0; p < 4; ++p) {
    const int32_t* target = b.target[p];
    const V green = hn::Load(d, t.min_term[target[1]] + ko);
    const V blue = hn::LoadU(d, t.min_term_blue[target[2]] + ob);
    ranges.alone_r = hn::Set(d, b.weight[0] * t.min_term[target[0]][oj]);
    ranges.alone_g = kUnit ? green : hn::Mul(hn::Set(d, b.weight[1]), green);
    ranges.alone_b = kUnit ? blue : hn::Mul(hn::Set(d, b.weight[2]), blue);
    bound[p] = LeastError<kUnit>(d, t, b.weight, target, ranges);
  }
  int open = 0;   // the subsets a lane may still enter
  int needed = 0;  // the dots they cover
  for (int i = 0; i < state.count; ++i) {
    const int s = state.subsets[i];
    V sum = hn::Zero(d);
    for (int p = 0; p < 4; ++p) {
      if ((s & (1 << p)) != 0) sum = hn::Add(sum, bound[p]);
    }
    if (!hn::AllTrue(d, hn::Gt(sum, hn::Set(d, state.best[s])))) {
      open |= 1 << i;
      needed |= s;
    }
  }
  if (open == 0) return;
  V error[4];
  for (int p = 0; p < 4; ++p) {
    if ((needed & (1 << p)) != 0) error[p] = ExactError(d, t, b.target[p], oj, ko);
  }
  const size_t lanes = hn::Lanes(d);
  for (int i = 0; i < state.count; ++i) {
    if ((open & (1 << i)) == 0) continue;
    const int s = state.subsets[i];
    V sum = hn::Zero(d);
    for (int p = 0; p < 4; ++p) {
      if ((s & (1 << p)) != 0) sum = hn::Add(sum, error[p]);
    }
    if (hn::AllTrue(d, hn::Gt(sum, hn::Set(d, state.best[s])))) continue;
    HWY_ALIGN int32_t totals[hn::MaxLanes(d)];
    hn::Store(sum, d, totals);
    for (size_t lane = 0; lane < lanes; ++lane) {
      const int32_t c = t.candidate[oj][static_cast<size_t>(ko) + lane];
      if (totals[lane] < state.best[s] || (totals[lane] == state.best[s] && c < state.best_c[s])) {
        state.best[s] = totals[lane];
        state.best_c[s] = c;
      }
    }
  }
}

// Each dot's least error over tiles (jt, kt0 ..), the same bound taken over
// the tile's ranges, [p][8 jt + kt].
template <bool kUnit>
void BoundTiles(const BestTables& t, const SubsetSearchBlock& b, int32_t (*dot_bound)[kTiles * kTiles]) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  for (int jt = 0; jt < kTiles; ++jt) {
    for (int kt0 = 0; kt0 < kTiles; kt0 += lanes) {
      ShownRanges ranges;
      for (int i = 0; i < 3; ++i) {
        ranges.low[i] = hn::LoadU(d, t.tile_pair_low[i][jt] + kt0);
        ranges.high[i] = hn::LoadU(d, t.tile_pair_high[i][jt] + kt0);
      }
      ranges.chroma_low = hn::LoadU(d, t.tile_chroma_low[jt] + kt0);
      ranges.chroma_high = hn::LoadU(d, t.tile_chroma_high[jt] + kt0);
      for (int p = 0; p < 4; ++p) {
        const int32_t* target = b.target[p];
        ranges.alone_r = hn::Set(d, b.weight[0] * t.tile_red[0][target[0]][jt]);
        ranges.alone_g = hn::Mul(hn::Set(d, b.weight[1]), hn::LoadU(d, t.tile_red[0][target[1]] + kt0));
        ranges.alone_b = hn::Mul(hn::Set(d, b.weight[2]), hn::LoadU(d, t.tile_blue[0][target[2]] + 2 * jt + kt0));
        hn::StoreU(LeastError<kUnit>(d, t, b.weight, target, ranges), d, dot_bound[p] + kTiles * jt + kt0);
      }
    }
  }
}

template <bool kUnit>
void SearchWeighted(const BestTables& t, const SubsetSearchBlock& b, SubsetErrors& out) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  SubsetState state;
  for (int s = 1; s < kAllDots; ++s) {
    state.best[s] = b.cap[s];
    state.best_c[s] = kCandidateCount;
    if (b.cap[s] >= 0) state.subsets[state.count++] = s;
  }
  if (state.count > 0) {
    HWY_ALIGN int32_t dot_bound[4][kTiles * kTiles];
    BoundTiles<kUnit>(t, b, dot_bound);
    for (int tile = 0; tile < kTiles * kTiles; ++tile) {
      bool open = false;
      for (int i = 0; i < state.count && !open; ++i) {
        const int s = state.subsets[i];
        int32_t sum = 0;
        for (int p = 0; p < 4; ++p) {
          if ((s & (1 << p)) != 0) sum += dot_bound[p][tile];
        }
        open = sum <= state.best[s];
      }
      if (!open) continue;
      const int oj0 = 8 * (tile / kTiles);
      const int ok0 = 8 * (tile % kTiles);
      for (int oj = oj0; oj < oj0 + 8; ++oj) {
        for (int ko = ok0; ko < ok0 + 8; ko += lanes) ScoreGroup<kUnit>(d, t, b, oj, ko, state);
      }
    }
  }
  for (int s = 1; s < kAllDots; ++s) {
    const bool found = b.cap[s] >= 0 && state.best_c[s] < kCandidateCount;
    out.error[s] = found ? state.best[s] : kNoSubset;
    out.candidate[s] = found ? state.best_c[s] : 0;
  }
}

void SearchImpl(const BestTables& t, const SubsetSearchBlock& b, SubsetErrors& out) {
  const bool unit = b.weight[0] == 1 && b.weight[1] == 1 && b.weight[2] == 1;
  if (unit) {
    SearchWeighted<true>(t, b, out);
  } else {
    SearchWeighted<false>(t, b, out);
  }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace orvan
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvan {
namespace {

struct SubsetKernel {
  int64_t target;
  void (*search)(const BestTables&, const SubsetSearchBlock&, SubsetErrors&);
};

constexpr SubsetKernel kSubsetKernels[] = {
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

void SearchSubsets(const BestTables& tables, const SubsetSearchBlock& block, int64_t instruction_set,
                   SubsetErrors& subsets) {
  for (const SubsetKernel& kernel : kSubsetKernels) {
    if (kernel.target == instruction_set) {
      kernel.search(tables, block, subsets);
      return;
    }
  }
  kSubsetKernels[0].search(tables, block, subsets);
}

}  // namespace orvan
#endif  // HWY_ONCE
