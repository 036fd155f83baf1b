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

#include "encoder/kernels/yjk_search-inl.h"

HWY_BEFORE_NAMESPACE();
namespace orvan {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
// Of this file alone: the best-quality kernels have functions of the same
// names in the same target namespaces (those both use are in
// yjk_search-inl.h).
namespace {

HWY_INLINE V ChromaSquare(D d, V x, float scale) {
  const hn::Rebind<float, D> df;
  const auto xf = hn::ConvertTo(df, x);
  return hn::ConvertTo(d, hn::Mul(hn::Mul(xf, xf), hn::Set(df, scale)));
}

// The targets a dot can have, per channel: lo .. hi (the same for a dot
// whose target is known).
struct TargetBox {
  int32_t lo[3];
  int32_t hi[3];
};

TargetBox ExactBox(const int32_t* target) {
  TargetBox box{};
  for (int ch = 0; ch < 3; ++ch) box.lo[ch] = box.hi[ch] = target[ch];
  return box;
}

// The shown colours of a candidate (or of a tile of them) over its visited
// levels, as ranges: each channel's least error alone, the differences of
// two channels, and the chroma along which they hardly move. Their bound of
// a dot's error is the one of the best-quality search, over a box of
// targets.
struct ShownRanges {
  V alone_r, alone_g, alone_b;  // each channel's least weighted error alone
  V low[3], high[3];            // r - g, r - b, g - b
  V chroma_low, chroma_high;
};

// The differences of two channels and the chroma of the targets: r - g,
// r - b, g - b, each as a range, and the chroma's range.
struct TargetForms {
  V diff_lo[3], diff_hi[3];
  V chroma_lo, chroma_hi;
};

constexpr int kPairA[3] = {0, 0, 1};
constexpr int kPairB[3] = {1, 2, 2};

HWY_INLINE TargetForms FormsOfBox(D d, const BestTables& t, const TargetBox& box) {
  TargetForms forms;
  for (int i = 0; i < 3; ++i) {
    forms.diff_lo[i] = hn::Set(d, box.lo[kPairA[i]] - box.hi[kPairB[i]]);
    forms.diff_hi[i] = hn::Set(d, box.hi[kPairA[i]] - box.lo[kPairB[i]]);
  }
  // The chroma's weights are positive, positive and negative.
  const int32_t* cw = t.chroma_weight;
  forms.chroma_lo = hn::Set(d, cw[0] * box.lo[0] + cw[1] * box.lo[1] + cw[2] * box.hi[2]);
  forms.chroma_hi = hn::Set(d, cw[0] * box.hi[0] + cw[1] * box.hi[1] + cw[2] * box.lo[2]);
  return forms;
}

HWY_INLINE TargetForms FormsOfLanes(D d, const BestTables& t, V tr, V tg, V tb) {
  const V target[3] = {tr, tg, tb};
  TargetForms forms;
  for (int i = 0; i < 3; ++i)
    forms.diff_lo[i] = forms.diff_hi[i] = hn::Sub(target[kPairA[i]], target[kPairB[i]]);
  const int32_t* cw = t.chroma_weight;
  forms.chroma_lo = hn::Add(hn::Add(hn::Mul(hn::Set(d, cw[0]), tr), hn::Mul(hn::Set(d, cw[1]), tg)),
                            hn::Mul(hn::Set(d, cw[2]), tb));
  forms.chroma_hi = forms.chroma_lo;
  return forms;
}

template <bool kUnit>
HWY_INLINE V LeastErrorOf(D d, const BestTables& t, const int32_t* w, const TargetForms& f,
                          const ShownRanges& s) {
  V pair[3];
  for (int i = 0; i < 3; ++i) {
    pair[i] = PairSquare<kUnit>(Apart(d, f.diff_lo[i], f.diff_hi[i], s.low[i], s.high[i]),
                                hn::Set(d, PairFactor(w[kPairA[i]], w[kPairB[i]])));
  }
  const V rgc = hn::Add(
      pair[0], ChromaSquare(d, Apart(d, f.chroma_lo, f.chroma_hi, s.chroma_low, s.chroma_high),
                            t.chroma_scale));
  const V alone = hn::Add(hn::Add(s.alone_r, s.alone_g), s.alone_b);
  return hn::Max(hn::Max(hn::Max(alone, hn::Add(pair[0], s.alone_b)),
                         hn::Max(hn::Add(pair[1], s.alone_g), hn::Add(pair[2], s.alone_r))),
                 rgc);
}

template <bool kUnit>
HWY_INLINE V LeastError(D d, const BestTables& t, const int32_t* w, const TargetBox& box,
                        const ShownRanges& s) {
  return LeastErrorOf<kUnit>(d, t, w, FormsOfBox(d, t, box), s);
}

// The ranges of the candidates (J = oj - 32, K = ko - 32 ..), the channels
// alone for a dot of known target.
HWY_INLINE ShownRanges GroupRanges(D d, const BestTables& t, int oj, int ko) {
  ShownRanges ranges;
  for (int i = 0; i < 3; ++i) {
    ranges.low[i] = hn::Load(d, t.pair_low[i][oj] + ko);
    ranges.high[i] = hn::Load(d, t.pair_high[i][oj] + ko);
  }
  ranges.chroma_low = hn::Load(d, t.chroma_low[oj] + ko);
  ranges.chroma_high = hn::Load(d, t.chroma_high[oj] + ko);
  return ranges;
}

template <bool kUnit>
HWY_INLINE V DotBound(D d, const BestTables& t, const int32_t* w, const int32_t* target, int oj,
                      int ko, ShownRanges& ranges) {
  const int ob = 2 * oj + ko;
  const V green = hn::Load(d, t.min_term[target[1]] + ko);
  const V blue = hn::LoadU(d, t.min_term_blue[target[2]] + ob);
  ranges.alone_r = hn::Set(d, w[0] * t.min_term[target[0]][oj]);
  ranges.alone_g = kUnit ? green : hn::Mul(hn::Set(d, w[1]), green);
  ranges.alone_b = kUnit ? blue : hn::Mul(hn::Set(d, w[2]), blue);
  return LeastError<kUnit>(d, t, w, ExactBox(target), ranges);
}

// Each dot's least YJK error over tiles (jt, kt0 ..) for every target in its
// box, [p][8 jt + kt].
template <bool kUnit>
void BoundTiles(const BestTables& t, const int32_t* w, const TargetBox* boxes,
                int32_t (*dot_bound)[kTiles * kTiles]) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  Span spans[4][3];
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) spans[p][ch] = SpanOf(boxes[p].lo[ch], boxes[p].hi[ch]);
  }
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
        ranges.alone_r = hn::Set(d, w[0] * TileLeastRed(t, spans[p][0], jt));
        ranges.alone_g = hn::Mul(hn::Set(d, w[1]), TileLeast(d, t.tile_red, spans[p][1], kt0));
        ranges.alone_b = hn::Mul(hn::Set(d, w[2]), TileLeastBlue(d, t, spans[p][2], 2 * jt + kt0));
        hn::StoreU(LeastError<kUnit>(d, t, w, boxes[p], ranges), d,
                   dot_bound[p] + static_cast<ptrdiff_t>(kTiles) * jt + kt0);
      }
    }
  }
}

