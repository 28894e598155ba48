// The scope's picture as a PNG file: 640 x 800, 8-bit RGB, through libpng.
//
// The file holds the pixels and nothing that changes from run to run (no time, no text
// chunks), at a fixed compression level and filter, so the same picture gives the same bytes
// on every run and on every target built with the same libpng and zlib.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// Writes the 640 x 800 picture at `pixels` (32-bit 0xRRGGBB words, `pitch_bytes` from one row
// to the next) to `path`, replacing a file that is there. False with `*error` set (the path
// and what failed) when the file cannot be created or written.
bool write_picture_png(const char* path, const uint32_t* pixels, int pitch_bytes,
                       std::string* error);

// The same for a picture surface (scope/picture_surface.h's can_hold_picture()); false with
// `*error` set for a surface that cannot hold one.
bool write_surface_png(const char* path, const SDL_Surface* surface, std::string* error);
