// Placeholder until the console key layer lands: plain blocking reads of standard input.
#include "app/console.h"

#include <poll.h>
#include <unistd.h>

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool console_key_waiting() {
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

int console_read_key() {
  unsigned char c;
  return read(0, &c, 1) == 1 ? c : -1;
}

void console_wait_for_key(int timeout_ms) {
  pollfd p{0, POLLIN, 0};
  poll(&p, 1, timeout_ms);
}

void console_defer_signals() {}
int console_termination_signal() { return 0; }
