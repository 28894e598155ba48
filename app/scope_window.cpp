#include "app/scope_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/audio_stream.h"
#include "app/process.h"
#include "scope/scope.h"
#include "console/quiet_stderr.h"
#include "synth/stream_format.h"

namespace {

// Without a display SDL falls back on a video driver that shows nothing; the user would play
// a synthesizer whose window never appears. Such a driver counts only when asked for by name.
bool invisible_video() {
  char name[32];
  if (SDL_VideoDriverName(name, sizeof name) == nullptr) return false;
  const bool invisible = std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return invisible && (asked == nullptr || std::strcmp(asked, name) != 0);
}

// While SDL probes its video drivers, the libraries of the drivers that fail (Wayland's
// client library, for one) write their own complaints to standard error; a failure is told in
// the program's one line instead.
int init_video_quietly() {
  QuietStandardError quiet;
  return SDL_Init(SDL_INIT_VIDEO);
}

}  // namespace

void prefer_plain_presentation() {
  // A new picture comes about five times a second: copying it into the window (X11 shared
  // memory) is cheap, while OpenGL on a machine without a graphics processor starts a software
  // rasteriser with threads of its own, for several times the whole program's CPU use. The
  // environment is SDL's way in for these hints; a value the user set wins.
  set_environment_default("SDL_RENDER_DRIVER", "software");
  set_environment_default("SDL_FRAMEBUFFER_ACCELERATION", "0");
}

const char* open_window(ScopeWindow& scope) {
  static char reason[256];
  if (init_video_quietly() != 0) {
    std::snprintf(reason, sizeof reason, "no display for the window: %s", SDL_GetError());
    return reason;
  }
  if (invisible_video()) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
      std::snprintf(reason, sizeof reason, "no display for the window: cannot open display %s",
                    display);
    } else {
      std::snprintf(reason, sizeof reason, "no display for the window (DISPLAY is not set)");
    }
    return reason;
  }
  SDL_WM_SetCaption("scopesynth", "scopesynth");  // the window manager's title
  // At the display's depth, any pixel format: the blit converts our 0xRRGGBB pictures.
  scope.window = SDL_SetVideoMode(kScopeWidth, kScopeHeight, 0, SDL_ANYFORMAT);
  if (scope.window == nullptr) {
    std::snprintf(reason, sizeof reason, "cannot open the %d x %d window: %s", kScopeWidth,
                  kScopeHeight, SDL_GetError());
    return reason;
  }
  if (!scope.screen.create()) {
    std::snprintf(reason, sizeof reason, "no memory for the oscilloscope pictures");
    return reason;
  }
  return nullptr;
}

namespace {

// A key changes the settings (or the view) at once; the audio thread draws their picture with
// its next block, at most a block and the drawing later. Three blocks leave room for a late
// block.
constexpr int kBlockMs = kBlockFrames * 1000 / mix_rate;  // 185
constexpr int kPictureDueMs = 3 * kBlockMs;

}  // namespace

void expect_new_pictures(ScopeWindow& scope) {
  scope.pictures_due_until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kPictureDueMs);
}

int picture_wait_ms(ScopeWindow& scope, const Voice& voice) {
  constexpr int kPictureMayComeWaitMs = 20;  // a ninth of a block: the picture is shown soon
  constexpr int kSteadyWaitMs = 500;         // two wake-ups a second

  const auto now = std::chrono::steady_clock::now();
  const VoiceReading settings = read_voice_settings(voice);
  const int32_t note = voice.note;
  if (settings != scope.seen_settings || note != scope.seen_note) {
    scope.seen_settings = settings;
    scope.seen_note = note;
    scope.pictures_due_until = now + std::chrono::milliseconds(kPictureDueMs);
  }
  const bool may_come =
      !scope.frozen && (!scope.screen.taken_is_steady() || now < scope.pictures_due_until);
  return may_come ? kPictureMayComeWaitMs : kSteadyWaitMs;
}

bool present_picture(ScopeWindow& scope, bool again) {
  SDL_Surface* picture = scope.frozen ? nullptr : scope.screen.take_latest();
  if (picture == nullptr && again) picture = scope.screen.taken();
  if (picture == nullptr) return false;
  SDL_BlitSurface(picture, nullptr, scope.window, nullptr);
  SDL_Flip(scope.window);
  return true;
}
