#include "app/output_dialog.h"

#include <cstdint>

#include "sound/fsound.h"
#include "app/select_output.h"
#include "synth/stream_format.h"

namespace {

// Reads a key once everything printed so far is out, so that a prompt is seen before the
// dialog waits, even when standard output is a pipe.
int read_key_after(std::FILE* out, const std::function<int()>& read_key) {
  std::fflush(out);
  return read_key();
}

// The version compared as the float it is stored in (3.7400000095367431640625).
constexpr float kRequiredVersion = 3.74f;
constexpr int32_t kSoftwareChannels = 32;
constexpr int kEsc = 27;
constexpr int kEndOfInput = -1;
constexpr const char* kSeparator = "---------------------------------------------------------\n";
constexpr const char* kPrompt = "Press a corresponding number or ESC to quit\n";

// The name printed before " Driver list": the library's own for its codes, else the sound
// back end's (say, "JACK Audio Connection Kit"), else empty.
const char* output_type_name(int32_t code) {
  switch (code) {
    case 0: return "NoSound";
    case 1: return "Windows Multimedia Waveout";
    case 2: return "Direct Sound";
    case 4: return "Open Sound System";
    case 5: return "Enlightment Sound Daemon";
    case 6: return "Alsa";
    case 7: return "ASIO";
    default: return sound_output_type_name(code);
  }
}

// The output type a menu key chooses, or -1 for a key that is no choice.
int32_t output_type_of_key(int key) {
  switch (key) {
    case '1': return 2;
    case '2': return 1;
    case '3': return 7;
    case '4': return 0;
    default: return -1;
  }
}

// Said where the driver list is empty: only Escape leaves the prompt.
constexpr const char* kNoDriver =
    "(no driver can play here: press ESC, then start a sound server, or choose 4 - NoSound)\n";

// One line of the driver list. The key that picks driver i is the character i places after
// '1': the first nine are numbered 1 to 9 as ever, and from the tenth on the line begins with
// its key (':', ';', '<', ...). Past '~' no printable key is left.
void print_driver_line(std::FILE* out, int32_t i, const char* name) {
  const int32_t key = '1' + i;
  if (i < 9) {
    std::fprintf(out, "%d - %s\n", int(i) + 1, name);
  } else if (key <= '~') {
    std::fprintf(out, "%c - %s\n", char(key), name);
  } else {
    std::fprintf(out, "  - %s (no key)\n", name);
  }
}

// A key code 0..255 read as a signed 8-bit character: 128..255 become negative.
int signed_char_of(int key) { return key < 128 ? key : key - 256; }

}  // namespace

OutputDialogEnd run_output_dialog(const std::function<int()>& read_key, std::FILE* out) {
  const float version = FSOUND_GetVersion();
  if (!(version >= kRequiredVersion)) {  // NaN is refused too
    std::fprintf(out,
                 "Error : You are using the wrong DLL version!  You should be using FMOD %.02f\n",
                 double(kRequiredVersion));
    return OutputDialogEnd::failed;
  }

  std::fputs(kSeparator, out);
  std::fputs("Output Type\n", out);
  std::fputs(kSeparator, out);
  std::fputs("1 - Direct Sound\n", out);
  std::fputs("2 - Windows Multimedia Waveout\n", out);
  std::fputs("3 - ASIO\n", out);
  std::fputs("4 - NoSound\n", out);
  std::fputs(kSeparator, out);
  std::fputs(kPrompt, out);

  for (;;) {
    const int key = read_key_after(out, read_key);
    if (key == kEndOfInput) return OutputDialogEnd::end_of_input;
    if (key == kEsc) return OutputDialogEnd::quit;
    const int32_t type = output_type_of_key(key);
    if (type >= 0) {
      FSOUND_SetOutput(type);  // a type this machine lacks is refused; the heading tells
      break;
    }
  }

  std::fputs(kSeparator, out);
  std::fputs(output_type_name(FSOUND_GetOutput()), out);
  std::fputs(" Driver list\n", out);
  std::fputs(kSeparator, out);
  const int32_t listed = FSOUND_GetNumDrivers();
  for (int32_t i = 0; i < FSOUND_GetNumDrivers(); ++i) {
    print_driver_line(out, i, FSOUND_GetDriverName(i));
  }
  if (listed <= 0) std::fputs(kNoDriver, out);
  std::fputs(kSeparator, out);
  std::fputs(kPrompt, out);

  int32_t driver = -1;
  while (driver < 0) {
    const int key = read_key_after(out, read_key);
    if (key == kEndOfInput) return OutputDialogEnd::end_of_input;
    const int code = signed_char_of(key);
    if (code == kEsc) return OutputDialogEnd::quit;
    const int32_t index = code - '1';
    if (index >= 0 && index < FSOUND_GetNumDrivers()) driver = index;
  }

  FSOUND_SetDriver(driver);
  if (!FSOUND_Init(mix_rate, kSoftwareChannels, 0)) {
    std::fputs("Error!\n", out);
    std::fprintf(out, "%s\n", sound_error_text(FSOUND_GetError()));
    return OutputDialogEnd::failed;
  }
  return OutputDialogEnd::ready;
}

OutputDialogEnd select_output(KeyReader read_key) {
  const OutputDialogEnd end = run_output_dialog(read_key, stdout);
  if (end == OutputDialogEnd::quit || end == OutputDialogEnd::end_of_input) {
    FSOUND_Close();  // nothing initialised yet, but the back end may have probed devices
  }
  if (end == OutputDialogEnd::end_of_input) {
    std::fflush(stdout);
    std::fputs("scopesynth: end of input before a sound output was chosen\n", stderr);
  }
  return end;
}
