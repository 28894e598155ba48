// The checks of the output-dialog fuzz target, shared with the test that replays its seeds and
// the inputs of the faults it found: the start-up dialog fed any keys, against a scripted sound
// back end.
//
// The first three bytes script the back end (its version, how many drivers it lists, whether
// initialisation fails, which output types it offers); every further byte is a key, and after
// the last one the key source reports end of input. The dialog must end exactly where a plain
// model of its prompts says it ends: through a valid choice ('1' to '4', then a listed
// driver), through ESC, or at the end of input; never earlier, never later, and with the text
// that the prompts call for and nothing for an ignored key.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sound/fsound.h"
#include "app/output_dialog.h"
#include "app/select_output.h"
#include "tests/support/fake_backend.h"
#include "tests/support/captured_output.h"

namespace output_dialog_check {

const std::string kSep = "---------------------------------------------------------\n";
const std::string kPrompt = "Press a corresponding number or ESC to quit\n";
const std::string kMenu = kSep + "Output Type\n" + kSep + "1 - Direct Sound\n" +
                          "2 - Windows Multimedia Waveout\n" + "3 - ASIO\n" + "4 - NoSound\n" +
                          kSep + kPrompt;

// What went wrong, with where the dialog's text first differs from the model's.
inline std::string failure(const std::string& what, const std::string& got,
                           const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return what + "; texts differ at byte " + std::to_string(i) + ": got \"" + got.substr(i, 60) +
         "\", want \"" + want.substr(i, 60) + "\"";
}

inline const char* type_name(int32_t code) {
  switch (code) {
    case 0:
      return "NoSound";
    case 1:
      return "Windows Multimedia Waveout";
    case 2:
      return "Direct Sound";
    case 4:
      return "Open Sound System";
    case 5:
      return "Enlightment Sound Daemon";
    case 6:
      return "Alsa";
    case 7:
      return "ASIO";
    default:
      return "";
  }
}

inline FakeBackendScript script_from(const uint8_t* config) {
  FakeBackendScript script;
  const float versions[] = {3.74f, 3.73f, std::nextafter(3.74f, 0.0f), NAN, 5.0f};
  script.version = versions[config[0] % 5];
  for (int i = 0; i < config[1] % 96; ++i) {
    script.drivers.push_back("device " + std::to_string(i + 1));
  }
  script.check_error = (config[2] & 1) ? kErrorDeviceInit : kErrorNone;
  switch ((config[2] >> 1) & 3) {
    case 0:
      script.output_types = {kOutputAlsa};
      break;
    case 1:
      script.output_types = {kOutputAlsa, kOutputDirectSound};
      break;
    case 2:
      script.output_types = {};
      break;
    default:
      script.output_types = {kOutputWinMM, kOutputAsio, 9};
      break;
  }
  script.default_output_type =
      script.output_types.empty() ? kOutputAlsa : script.output_types.back();
  return script;
}

enum class Stop { quit, end_of_input, choice };

// Runs one input; empty when the dialog ended as the model says, else what differed.
inline std::string run(const uint8_t* data, size_t size) {
  if (size < 3) return "";
  use_sound_backend(
      std::make_unique<FakeBackend>(script_from(data), std::make_shared<FakeBackendLog>()));
  const std::vector<int> keys(data + 3, data + size);
  size_t next = 0;
  OutputDialogEnd end = OutputDialogEnd::failed;
  const std::string text = printed_by([&](std::FILE* out) {
    end = run_output_dialog([&] { return next < keys.size() ? keys[next++] : -1; }, out);
  });

  // The model: what the prompts accept, key by key.
  std::string want;
  size_t read = 0;
  Stop stop = Stop::end_of_input;
  if (!(FSOUND_GetVersion() >= 3.74f)) {
    want = "Error : You are using the wrong DLL version!  You should be using FMOD 3.74\n";
    if (end != OutputDialogEnd::failed || next != 0) {
      return failure("an old version went on", text, want);
    }
  } else {
    want = kMenu;
    bool type_chosen = false;
    while (read < keys.size()) {
      const int key = keys[read++];
      if (key == 27) {
        stop = Stop::quit;
        break;
      }
      if (key >= '1' && key <= '4') {
        type_chosen = true;
        break;
      }
    }
    if (type_chosen) {
      // The library's own answers after the choice: the type in force, its drivers.
      const int32_t count = FSOUND_GetNumDrivers();
      want += kSep + type_name(FSOUND_GetOutput()) + " Driver list\n" + kSep;
      // Numbered 1 to 9, then led by the key that picks them (':' for the tenth), up to '~'.
      for (int32_t i = 0; i < count; ++i) {
        const std::string name = FSOUND_GetDriverName(i);
        if (i < 9) {
          want += std::to_string(i + 1) + " - " + name + "\n";
        } else if ('1' + i <= '~') {
          want += std::string(1, char('1' + i)) + " - " + name + "\n";
        } else {
          want += "  - " + name + " (no key)\n";
        }
      }
      if (count <= 0) {
        want += "(no driver can play here: press ESC, then start a sound server, or choose 4 - "
                "NoSound)\n";
      }
      want += kSep + kPrompt;
      stop = Stop::end_of_input;
      while (read < keys.size()) {
        const int key = keys[read++];
        const int code = key < 128 ? key : key - 256;  // read as a signed 8-bit character
        if (code == 27) {
          stop = Stop::quit;
          break;
        }
        if (code - '1' >= 0 && code - '1' < count) {
          stop = Stop::choice;
          break;
        }
      }
    }
    if (next != read) {
      return failure(
          "the dialog read " + std::to_string(next) + " keys, not " + std::to_string(read), text,
          want);
    }
    switch (stop) {
      case Stop::quit:
        if (end != OutputDialogEnd::quit) return failure("ESC did not quit", text, want);
        break;
      case Stop::end_of_input:
        if (end != OutputDialogEnd::end_of_input) {
          return failure("the input ended but the dialog did not", text, want);
        }
        break;
      case Stop::choice:
        if (end == OutputDialogEnd::failed) {
          want += std::string("Error!\n") + sound_error_text(FSOUND_GetError()) + "\n";
        } else if (end != OutputDialogEnd::ready) {
          return failure("a valid driver did not end the dialog", text, want);
        }
        break;
    }
  }
  FSOUND_Close();
  if (text != want) return failure("the dialog's text", text, want);
  return "";
}

}  // namespace output_dialog_check
