// The instruction sets that the kernel files (fast_kernels.cpp,
// best_kernels.cpp and palette_dots_kernels.cpp) offer, written once, and the one rule for a set
// they do not know. Each file includes this where Highway has compiled it for every set (HWY_ONCE),
// so that the namespaces N_AVX3 ... exist.
#pragma once

#include <hwy/detect_targets.h>

#include <cstddef>
#include <cstdint>

// ORVAN_FOR_EACH_KERNEL_SET(ROW) gives ROW(SET, NAMESPACE) for every set
// compiled in, best first.
#if HWY_TARGETS & HWY_AVX3
#define ORVAN_KERNEL_SET_AVX3(ROW) ROW(HWY_AVX3, N_AVX3)
#else
#define ORVAN_KERNEL_SET_AVX3(ROW)
#endif
#if HWY_TARGETS & HWY_AVX2
#define ORVAN_KERNEL_SET_AVX2(ROW) ROW(HWY_AVX2, N_AVX2)
#else
#define ORVAN_KERNEL_SET_AVX2(ROW)
#endif
#if HWY_TARGETS & HWY_SSE4
#define ORVAN_KERNEL_SET_SSE4(ROW) ROW(HWY_SSE4, N_SSE4)
#else
#define ORVAN_KERNEL_SET_SSE4(ROW)
#endif
#if HWY_TARGETS & HWY_SSSE3
#define ORVAN_KERNEL_SET_SSSE3(ROW) ROW(HWY_SSSE3, N_SSSE3)
#else
#define ORVAN_KERNEL_SET_SSSE3(ROW)
#endif
#if HWY_TARGETS & HWY_WASM
#define ORVAN_KERNEL_SET_WASM(ROW) ROW(HWY_WASM, N_WASM)
#else
#define ORVAN_KERNEL_SET_WASM(ROW)
#endif
#if HWY_TARGETS & HWY_EMU128
#define ORVAN_KERNEL_SET_EMU128(ROW) ROW(HWY_EMU128, N_EMU128)
#else
#define ORVAN_KERNEL_SET_EMU128(ROW)
#endif
#if HWY_TARGETS & HWY_SCALAR
#define ORVAN_KERNEL_SET_SCALAR(ROW) ROW(HWY_SCALAR, N_SCALAR)
#else
#define ORVAN_KERNEL_SET_SCALAR(ROW)
#endif

#define ORVAN_FOR_EACH_KERNEL_SET(ROW)                                              \
  ORVAN_KERNEL_SET_AVX3(ROW)                                                        \
  ORVAN_KERNEL_SET_AVX2(ROW)                                                        \
  ORVAN_KERNEL_SET_SSE4(ROW) ORVAN_KERNEL_SET_SSSE3(ROW) ORVAN_KERNEL_SET_WASM(ROW) \
      ORVAN_KERNEL_SET_EMU128(ROW) ORVAN_KERNEL_SET_SCALAR(ROW)

namespace orvan {

// The sets the list above can give. Highway may compile others (a newer
// library, another processor): they get no row, and so the baseline's.
inline constexpr int64_t kListedKernelSets =
    HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_WASM | HWY_EMU128 | HWY_SCALAR;

// The rule below needs the baseline's row.
static_assert((HWY_STATIC_TARGET & kListedKernelSets) != 0,
              "the build's baseline instruction set has no kernels");

// The row of `rows` (each with an `instruction_set`) for `instruction_set`;
// for a set without a row, the baseline's, which every machine the program
// runs on has: never a wider one, whose instructions the machine may lack.
template <class Row, size_t kCount>
const Row& KernelRowFor(const Row (&rows)[kCount], int64_t instruction_set) {
  const Row* baseline = &rows[0];
  for (const Row& row : rows) {
    if (row.instruction_set == instruction_set) return row;
    if (row.instruction_set == HWY_STATIC_TARGET) baseline = &row;
  }
  return *baseline;
}

}  // namespace orvan
