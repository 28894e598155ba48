// scopesynth: choose the sound output, open the scope window, create the voice, play the
// stream, answer keys until '.', then close the stream and the sound library.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/audio_stream.h"
#include "console/console.h"
#include "device/portaudio_backend.h"
#include "app/main_loop.h"
#include "app/midi_control.h"
#include "app/options.h"
#include "app/preset.h"
#include "app/preset_control.h"
#include "app/preset_store.h"
#include "app/program.h"
#include "app/scope_window.h"
#include "app/process.h"
#include "app/select_output.h"

// Where SDL brings an entry wrapper of its own (SDLmain on Windows, which would start the
// program as a windowed one with its output sent to files), its header renames main. This
// program is its own console entry, doing what that wrapper does in start_process(), so main
// keeps its name and SDLmain is never linked.
#undef main

namespace {

// The program-wide objects; created once and never destroyed (the audio thread uses them until
// the sound library is closed, and the exit-time handler below reads `program`).
ScopeWindow* scope = nullptr;
Program* program = nullptr;

// The name of the program's client of a JACK server (--jack).
constexpr const char* kJackClientName = "scopesynth";

// SDL_Quit at process exit, unless a stream is still playing then. Every way the program
// ends by itself closes the sound first; a stream left playing means a library ended the
// process from under the main loop, as Xlib does when the display goes away, and SDL_Quit
// would wait on that dead display forever, spinning. The sound library has stopped the
// stream by then: it closes itself at exit, before this handler runs.
void quit_sdl_at_exit() {
  if (program != nullptr && program->stream != nullptr) return;
  SDL_Quit();
}

// What runs before the program proper: SDL with no subsystem yet, SDL_Quit at process exit
// (registered first, so it runs after every later exit handler), and console output that
// appears line by line even through a pipe.
void start_process() {
  prefer_plain_presentation();  // while this is the only thread
  SDL_Init(SDL_INIT_NOPARACHUTE);
  std::atexit(quit_sdl_at_exit);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void print_help() {
  std::printf("[aqzs edrftg yhujik olpm our] modifier les trucs \n");
  std::printf("[+-] change type OSC1 [7894] le type des LFO1234\n");
  std::printf("[wxcvbn,;] pour les notes (foireuxmaismarche)\n");
}

// The sound library plays through PortAudio. Installed at the library's first use, which
// makes the library: --jack's step, or just before the dialog in a plain start, so that the
// library's own close at exit is registered after quit_sdl_at_exit and the console's restore,
// and runs before them.
void use_portaudio() { use_sound_backend(make_portaudio_backend()); }

// --jack: JACK is the output type in force before the dialog; false, with one line saying why,
// where there is no JACK to play through.
bool use_jack() {
  use_portaudio();
  switch (sound_use_jack(kJackClientName)) {
    case SoundJack::ready: return true;
    case SoundJack::unsupported:
      std::fputs("scopesynth: --jack: this build cannot play through JACK (its PortAudio has "
                 "no JACK support)\n", stderr);
      break;
    case SoundJack::no_server:
      std::fputs("scopesynth: --jack: no JACK server is running (start one first, or leave "
                 "out --jack)\n", stderr);
      break;
  }
  FSOUND_Close();
  return false;
}

// A start-up failure after the sound library is ready: one line, the library closed.
int fail(const char* what) {
  std::fprintf(stderr, "scopesynth: %s\n", what);
  FSOUND_Close();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "scopesynth: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (options.midi_list) return list_midi(options);
  PresetShelf presets;  // the presets folder, and where the next preset key goes on from
  presets.folder = preset_folder();
  Preset start_preset;
  std::string start_preset_path;
  if (!options.preset.empty() && !read_start_preset(options.preset, presets, &start_preset,
                                                    &start_preset_path, stderr)) {
    return 2;
  }
  if (options.jack && !use_jack()) return 1;

  start_process();
  ConsoleSession console;  // single keys without echo; the terminal restored on every way out
  if (!options.jack) use_portaudio();  // --jack's step has installed it

  switch (select_output(console_read_key)) {
    case OutputDialogEnd::ready: break;
    case OutputDialogEnd::quit: return 0;
    case OutputDialogEnd::failed:
    case OutputDialogEnd::end_of_input: return 1;
  }

  scope = new (std::nothrow) ScopeWindow;
  if (scope == nullptr) return fail("no memory for the window");
  if (const char* missing = open_window(*scope)) return fail(missing);
  clear_console();
  print_help();

  program = create_program();
  if (program == nullptr) return fail("no memory for the voice");
  program->presets = &presets;
  if (!options.preset.empty()) apply_start_preset(*program, start_preset, start_preset_path, stdout);

  if (!start_stream(*program, scope->screen, options.sub_block_frames)) {
    std::printf("Error!\n");
    std::printf("%s\n", sound_error_text(FSOUND_GetError()));
    close_sound(*program);
    return 1;
  }
  console_defer_termination();  // from here a termination request ends the loop, not the process
  if (options.midi) open_midi(*program, options);

  const int status = run_main_loop(*program, *scope);
  close_midi(*program);
  close_sound(*program);
  return status;
}