// The lowest level of least error lies between the lowest levels at which
// each channel alone has its least error (see best_kernels.cpp): only those
// levels are scanned. Each level's error is shifted above its visited index,
// so that the least is the least error at its lowest level.
HWY_INLINE V ExactPacked(D d, const BestTables& t, const int32_t* target, int oj, int ko) {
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
                        hn::Add(hn::LoadU(d, green_term + y),
                                hn::LoadU(d, blue_term - static_cast<ptrdiff_t>(5 * y))));
    least = hn::Min(least, hn::Add(e, level));
    level = hn::Add(level, one);
  }
  return least;
}

HWY_INLINE V ExactError(D d, const BestTables& t, const int32_t* target, int oj, int ko) {
  return hn::ShiftRight<kLevelBits>(ExactPacked(d, t, target, oj, ko));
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
HWY_INLINE void ScoreGroup(D d, const BestTables& t, const SubsetSearchBlock& b, int oj, int ko,
                           SubsetState& state) {
  ShownRanges ranges = GroupRanges(d, t, oj, ko);
  V bound[4];
  for (int p = 0; p < 4; ++p)
    bound[p] = DotBound<kUnit>(d, t, b.weight, b.target[p], oj, ko, ranges);
  int open = 0;    // the subsets a lane may still enter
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
    // The pair kept for all dots, and the pair of each dot's own colour by
    // the forward YJK transform on 5-bit values, set the first bounds.
    auto group_of = [lanes](int32_t k) { return (k + 32) / lanes * lanes; };
    if (b.all_c >= 0)
      ScoreGroup<kUnit>(d, t, b, t.j_of[b.all_c] + 32, group_of(t.k_of[b.all_c]), state);
    for (int p = 0; p < 4; ++p) {
      const int32_t r5 = (b.target[p][0] * 31 + 127) / 255;
      const int32_t g5 = (b.target[p][1] * 31 + 127) / 255;
      const int32_t b5 = (b.target[p][2] * 31 + 127) / 255;
      const int32_t y5 = (4 * b5 + 2 * r5 + g5) / 8;
      ScoreGroup<kUnit>(d, t, b, std::clamp(r5 - y5, -32, 31) + 32,
                        group_of(std::clamp(g5 - y5, -32, 31)), state);
    }
    HWY_ALIGN int32_t dot_bound[4][kTiles * kTiles];
    const TargetBox boxes[4] = {ExactBox(b.target[0]), ExactBox(b.target[1]), ExactBox(b.target[2]),
                                ExactBox(b.target[3])};
    BoundTiles<kUnit>(t, b.weight, boxes, dot_bound);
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

// The least YJK error of a dot whose target differs from lane to lane, with
// the level in the low bits.
template <bool kUnit>
HWY_INLINE V CarriedPacked(D d, const BestTables& t, const int32_t* w, int oj, int ko, V k_of_lane,
                           V blue_base, V tr, V tg, V tb) {
  const DotRange r = RedGreenLevels(d, tr, hn::Set(d, oj - 32), t.step, t.visited);
  const DotRange g = RedGreenLevels(d, tg, k_of_lane, t.step, t.visited);
  const DotRange bl = BlueLevels(d, tb, blue_base, t.step, t.visited);
  const int lowest =
      hn::GetLane(hn::MinOfLanes(d, hn::Min(hn::Min(r.lowest, g.lowest), bl.lowest)));
  const int highest =
      hn::GetLane(hn::MaxOfLanes(d, hn::Max(hn::Max(r.highest, g.highest), bl.highest)));
  const int ob = 2 * oj + ko;
  const V wr = hn::Set(d, w[0]);
  const V wg = hn::Set(d, w[1]);
  const V wb = hn::Set(d, w[2]);
  V least = hn::Set(d, 2147483647);
  V level = hn::Set(d, lowest);
  const V one = hn::Set(d, 1);
  for (int v = lowest; v <= highest; ++v) {
    const V e = hn::Add(Weighted<kUnit>(wr, hn::Sub(tr, hn::Set(d, t.red[oj][v]))),
                        hn::Add(Weighted<kUnit>(wg, hn::Sub(tg, hn::Load(d, t.green[v] + ko))),
                                Weighted<kUnit>(wb, hn::Sub(tb, hn::LoadU(d, t.blue[v] + ob)))));
    least = hn::Min(least, hn::Add(hn::ShiftLeft<kLevelBits>(e), level));
    level = hn::Add(level, one);
  }
  return least;
}

// A lower bound of one channel's error for targets t whose shown values lie
// in lo .. hi, weighted.
template <bool kUnit>
HWY_INLINE V DistanceTerm(D d, V t, V lo, V hi, int32_t w) {
  const V x = Apart(d, t, t, lo, hi);
  return kUnit ? hn::Mul(x, x) : hn::Mul(hn::Set(d, w), hn::Mul(x, x));
}

// What a dot shows in every lane: the YJK colour of its level or its entry.
struct DotColours {
  V r, g, b;
};

HWY_INLINE DotColours YjkShown(D d, const BestTables& t, V packed, int oj, V k_of_lane,
                               V blue_base) {
  const V zero = hn::Zero(d);
  const V code_max = hn::Set(d, 31);
  const V y = hn::Mul(hn::And(packed, hn::Set(d, (1 << kLevelBits) - 1)), hn::Set(d, t.step));
  const V code_r = hn::Min(hn::Max(hn::Add(y, hn::Set(d, oj - 32)), zero), code_max);
  const V code_g = hn::Min(hn::Max(hn::Add(y, k_of_lane), zero), code_max);
  const V code_b =
      hn::Min(hn::Max(hn::ShiftRight<2>(hn::Add(hn::Add(y, hn::ShiftLeft<2>(y)), blue_base)), zero),
              code_max);
  return DotColours{ShownOf(d, code_r), ShownOf(d, code_g), ShownOf(d, code_b)};
}

// The palette as one block's search sees it: for each dot the entries that
// can be its nearest for any target it can have, in entry order, and the
// least error any of them can have there.
struct DotEntries {
  int count = 0;
  int32_t entry[kDotEntries];
  int32_t least = 0;
};

int32_t Distance(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo - v : (v > hi ? v - hi : 0);
}

DotEntries EntriesOf(const PaletteSearchBlock& b, const TargetBox& box) {
  const int32_t* w = b.block.weight;
  int32_t low[kDotEntries];
  int32_t most = 2147483647;
  for (int e = 0; e < b.entries; ++e) {
    int32_t lo = 0;
    int32_t hi = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t v = b.shown[e][ch];
      const int32_t near = Distance(v, box.lo[ch], box.hi[ch]);
      const int32_t far = std::max(v - box.lo[ch], box.hi[ch] - v);
      lo += w[ch] * near * near;
      hi += w[ch] * far * far;
    }
    low[e] = lo;
    most = std::min(most, hi);
  }
  DotEntries entries;
  entries.least = kNoEntry;
  for (int e = 0; e < b.entries; ++e) {
    if (low[e] > most) continue;
    entries.entry[entries.count++] = e;
    entries.least = std::min(entries.least, low[e]);
  }
  return entries;
}

// The nearest entry of lanes' targets: its error, and the colour it shows.
template <bool kUnit>
HWY_INLINE V NearestEntries(D d, const PaletteSearchBlock& b, const DotEntries& entries, V tr, V tg,
                            V tb, DotColours& shown) {
  const V wr = hn::Set(d, b.block.weight[0]);
  const V wg = hn::Set(d, b.block.weight[1]);
  const V wb = hn::Set(d, b.block.weight[2]);
  V least = hn::Set(d, kNoEntry);
  shown = DotColours{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
  for (int i = 0; i < entries.count; ++i) {
    const int32_t* colour = b.shown[entries.entry[i]];
    const V r = hn::Set(d, colour[0]);
    const V g = hn::Set(d, colour[1]);
    const V bl = hn::Set(d, colour[2]);
    const V e =
        hn::Add(Weighted<kUnit>(wr, hn::Sub(tr, r)),
                hn::Add(Weighted<kUnit>(wg, hn::Sub(tg, g)), Weighted<kUnit>(wb, hn::Sub(tb, bl))));
    const auto nearer = hn::Lt(e, least);
    least = hn::IfThenElse(nearer, e, least);
    shown.r = hn::IfThenElse(nearer, r, shown.r);
    shown.g = hn::IfThenElse(nearer, g, shown.g);
    shown.b = hn::IfThenElse(nearer, bl, shown.b);
  }
  return least;
}

struct PaletteState {
  int32_t best = 2147483647;
  int32_t best_dots = 4;
  int32_t best_c = kCandidateCount;
};

// What a block's search keeps for all its groups.
struct PaletteBlock {
  const PaletteSearchBlock* b;
  DotEntries entries[4];
  int32_t first_error;  // dot 0's palette error, its target known
  int32_t first_shown[3];
};

// Scores the candidates (J = oj - 32, K = ko - 32 .. + lanes - 1): each dot
// its least of YJK and palette against its target, carrying its error to the
// next. `later` holds least errors of dots 1..3 for every pair of the group
// and every carry. A group stops once no lane can come before the best.
template <bool kUnit>
HWY_INLINE void ScorePaletteGroup(D d, const BestTables& t, const PaletteBlock& pb, int oj, int ko,
                                  const int32_t* later, PaletteState& state) {
  const PaletteSearchBlock& b = *pb.b;
  const BestSearchBlock& block = b.block;
  const V bound = hn::Set(d, state.best);
  ShownRanges ranges = GroupRanges(d, t, oj, ko);
  const V first_error = hn::Set(d, pb.first_error);
  const V first_bound =
      hn::Min(DotBound<kUnit>(d, t, block.weight, block.target[0], oj, ko, ranges), first_error);
  int32_t rest = later[1] + later[2] + later[3];
  if (hn::AllTrue(d, hn::Gt(hn::Add(first_bound, hn::Set(d, rest)), bound))) return;

  const V zero = hn::Zero(d);
  const V one = hn::Set(d, 1);
  const V seven_dither = hn::Set(d, 7 * block.dither);
  const V k_of_lane = hn::Add(hn::Set(d, ko - 32), hn::Iota(d, 0));
  const V blue_base = hn::Sub(hn::Set(d, 2 - 2 * (oj - 32)), k_of_lane);
  const int ob = 2 * oj + ko;
  const int top = t.visited - 1;
  const V red_lo = hn::Set(d, t.red[oj][0]);
  const V red_hi = hn::Set(d, t.red[oj][top]);
  const V green_lo = hn::Load(d, t.green[0] + ko);
  const V green_hi = hn::Load(d, t.green[top] + ko);
  const V blue_lo = hn::LoadU(d, t.blue[0] + ob);
  const V blue_hi = hn::LoadU(d, t.blue[top] + ob);
  V total = zero;
  V dots = zero;
  V er = zero;
  V eg = zero;
  V eb = zero;
  for (int p = 0; p < 4; ++p) {
    V tr;
    V tg;
    V tb;
    V packed;
    V entry_error;
    DotColours entry_shown;
    if (p == 0) {
      const int32_t* target = block.target[0];
      tr = hn::Set(d, target[0]);
      tg = hn::Set(d, target[1]);
      tb = hn::Set(d, target[2]);
      packed = ExactPacked(d, t, target, oj, ko);
      entry_error = first_error;
      entry_shown = DotColours{hn::Set(d, pb.first_shown[0]), hn::Set(d, pb.first_shown[1]),
                               hn::Set(d, pb.first_shown[2])};
    } else {
      tr = CarriedTarget(d, block.source[p][0], block.incoming[p][0], er, seven_dither);
      tg = CarriedTarget(d, block.source[p][1], block.incoming[p][1], eg, seven_dither);
      tb = CarriedTarget(d, block.source[p][2], block.incoming[p][2], eb, seven_dither);
      entry_error = NearestEntries<kUnit>(d, b, pb.entries[p], tr, tg, tb, entry_shown);
      rest -= later[p];
      // Each channel alone errs at least by its distance to the shown values
      // of the pair, which rise with the level: a lane that cannot come
      // before the best even so is not scanned.
      ranges.alone_r = DistanceTerm<kUnit>(d, tr, red_lo, red_hi, block.weight[0]);
      ranges.alone_g = DistanceTerm<kUnit>(d, tg, green_lo, green_hi, block.weight[1]);
      ranges.alone_b = DistanceTerm<kUnit>(d, tb, blue_lo, blue_hi, block.weight[2]);
      const V own =
          hn::Min(LeastErrorOf<kUnit>(d, t, block.weight, FormsOfLanes(d, t, tr, tg, tb), ranges),
                  entry_error);
      if (hn::AllTrue(d, hn::Gt(hn::Add(hn::Add(total, own), hn::Set(d, rest)), bound))) return;
      packed = CarriedPacked<kUnit>(d, t, block.weight, oj, ko, k_of_lane, blue_base, tr, tg, tb);
    }
    const V yjk_error = hn::ShiftRight<kLevelBits>(packed);
    const auto yjk_dot = hn::Not(hn::Gt(yjk_error, entry_error));
    total = hn::Add(total, hn::IfThenElse(yjk_dot, yjk_error, entry_error));
    dots = hn::Add(dots, hn::IfThenZeroElse(yjk_dot, one));
    if (hn::AllTrue(d, hn::Gt(hn::Add(total, hn::Set(d, rest)), bound))) return;
    if (p < 3 && block.carried != 0) {
      const DotColours yjk = YjkShown(d, t, packed, oj, k_of_lane, blue_base);
      er = hn::Sub(tr, hn::IfThenElse(yjk_dot, yjk.r, entry_shown.r));
      eg = hn::Sub(tg, hn::IfThenElse(yjk_dot, yjk.g, entry_shown.g));
      eb = hn::Sub(tb, hn::IfThenElse(yjk_dot, yjk.b, entry_shown.b));
    }
  }
  HWY_ALIGN int32_t totals[hn::MaxLanes(d)];
  HWY_ALIGN int32_t counts[hn::MaxLanes(d)];
  hn::Store(total, d, totals);
  hn::Store(dots, d, counts);
  const size_t lanes = hn::Lanes(d);
  for (size_t i = 0; i < lanes; ++i) {
    const int32_t c = t.candidate[oj][static_cast<size_t>(ko) + i];
    const bool before = totals[i] != state.best        ? totals[i] < state.best
                        : counts[i] != state.best_dots ? counts[i] < state.best_dots
                                                       : c < state.best_c;
    if (before) {
      state.best = totals[i];
      state.best_dots = counts[i];
      state.best_c = c;
    }
  }
}

// How far the left neighbour's error can move a channel of a carried target
// before the pair loses: that error weighs at most the best total so far.
int32_t CarryReach(const BestSearchBlock& b, int ch, int32_t best) {
  const int32_t most = best / b.weight[ch];
  int32_t e = 0;
  while (e < 255 && (e + 1) * (e + 1) <= most) ++e;
  return e;
}

TargetBox CarriedBox(const BestSearchBlock& b, int p, int32_t best) {
  TargetBox box{};
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t carry = b.carried != 0 ? 7 * b.dither * CarryReach(b, ch, best) : 0;
    box.lo[ch] = DiffusedTarget(b.source[p][ch], b.incoming[p][ch] - carry);
    box.hi[ch] = DiffusedTarget(b.source[p][ch], b.incoming[p][ch] + carry);
  }
  return box;
}

// The block when every dot is a palette dot: its dots' targets then follow
// from dot 0's alone, whatever the pair, and so do their errors and total.
struct PaletteChain {
  bool valid = false;  // false for an empty palette
  int32_t target[4][3] = {};
  int32_t error[4] = {};
  int32_t total = 0;
};

PaletteChain ChainOf(const PaletteSearchBlock& b) {
  const BestSearchBlock& block = b.block;
  PaletteChain chain;
  if (b.entries == 0) return chain;
  chain.valid = true;
  int32_t carry[3] = {0, 0, 0};
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) {
      chain.target[p][ch] =
          block.carried != 0 ? DiffusedTarget(block.source[p][ch],
                                              block.incoming[p][ch] + carry[ch] * 7 * block.dither)
                             : block.target[p][ch];
    }
    int32_t least = 2147483647;
    int nearest = 0;
    for (int e = 0; e < b.entries; ++e) {
      int32_t error = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int32_t diff = chain.target[p][ch] - b.shown[e][ch];
        error += block.weight[ch] * diff * diff;
      }
      if (error < least) {
        least = error;
        nearest = e;
      }
    }
    for (int ch = 0; ch < 3; ++ch) carry[ch] = chain.target[p][ch] - b.shown[nearest][ch];
    chain.error[p] = least;
    chain.total += least;
  }
  return chain;
}

