// Placeholder until the oscilloscope lands: draws nothing.
#include "scope/picture_exchange.h"
#include "scope/scope.h"

void clear_surface(SDL_Surface*) {}
void plot_pixel(SDL_Surface*, int32_t, int32_t, uint32_t) {}
void draw_scope(Voice&, SDL_Surface*) {}

// Nothing to free, since create() below allocates no surface.
PictureExchange::~PictureExchange() = default;
bool PictureExchange::create() { return true; }
SDL_Surface* PictureExchange::drawing() const { return nullptr; }
void PictureExchange::publish() {}
// Null means no new picture, the ordinary answer between two published ones.
SDL_Surface* PictureExchange::take_latest() { return nullptr; }
