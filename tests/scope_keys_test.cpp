// The scope's console keys: the view, the cycles, holding the picture and writing it to a PNG
// file; each with its one line, and every other key left to the synthesizer.
#include <SDL.h>
#include <gtest/gtest.h>
#ifdef SCOPESYNTH_PICTURE_PNG
#include <png.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_stream.h"
#include "app/program.h"
#include "app/scope_keys.h"
#include "app/scope_window.h"
#include "tests/support/captured_output.h"
#include "tests/support/environment.h"

namespace {

// The keys pressed one after another; what they printed, or "(not a scope key)" for a key
// that handle_scope_key() left alone.
std::string press(Program& program, ScopeWindow& scope, const std::string& keys) {
  return printed_by([&](std::FILE* out) {
    for (unsigned char key : keys) {
      if (!handle_scope_key(program, scope, key, out)) std::fputs("(not a scope key)\n", out);
    }
  });
}

// The 640 x 800 pixels of a surface as 0xRRGGBB, whatever its format.
std::vector<uint32_t> rgb_of(SDL_Surface* surface) {
  std::vector<uint32_t> out;
  SDL_LockSurface(surface);
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 640; ++x) {
      const auto* at = static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch +
                       x * surface->format->BytesPerPixel;
      Uint32 word = 0;
      std::memcpy(&word, at, surface->format->BytesPerPixel);
      Uint8 r, g, b;
      SDL_GetRGB(word, surface->format, &r, &g, &b);
      out.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
  }
  SDL_UnlockSurface(surface);
  return out;
}

#ifdef SCOPESYNTH_PICTURE_PNG
// A PNG file's pixels as 0xRRGGBB, read by libpng; empty when it cannot be read.
std::vector<uint32_t> png_pixels(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  }
  return out;
}
#endif

}  // namespace

TEST(ScopeKeys, EachKeyPrintsItsLineAndSetsTheView) {
  const struct {
    const char* keys;
    const char* printed;
    int32_t view;  // Program::scope_cycles after the keys
    bool frozen;
  } cases[] = {
      {"1", "Scope [cycles] Cycles [4] [live]\n", 4, false},
      {"11", "Scope [cycles] Cycles [4] [live]\nScope [block] Cycles [4] [live]\n", 0, false},
      // The cycles are kept while the block view shows, and taken along when it switches.
      {"*", "Scope [block] Cycles [5] [live]\n", 0, false},
      {"**1", "Scope [block] Cycles [5] [live]\nScope [block] Cycles [6] [live]\n"
              "Scope [cycles] Cycles [6] [live]\n", 6, false},
      {"1/", "Scope [cycles] Cycles [4] [live]\nScope [cycles] Cycles [3] [live]\n", 3, false},
      // 1 to 16: a key past either end prints the end again.
      {"1////", "Scope [cycles] Cycles [4] [live]\nScope [cycles] Cycles [3] [live]\n"
                "Scope [cycles] Cycles [2] [live]\nScope [cycles] Cycles [1] [live]\n"
                "Scope [cycles] Cycles [1] [live]\n", 1, false},
      {"2", "Scope [block] Cycles [4] [frozen]\n", 0, true},
      {"22", "Scope [block] Cycles [4] [frozen]\nScope [block] Cycles [4] [live]\n", 0, false},
      // The synthesizer's keys, the preset key and the keys the description leaves unused
      // that are not the scope's: no line, nothing changed.
      {"0a+-9.w4", "(not a scope key)\n(not a scope key)\n(not a scope key)\n(not a scope key)\n"
                   "(not a scope key)\n(not a scope key)\n(not a scope key)\n(not a scope key)\n",
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto program = std::make_unique<Program>();
    ScopeWindow scope;
    EXPECT_EQ(press(*program, scope, c.keys), c.printed);
    EXPECT_EQ(int32_t(program->scope_cycles), c.view);
    EXPECT_EQ(scope.frozen, c.frozen);
  }
  auto program = std::make_unique<Program>();
  ScopeWindow scope;
  const std::string printed = press(*program, scope, "1" + std::string(20, '*'));
  EXPECT_EQ(printed.substr(printed.rfind("Scope")), "Scope [cycles] Cycles [16] [live]\n");
  EXPECT_EQ(int32_t(program->scope_cycles), 16);
}

class ScopeWindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    set_environment("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    scope.window = SDL_SetVideoMode(640, 800, 32, SDL_SWSURFACE);
    ASSERT_NE(scope.window, nullptr) << SDL_GetError();
    ASSERT_TRUE(scope.screen.create());
    context.scope_cycles = &program->scope_cycles;
  }
  void TearDown() override { SDL_Quit(); }

  void play() { stream_callback(nullptr, block.data(), int32_t(block.size()), &context); }

  std::unique_ptr<Program> program = std::make_unique<Program>();
  ScopeWindow scope;
  StreamContext context{&program->voice, &scope.screen};
  std::vector<unsigned char> block = std::vector<unsigned char>(stream_buffer_bytes);
};

TEST_F(ScopeWindowKeys, FrozenWindowKeepsItsPictureUntilTheKeyLetsGo) {
  play();
  ASSERT_TRUE(present_picture(scope));
  const std::vector<uint32_t> held = rgb_of(scope.window);

  press(*program, scope, "2");
  program->voice.LFO1.freq = 3.0f;  // a key: the next picture differs
  play();
  EXPECT_FALSE(present_picture(scope)) << "a new picture shown while frozen";
  EXPECT_EQ(picture_wait_ms(scope, program->voice), 500) << "nothing to wait for while frozen";
  EXPECT_TRUE(present_picture(scope, true)) << "the window lost its pixels";
  EXPECT_EQ(rgb_of(scope.window), held);

  press(*program, scope, "2");
  ASSERT_TRUE(present_picture(scope));
  EXPECT_NE(rgb_of(scope.window), held);
  EXPECT_EQ(rgb_of(scope.window), rgb_of(scope.screen.taken()));
}

#ifdef SCOPESYNTH_PICTURE_PNG
TEST_F(ScopeWindowKeys, PictureKeyWritesThePictureShownToTheFirstFreeName) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / "scope_keys_test_pictures";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  {
    std::FILE* taken = std::fopen("scopesynth-2.png", "wb");  // someone's file: kept as it is
    ASSERT_NE(taken, nullptr);
    std::fclose(taken);
  }

  press(*program, scope, "1");  // the cycles view
  play();
  ASSERT_TRUE(present_picture(scope));
  EXPECT_EQ(press(*program, scope, "3"), "Picture [scopesynth-1.png]\n");
  program->voice.note = 70;
  play();
  ASSERT_TRUE(present_picture(scope));
  EXPECT_EQ(press(*program, scope, "3"), "Picture [scopesynth-3.png]\n");

  EXPECT_EQ(std::filesystem::file_size("scopesynth-2.png"), 0u);
  const std::vector<uint32_t> shown = rgb_of(scope.window);
  EXPECT_EQ(png_pixels("scopesynth-3.png"), shown);
  EXPECT_NE(png_pixels("scopesynth-1.png"), shown);
  EXPECT_EQ(png_pixels("scopesynth-1.png").size(), shown.size());

#ifndef _WIN32
  // A folder that has gone away: the line says why, and nothing else happens.
  std::filesystem::remove_all(folder);
  const std::string printed = press(*program, scope, "3");
  EXPECT_EQ(printed.rfind("Picture [not written: scopesynth-1.png: ", 0), 0u) << printed;
#endif
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
}
#endif
