// PortAudio is linked statically on Linux, so its debug print's own hook is ours to set:
// Debian's static library exports PaUtil_SetDebugPrintFunction (its shared one does not), and
// every line PortAudio prints ("Expression '...' failed in ...") goes through that hook. JACK's
// client library, which PortAudio's links, takes its error and information functions through
// its public API.
#include <jack/jack.h>

#include <mutex>

#include "device/backend_chatter.h"

// PortAudio's debug-print hook (src/common/pa_debugprint.h, which Debian does not install).
extern "C" {
typedef void (*PaUtilLogCallback)(const char* log);
void PaUtil_SetDebugPrintFunction(PaUtilLogCallback cb);
}

namespace {

void say_nothing(const char*) {}

}  // namespace

void silence_backend_chatter() {
  static std::once_flag once;
  std::call_once(once, [] {
    PaUtil_SetDebugPrintFunction(&say_nothing);
    jack_set_error_function(&say_nothing);
    jack_set_info_function(&say_nothing);
  });
}
