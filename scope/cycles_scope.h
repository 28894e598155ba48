// The cycles view: the oscilloscope picture locked to the voice's own phase.
//
// The block view (scope/scope.h) re-runs the voice from time zero, so it shows the first 0.3 s
// of a fresh start: about 130 cycles of a 440 Hz voice, a blur. The cycles view re-runs it,
// silently, from where the audio stands (the running times the last frame left, which the next
// block starts from) and spreads N cycles of OSC1 across the width, N from 1 to 16. Its
// horizontal axis is OSC1's running time itself, the phase that its waveform is computed from,
// not the clock: a step lands at column 640 x (phase - start) / (N cycles), and the picture
// starts where that phase begins a whole cycle (1.0 of time for the sine, pulse and noise
// waveforms, 10.0 for the ramps, as the oscillator's ramps last). So the waveform stands still
// whatever the note, the bend or an LFO on the pitch: they change how many steps a cycle takes,
// never where in the picture a phase is drawn. An LFO on the phase (LFO3) moves the waveform
// against its running time, and the picture shows it moving.
//
// Each step gives the block view's eight traces with the same row formulas and colours; the
// steps are joined by straight lines, since at a high note one step spans several columns.
// The start of the cycle lies between two steps: the line between them is cut at column 0, so
// the picture begins at the cycle's start exactly, not at the step after it. A phase that runs
// backwards (a negative frequency) is locked where it falls through a cycle's start and drawn
// left to right as it goes on.
//
// The pass never makes more steps than the block view's (12,802), the wait for a cycle's start
// included: 16 cycles of a sine always fit from about 59 Hz up, 4 cycles from about 17 Hz;
// below that the picture may end short of the right edge. Where no cycle starts within the
// first half of those steps (a sine below 7 Hz, no frequency at all) the picture starts where
// the phase then stands, free-running.
//
// Audio thread, inside the stream callback: no allocation, no lock other than the surface lock
// of the clear, no I/O.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "scope/picture.h"
#include "scope/picture_exchange.h"
#include "synth/voice.h"

constexpr int32_t kFewestCycles = 1;
constexpr int32_t kMostCycles = 16;
constexpr int32_t kDefaultCycles = 4;

// The cycles pass: from the running times of OSC1 and LFO1..LFO4 as they are, steps the voice
// (voice_step without the note step, OSC1 at the frequency the last audio frame gave it) until
// `cycles` cycles of OSC1's phase (clamped to 1..16) have crossed the picture or the step limit
// is reached, drawing the eight traces; then puts the five running times back bit for bit. The
// applied fields and outputs keep what the last step left; OSC2 is not touched; a type-5
// oscillator draws from the voice's random sequence as in the audio. A surface that cannot hold
// the picture gets no pixel (the pass still runs). With `rows`, every row drawn into is flagged
// there. True when the picture starts at a cycle's start, false when it runs free.
bool draw_cycles(Voice& voice, SDL_Surface* surface, int32_t cycles, DrawnRows* rows = nullptr);

// The stream callback's picture in the cycles view: the drawing surface cleared (the rows drawn
// since its last clear), the cycles pass drawn into it, the picture published. Nothing stands
// in for the pass: it starts wherever the audio stands, so two passes seldom draw alike.
void redraw_cycles(Voice& voice, PictureExchange& screen, int32_t cycles);