// Whether candidate c keeps every dot a palette dot: its YJK error exceeds
// the chain's palette error at each dot.
bool AllPalette(const BestTables& t, const BestSearchBlock& block, const PaletteChain& chain,
                int c) {
  for (int p = 0; p < 4; ++p) {
    int32_t least = 2147483647;
    for (int i = 0; i < kLevelCount; i += t.step) {
      const BestColour& shown = t.display[c][i];
      const int32_t dr = chain.target[p][0] - shown.r;
      const int32_t dg = chain.target[p][1] - shown.g;
      const int32_t db = chain.target[p][2] - shown.b;
      least = std::min(
          least, block.weight[0] * dr * dr + block.weight[1] * dg * dg + block.weight[2] * db * db);
    }
    if (least <= chain.error[p]) return false;
  }
  return true;
}

// Whether the state's best comes before (or is) the score (total, dots, c).
bool BestComesFirst(const PaletteState& state, int32_t total, int32_t dots, int32_t c) {
  if (state.best != total) return state.best < total;
  if (state.best_dots != dots) return state.best_dots < dots;
  return state.best_c <= c;
}

template <bool kUnit>
PaletteSearchResult SearchPaletteWeighted(const BestTables& t, const PaletteSearchBlock& b) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const BestSearchBlock& block = b.block;
  PaletteBlock pb{};
  pb.b = &b;
  {
    const DotEntries first = EntriesOf(b, ExactBox(block.target[0]));
    pb.first_error = kNoEntry;
    for (int i = 0; i < first.count; ++i) {
      const int32_t* colour = b.shown[first.entry[i]];
      int32_t e = 0;
      for (int ch = 0; ch < 3; ++ch)
        e += block.weight[ch] * (block.target[0][ch] - colour[ch]) *
             (block.target[0][ch] - colour[ch]);
      if (e < pb.first_error) {
        pb.first_error = e;
        std::copy(colour, colour + 3, pb.first_shown);
      }
    }
  }
  // Until the seeds have set a bound, every carry is possible: the dots'
  // entries then are all of them.
  DotEntries all;
  all.least = 0;
  for (int e = 0; e < b.entries; ++e) all.entry[all.count++] = e;
  for (int p = 1; p < 4; ++p) pb.entries[p] = all;
  PaletteState state;
  // A pair far from every dot's colour keeps them all palette dots, and the
  // first such pair in JKList order is likely among the first (the coarse
  // lattice's corners): then it sets the first bound.
  const PaletteChain chain = ChainOf(b);
  for (int c = 0; c < 4 && chain.valid; ++c) {
    if (AllPalette(t, block, chain, c)) {
      state.best = chain.total;
      state.best_dots = 4;
      state.best_c = c;
      break;
    }
  }
  const int32_t none[4] = {0, 0, 0, 0};
  auto group_of = [lanes](int32_t k) { return (k + 32) / lanes * lanes; };
  if (block.seed_left != 0)
    ScorePaletteGroup<kUnit>(d, t, pb, block.left_j + 32, group_of(block.left_k), none, state);
  if (block.seed_up != 0)
    ScorePaletteGroup<kUnit>(d, t, pb, block.up_j + 32, group_of(block.up_k), none, state);
  ScorePaletteGroup<kUnit>(d, t, pb, block.seed_j + 32, group_of(block.seed_k), none, state);

  TargetBox boxes[4];
  boxes[0] = ExactBox(block.target[0]);
  for (int p = 1; p < 4; ++p) {
    boxes[p] = CarriedBox(block, p, state.best);
    pb.entries[p] = EntriesOf(b, boxes[p]);
  }
  HWY_ALIGN int32_t dot_bound[4][kTiles * kTiles];
  BoundTiles<kUnit>(t, block.weight, boxes, dot_bound);
  // Where a tile's pairs leave dots 0 .. k - 1 palette dots whatever their
  // target, those dots have the chain's targets and errors, and dot k the
  // chain's target: their bounds are those of known targets. A tile that
  // leaves all four palette dots has the chain's total in every pair.
  HWY_ALIGN int32_t chain_bound[4][kTiles * kTiles];
  if (chain.valid) {
    const TargetBox chain_boxes[4] = {ExactBox(chain.target[0]), ExactBox(chain.target[1]),
                                      ExactBox(chain.target[2]), ExactBox(chain.target[3])};
    BoundTiles<kUnit>(t, block.weight, chain_boxes, chain_bound);
  }
  int32_t tile_bound[kTiles * kTiles];
  bool all_palette[kTiles * kTiles];
  for (int tile = 0; tile < kTiles * kTiles; ++tile) {
    int k = 0;
    while (chain.valid && k < 4 && chain_bound[k][tile] > chain.error[k]) ++k;
    all_palette[tile] = k == 4;
    dot_bound[0][tile] = std::min(dot_bound[0][tile], pb.first_error);
    for (int p = 1; p < 4; ++p)
      dot_bound[p][tile] = std::min(dot_bound[p][tile], pb.entries[p].least);
    for (int p = 0; p < k; ++p) dot_bound[p][tile] = chain.error[p];
    if (k > 0 && k < 4) dot_bound[k][tile] = std::min(chain_bound[k][tile], chain.error[k]);
    tile_bound[tile] =
        dot_bound[0][tile] + dot_bound[1][tile] + dot_bound[2][tile] + dot_bound[3][tile];
  }
  // The tiles that may hold the kept pair, the likeliest first; the order
  // changes nothing in the result, since ties go by the rule's order.
  int order[kTiles * kTiles];
  int count = 0;
  for (int tile = 0; tile < kTiles * kTiles; ++tile) {
    if (tile_bound[tile] > state.best) continue;
    // The first pair of a tile is its coarse one: K + 32 = 8 kt, J + 32 = 8 jt.
    if (all_palette[tile] &&
        BestComesFirst(state, chain.total, 4, tile % kTiles + kTiles * (tile / kTiles)))
      continue;
    int at = count++;
    for (; at > 0 && tile_bound[order[at - 1]] > tile_bound[tile]; --at) order[at] = order[at - 1];
    order[at] = tile;
  }
  for (int i = 0; i < count; ++i) {
    const int tile = order[i];
    if (tile_bound[tile] > state.best) break;
    if (all_palette[tile] &&
        BestComesFirst(state, chain.total, 4, tile % kTiles + kTiles * (tile / kTiles)))
      continue;
    int32_t later[4];
    for (int p = 0; p < 4; ++p) later[p] = dot_bound[p][tile];
    const int oj0 = 8 * (tile / kTiles);
    const int ok0 = 8 * (tile % kTiles);
    for (int oj = oj0; oj < oj0 + 8; ++oj) {
      for (int ko = ok0; ko < ok0 + 8; ko += lanes)
        ScorePaletteGroup<kUnit>(d, t, pb, oj, ko, later, state);
    }
  }
  return PaletteSearchResult{state.best, state.best_dots, state.best_c};
}

