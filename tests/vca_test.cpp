/*
 * Pins the VCA's gate values and the exact text it prints, each test starting from a fresh Vca.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "synth/vca.h"
#include "tests/support/captured_output.h"

TEST(Vca, StartsClosedWithItsThreeParameters) {
  Vca vca;
  EXPECT_EQ(vca.gate, 0);
  EXPECT_EQ(printed_by([&](std::FILE* f) { vca.print(f); }),
            "VCA [10.000000][400.000000][0.000000] \n");
}

TEST(Vca, UntrigAnnouncesTheReleaseAndNeverClosesTheGate) {
  Vca vca;
  EXPECT_EQ(printed_by([&](std::FILE* f) { vca.untrig(f); }), "UNTRIG\n");
  EXPECT_EQ(vca.gate, 0);
  vca.trig();
  EXPECT_EQ(vca.gate, 1);
  EXPECT_EQ(printed_by([&](std::FILE* f) { vca.untrig(f); }), "UNTRIG\n");
  EXPECT_EQ(vca.gate, 1);
  // The gate is still 1 here, so this trig shows that it sets the gate rather than toggling or
  // counting.
  vca.trig();
  EXPECT_EQ(vca.gate, 1);
}

TEST(Vca, ParametersCanGoNegative) {
  Vca vca;
  // 10 - 100 = -90 is exact in a float, and no clamp at 0 may alter it.
  vca.attack = static_cast<float>(double(vca.attack) - 100.0);
  EXPECT_EQ(printed_by([&](std::FILE* f) { vca.print(f); }),
            "VCA [-90.000000][400.000000][0.000000] \n");
}
