// A fuzz harness's check.
#pragma once

// A finding: stop here so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)           \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)
