#include <gtest/gtest.h>

#include <memory>

#include "analysis/source_image.h"

namespace orvan {
namespace {

TEST(ColourTables, QuantTableMatchesTheStatedValues) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  const struct {
    int v;
    int q;
  } cases[] = {{0, 0},     {1, 1},     {16, 16},   {31, 30},   {32, 31},   {64, 62},   {100, 97},
               {127, 124}, {128, 124}, {129, 125}, {192, 187}, {200, 195}, {254, 247}, {255, 248}};
  for (const auto& c : cases) EXPECT_EQ(ws->QuantTable[c.v], c.q) << "v=" << c.v;
}

}  // namespace
}  // namespace orvan
