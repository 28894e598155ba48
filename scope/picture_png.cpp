#include "scope/picture_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "scope/picture.h"
#include "scope/picture_surface.h"

namespace {

// libpng reports a fatal error by a long jump back into write_rows(); the message is kept for
// the caller. Warnings (none are expected for a plain RGB image) are dropped.
struct PngErrors {
  char message[200] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Everything between setjmp and the long jump is plain data: no destructor is skipped.
bool write_rows(std::FILE* file, const uint32_t* pixels, int pitch_bytes, PngErrors* errors) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(errors->message, sizeof errors->message, "no memory for libpng");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(errors->message, sizeof errors->message, "no memory for libpng");
    return false;
  }
  png_byte row[kScopeWidth * 3];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Fixed settings, not libpng's adaptive defaults, so that the bytes depend on the picture
  // alone: zlib's fastest level (a replay writes a picture per block, and a picture of a few
  // traces on black packs well at any level), and the "up" filter, which suits rows that
  // mostly repeat the one above.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, kScopeWidth, kScopeHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
  for (int y = 0; y < kScopeHeight; ++y) {
    const auto* words = reinterpret_cast<const uint32_t*>(bytes + size_t(y) * size_t(pitch_bytes));
    for (int x = 0; x < kScopeWidth; ++x) {
      const uint32_t pixel = words[x];
      row[3 * x] = png_byte(pixel >> 16);
      row[3 * x + 1] = png_byte(pixel >> 8);
      row[3 * x + 2] = png_byte(pixel);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_picture_png(const char* path, const uint32_t* pixels, int pitch_bytes,
                       std::string* error) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  PngErrors errors;
  bool written = write_rows(file, pixels, pitch_bytes, &errors);
  if (!written) *error = std::string(path) + ": " + errors.message;
  // A full disk shows at the last write or the close.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (written) *error = std::string(path) + ": " + std::strerror(errno);
    written = false;
  }
  if (std::fclose(file) != 0 && written) {
    *error = std::string(path) + ": " + std::strerror(errno);
    written = false;
  }
  return written;
}

bool write_surface_png(const char* path, const SDL_Surface* surface, std::string* error) {
  if (!can_hold_picture(surface)) {
    *error = std::string(path) + ": the surface is not a 640 x 800 picture of 32-bit pixels";
    return false;
  }
  return write_picture_png(path, static_cast<const uint32_t*>(surface->pixels), surface->pitch,
                           error);
}
