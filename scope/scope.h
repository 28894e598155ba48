// The oscilloscope picture: a 640 x 800 surface of 32-bit 0xRRGGBB pixels, drawn for every
// audio block from a silent re-run of the voice (or left as it is where that provably draws
// the same picture again).
//
// The picture is not drawn from the rendered samples: `draw_scope` runs the voice again from
// time zero for 12,802 steps, without its note step, and plots eight traces per step, so the
// picture stays the same from block to block while the settings do not change. The traces,
// in plotting order (a later one overwrites an earlier one on the same pixel), with
// v = OSC1's output x 10000 stored as a float:
//   1 LFO4 output    120 + 100 x out   red     0xFF0000
//   2 LFO3 output    120 + 100 x out   red     0xFF0000
//   3 LFO2 output    120 + 100 x out   green   0x00FF00
//   4 LFO1 output    120 + 100 x out   blue    0x0000FF
//   5 OSC1 output    120 + v / 200     white   0xFFFFFF
//   6 OSC1 aampl     240 + aampl / 200 grey    0xF0F0F0
//   7 baseline       120               magenta 0xFF00FF
//   8 OSC1 output    450 + v / 300     white   0xFFFFFF
// Each row value is evaluated in double from its float inputs and truncated toward zero, never
// rounded to a float first: at the start settings the LFO outputs are a hair below zero
// (sin(6.2831853) < 0), so their traces fall on row 119, just above the baseline.
//
// A picture that a pass would draw again is not: redraw_scope() leaves the pass out when the
// record of the newest published picture stands in for it (scope/pass_record.h).
//
// Every function here runs on the audio thread inside the stream callback: no allocation, no
// lock other than the surface lock of the clear, no I/O.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "scope/pass_record.h"
#include "scope/picture.h"
#include "scope/picture_exchange.h"
#include "synth/voice.h"


// The scope pass. Saves the `time` of OSC1 and LFO1..LFO4 and sets them to 0; steps the voice
// (voice_step without the note step, so OSC1 keeps the frequency the last audio frame gave it)
// while x, a float advanced by 0.05 per step in double, stays below 640: 12,802 steps, plotting
// the eight traces in column trunc(x) at each; then puts the five times back bit for bit. The
// applied fields and outputs keep what the last step left; OSC2 is not touched. A type-5 LFO
// draws from the voice's random sequence just as in the audio.
//
// Presenting is not done here: the caller hands the surface to the thread that shows it. A
// surface that is null, not 32 bits per pixel or smaller than 640 x 800 gets no pixel (the
// pass still runs, so the voice's state ends the same). With `record`, the pass notes there
// what it read and left, and whether it can be repeated; with `rows`, it flags there every row
// it drew into.
void draw_scope(Voice& voice, SDL_Surface* surface, ScopePassRecord* record = nullptr,
                DrawnRows* rows = nullptr);

// The stream callback's picture, after the audio block. When the record of the newest picture
// published stands in for a pass now (the settings read now are those it read at every step,
// and it drew no random number), the voice's applied fields and outputs are set as that pass
// left them and nothing is drawn or published: the main thread already has that picture.
// Otherwise the drawing surface is cleared (the rows drawn since its last clear), the pass
// draws into it and the picture is published with its record.
void redraw_scope(Voice& voice, PictureExchange& screen);
