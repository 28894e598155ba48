// scopesynth: choose the sound output, open the scope window, create the voice, play the
// stream, answer keys until '.', then close the stream and the sound library.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/audio_stream.h"
#include "console/console.h"
#include "device/alsa_configuration.h"
#include "device/device_backend.h"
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
#include "app/session_recorder.h"
#include "app/session_replay.h"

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

// The name of the program's client of a JACK server.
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

// The sound library plays through the system's devices (PortAudio's host APIs, and JACK through
// a client of our own). Installed at the library's first use, which makes the library:
// --jack's step, or just before the dialog in a plain start, so that the library's own close
// at exit is registered after quit_sdl_at_exit and the console's restore, and runs before them.
// An ALSA configuration that PortAudio cannot use leaves its outputs out, said here in one line.
void use_devices() {
  const std::string alsa_problem = alsa_configuration_problem();
  if (!alsa_problem.empty()) {
    std::fprintf(stderr, "scopesynth: ALSA's configuration could not be read: %s\n",
                 alsa_problem.c_str());
  }
  use_sound_backend(make_device_backend(kJackClientName));
}

// --jack: JACK is the output type in force before the dialog; false, with one line saying why,
// where there is no JACK to play through.
bool use_jack() {
  use_devices();
  switch (sound_use_jack(kJackClientName)) {
    case SoundJack::ready: return true;
    case SoundJack::unsupported:
      std::fputs("scopesynth: --jack: this build cannot play through JACK\n", stderr);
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

// --replay: the session rendered offline; no device, window or console.
int replay(const Options& options) {
  ReplayRequest request;
  request.session_path = options.replay_path;
  request.wav_path = options.wav_path;
  request.pictures_dir = options.pictures_dir;
  request.from_frame = options.from_frame;
  request.to_frame = options.to_frame;
  request.progress = stdout_is_terminal() ? stdout : nullptr;
  return replay_session(request);
}

// --record: the session file, created before the dialog so that a file that cannot be created
// is told before anything else happens. Null, the line printed, when it cannot be created.
SessionRecorder* create_recorder(const Options& options) {
  auto* recorder = new (std::nothrow) SessionRecorder;
  std::string error = "no memory for the session's recorder";
  if (recorder == nullptr || !recorder->create(options.record_path, &error)) {
    std::fprintf(stderr, "scopesynth: %s\n", error.c_str());
    delete recorder;
    return nullptr;
  }
  return recorder;
}

// The session's header: how this run plays, once the dialog has chosen the output.
SessionHeader session_header(const Options& options) {
  SessionHeader header;
  header.program_version = SCOPESYNTH_VERSION;
  header.rate_hz = mix_rate;
  header.block_frames = kBlockFrames;
  header.sub_block_frames = options.sub_block_frames;
  header.output = FSOUND_GetOutput();
  header.output_name = sound_output_type_name(header.output);
  header.driver = FSOUND_GetDriver();
  const char* driver_name = FSOUND_GetDriverName(header.driver);
  header.driver_name = driver_name != nullptr ? driver_name : "";
  return header;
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
  if (!options.replay_path.empty()) return replay(options);
  sound_use_device_latency(double(options.latency_ms) / 1000.0);
  PresetShelf presets;  // the presets folder, and where the next preset key goes on from
  presets.folder = preset_folder();
  Preset start_preset;
  std::string start_preset_path;
  if (!options.preset.empty() && !read_start_preset(options.preset, presets, &start_preset,
                                                    &start_preset_path, stderr)) {
    return 2;
  }
  SessionRecorder* recorder = nullptr;  // kept to the end, as the program is
  if (!options.record_path.empty()) {
    recorder = create_recorder(options);
    if (recorder == nullptr) return 1;
  }
  if (options.jack && !use_jack()) {
    if (recorder != nullptr) recorder->discard();
    return 1;
  }

  start_process();
  ConsoleSession console;  // single keys without echo; the terminal restored on every way out
  if (!options.jack) use_devices();  // --jack's step has installed it

  const OutputDialogEnd dialog = select_output(console_read_key);
  if (dialog != OutputDialogEnd::ready && recorder != nullptr) recorder->discard();
  switch (dialog) {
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
  if (options.scope_cycles) program->scope_cycles = scope->cycles;
  program->presets = &presets;
  if (!options.preset.empty()) apply_start_preset(*program, start_preset, start_preset_path, stdout);
  if (recorder != nullptr) {
    if (!recorder->start(session_header(options), *program)) return fail("no memory for the voice");
    program->recorder = recorder;
    // The start preset, as the recording program is to start: its settings at frame 0.
    if (!options.preset.empty()) record_session_preset(*program, start_preset);
    if (program->scope_cycles > 0) {
      // --scope=cycles: the view from the first frame, as a replay is to draw it.
      SessionEvent view;
      view.kind = SessionEventKind::scope;
      view.a = program->scope_cycles;
      record_session_event(*program, view);
    }
  }

  if (!start_stream(*program, scope->screen, options.sub_block_frames)) {
    std::printf("Error!\n");
    std::printf("%s\n", sound_error_text(FSOUND_GetError()));
    close_sound(*program);
    if (recorder != nullptr) recorder->finish(0);
    return 1;
  }
  console_defer_termination();  // from here a termination request ends the loop, not the process
  if (options.midi) open_midi(*program, options);

  const int status = run_main_loop(*program, *scope);
  close_midi(*program);
  close_sound(*program);
  if (recorder != nullptr) recorder->finish(program->stream_context.frames_rendered);
  return status;
}
