// Console output on Windows: standard output itself (the C runtime offers no stream of the
// program's own making).
#include "console/console_output.h"

std::FILE* console_output() { return stdout; }

void console_output_drain(int) { std::fflush(stdout); }
