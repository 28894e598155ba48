// The scope picture written as PNG and read back with libpng's own reader: the same pixels,
// and the same bytes from one write to the next.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scope/picture_png.h"
#include "tests/support/scope_support.h"

namespace {

// TempDir ends with a path separator, so plain concatenation gives a full path. The prefix goes in
// front of the whole name, even one that holds a folder.
std::string temp_path(const char* name) {
  return testing::TempDir() + "picture_png_test_" + name;
}

// Binary mode keeps line-end translation from altering the bytes. A file that cannot be opened
// gives an empty vector, so callers assert that the write succeeded before they compare.
std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A picture with every trace colour in it: LFO1 and LFO2 moving, OSC1 as a pulse.
std::vector<uint32_t> colourful_picture() {
  scope_reference::Settings settings;
  settings.lfo_freq[0] = 3.0f;
  settings.lfo_freq[1] = 0.7f;
  settings.osc1_type = 4;
  return scope_reference::picture(settings).pixels;
}

TEST(PicturePng, ReadsBackAsTheSamePixels) {
  const std::vector<uint32_t> pixels = colourful_picture();
  const std::string path = temp_path("read_back.png");
  std::string error;
  // The third argument is the length of a row in bytes: 640 pixels of four bytes each.
  ASSERT_TRUE(write_picture_png(path.c_str(), pixels.data(), 640 * 4, &error)) << error;

  png_image image{};
  // libpng refuses to read into a png_image whose version is not set; the other fields must start
  // at zero.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 800u);
  // The begin call filled in the file's own format. Asking for RGB must come before
  // PNG_IMAGE_SIZE, which then counts three bytes a pixel: 640 * 800 * 3 = 1536000.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Bytes 0x12, 0x34, 0x56 become 0x123456. The top byte stays zero, so the source pixel's must
    // be zero too.
    const uint32_t read = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    ASSERT_EQ(read, pixels[i]) << "first difference at row " << i / 640 << ", column " << i % 640;
  }
  std::remove(path.c_str());
}

TEST(PicturePng, TheSamePictureGivesTheSameBytes) {
  const std::vector<uint32_t> pixels = colourful_picture();
  const std::string first = temp_path("first.png");
  const std::string second = temp_path("second.png");
  std::string error;
  ASSERT_TRUE(write_picture_png(first.c_str(), pixels.data(), 640 * 4, &error)) << error;
  ASSERT_TRUE(write_picture_png(second.c_str(), pixels.data(), 640 * 4, &error)) << error;
  EXPECT_EQ(file_bytes(first), file_bytes(second));
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST(PicturePng, AFileThatCannotBeCreatedIsNamedInTheError) {
  const std::vector<uint32_t> pixels(640 * 800, 0);
  // Opening a file for writing does not create its parent folder, so the write fails.
  const std::string path = temp_path("no_such_folder/picture.png");
  std::string error;
  EXPECT_FALSE(write_picture_png(path.c_str(), pixels.data(), 640 * 4, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(PicturePng, ASurfaceTooSmallIsRefused) {
  // The masks give 0xRRGGBB pixels, as in the picture; 320 by 200 is below its 640 by 800.
  SDL_Surface* small = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 200, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(small, nullptr);
  const std::string path = temp_path("small.png");
  std::string error;
  EXPECT_FALSE(write_surface_png(path.c_str(), small, &error));
  EXPECT_FALSE(error.empty());
  SDL_FreeSurface(small);
}

}  // namespace
