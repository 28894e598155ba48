#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "synth/vca.h"

namespace {
template <typename F>
std::string capture(F&& write) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  write(f);
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}
}  // namespace

TEST(Vca, StartsClosedWithItsThreeParameters) {
  Vca vca;
  EXPECT_EQ(vca.gate, 0);
  EXPECT_EQ(capture([&](std::FILE* f) { vca.print(f); }),
            "VCA [10.000000][400.000000][0.000000] \n");
}

TEST(Vca, UntrigAnnouncesTheReleaseAndNeverClosesTheGate) {
  Vca vca;
  EXPECT_EQ(capture([&](std::FILE* f) { vca.untrig(f); }), "UNTRIG\n");
  EXPECT_EQ(vca.gate, 0);
  vca.trig();
  EXPECT_EQ(vca.gate, 1);
  EXPECT_EQ(capture([&](std::FILE* f) { vca.untrig(f); }), "UNTRIG\n");
  EXPECT_EQ(vca.gate, 1);
  vca.trig();
  EXPECT_EQ(vca.gate, 1);
}

TEST(Vca, ParametersCanGoNegative) {
  Vca vca;
  vca.attack = static_cast<float>(double(vca.attack) - 100.0);
  EXPECT_EQ(capture([&](std::FILE* f) { vca.print(f); }),
            "VCA [-90.000000][400.000000][0.000000] \n");
}