PaletteSearchResult SearchPaletteImpl(const BestTables& t, const PaletteSearchBlock& b) {
  const int32_t* w = b.block.weight;
  return w[0] == 1 && w[1] == 1 && w[2] == 1 ? SearchPaletteWeighted<true>(t, b)
                                             : SearchPaletteWeighted<false>(t, b);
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
#include "encoder/kernels/kernel_sets.h"

namespace orvan {
namespace {

struct PaletteKernel {
  int64_t instruction_set;
  void (*search)(const BestTables&, const SubsetSearchBlock&, SubsetErrors&);
  PaletteSearchResult (*search_palette)(const BestTables&, const PaletteSearchBlock&);
};

#define ORVAN_PALETTE_KERNELS(SET, NS) {SET, &NS::SearchImpl, &NS::SearchPaletteImpl},
constexpr PaletteKernel kPaletteKernels[] = {ORVAN_FOR_EACH_KERNEL_SET(ORVAN_PALETTE_KERNELS)};
#undef ORVAN_PALETTE_KERNELS

}  // namespace

void SearchSubsets(const BestTables& tables, const SubsetSearchBlock& block,
                   int64_t instruction_set, SubsetErrors& subsets) {
  KernelRowFor(kPaletteKernels, instruction_set).search(tables, block, subsets);
}

PaletteSearchResult SearchPaletteDots(const BestTables& tables, const PaletteSearchBlock& block,
                                      int64_t instruction_set) {
  return KernelRowFor(kPaletteKernels, instruction_set).search_palette(tables, block);
}

int64_t PaletteKernelSetFor(int64_t instruction_set) {
  return KernelRowFor(kPaletteKernels, instruction_set).instruction_set;
}

}  // namespace orvan
#endif  // HWY_ONCE
