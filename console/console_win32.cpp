// The console on Windows: the console's input mode for single keys, its restoration on every
// way out, the termination requests (Ctrl-C, Ctrl-Break, the console window closing), and the
// wait for input under the key core (console/console_input.h), which watches the window's
// messages too.
//
// Keys come from the console's input records (ReadConsoleInput), never from _kbhit/_getch:
// those miss keys whose character is 0 until another key follows, on some consoles. A key
// press is turned into the codes _getch gives for it (console/console_key_event_win32.h); mouse
// and focus records give nothing. Decoded codes wait in a queue, so the
// key test can look ahead without losing a key. When standard input is a pipe or a file, a
// reader thread of its own reads it and its bytes are the keys, unchanged.
//
// A console control handler runs on a thread the system starts for each event. Everything it
// touches is an atomic or a handle created before the handler is installed.
#include <windows.h>

#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "console/console.h"
#include "console/console_input.h"
#include "console/console_key_event_win32.h"

namespace {

// The status a console program ends with when Ctrl-C, Ctrl-Break or the closing of its
// console ends it, as Windows' own default handler gives it (STATUS_CONTROL_C_EXIT).
constexpr DWORD kTerminationExitCode = 0xC000013Au;

// --- The session: console mode and termination requests ------------------------------------

HANDLE g_input = nullptr;  // standard input's handle when the session began
DWORD g_saved_mode = 0;    // the console's input mode found at the start
// True while our mode may be in force. Cleared by whoever restores first, so the destructor,
// the exit handler and a control handler restore once between them.
std::atomic<bool> g_mode_applied{false};
std::atomic<bool> g_requests_deferred{false};
std::atomic<bool> g_request_recorded{false};
// Set, and kept set, once a deferred termination request has been recorded: the waits watch it.
std::atomic<HANDLE> g_wake{nullptr};
bool g_handler_installed = false;
bool g_exit_handler_registered = false;

void restore_console() {
  if (g_mode_applied.exchange(false)) SetConsoleMode(g_input, g_saved_mode);
}

void restore_console_at_exit() { restore_console(); }

// Ends the process at once for a termination request, console restored: as abrupt as the
// request itself, without running the exit handlers, which may wait on what is stuck.
[[noreturn]] void end_now() {
  restore_console();
  TerminateProcess(GetCurrentProcess(), kTerminationExitCode);
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // Nothing but the console needs putting back before the stream runs.
  if (!g_requests_deferred.load()) end_now();
  // The first request counts; a second one means the orderly end is not coming.
  if (g_request_recorded.exchange(true)) end_now();
  if (HANDLE wake = g_wake.load()) SetEvent(wake);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console is closing (or the session ending): the system ends the process as soon as
  // this handler returns, or a few seconds after the event in any case. Hold on while the main
  // thread closes the sound and returns from main, whose exit ends this thread too.
  for (;;) Sleep(INFINITE);
}

// --- Keys -----------------------------------------------------------------------------------

constexpr DWORD kRecordsPerRead = 32;

struct KeyInput {
  bool started = false;
  bool console = false;  // standard input is a console: input records
  HANDLE handle = nullptr;
  KeyCodes codes;
};

KeyInput g_in;

// How long the start waits for the pipe reader's first bytes: ample for a thread to start and
// return from a read whose bytes are there, even under emulation, and short enough not to be
// noticed at the start of a program.
constexpr DWORD kFirstHandOverMs = 200;

// The pipe or file reader: a thread of its own blocks in ReadFile and hands the bytes over
// under a lock; `g_pipe_ready` is set while bytes or the end of input wait to be taken.
CRITICAL_SECTION g_pipe_lock;
HANDLE g_pipe_ready = nullptr;
unsigned char g_pipe_bytes[256];
int g_pipe_count = 0;        // under g_pipe_lock
bool g_pipe_ended = false;   // under g_pipe_lock
HANDLE g_pipe_room = nullptr;  // set while the buffer has room

DWORD WINAPI read_pipe(void*) {
  for (;;) {
    WaitForSingleObject(g_pipe_room, INFINITE);
    unsigned char bytes[64];
    DWORD n = 0;
    const BOOL ok = ReadFile(g_in.handle, bytes, sizeof bytes, &n, nullptr);
    EnterCriticalSection(&g_pipe_lock);
    if (!ok || n == 0) {
      g_pipe_ended = true;  // the end of a pipe or a file, or an error: no more keys
    } else {
      for (DWORD i = 0; i < n; ++i) g_pipe_bytes[g_pipe_count++] = bytes[i];
      if (g_pipe_count + 64 > int(sizeof g_pipe_bytes)) ResetEvent(g_pipe_room);
    }
    SetEvent(g_pipe_ready);
    LeaveCriticalSection(&g_pipe_lock);
    if (!ok || n == 0) return 0;
  }
}

KeyInput& input() {
  if (!g_in.started) {
    g_in.started = true;
    g_in.handle = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    g_in.console = GetConsoleMode(g_in.handle, &mode) != 0;
    if (!g_in.console) {
      InitializeCriticalSection(&g_pipe_lock);
      g_pipe_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      g_pipe_room = CreateEventA(nullptr, TRUE, TRUE, nullptr);
      HANDLE thread = nullptr;
      if (g_in.handle != nullptr && g_in.handle != INVALID_HANDLE_VALUE && g_pipe_ready &&
          g_pipe_room) {
        thread = CreateThread(nullptr, 0, read_pipe, nullptr, 0, nullptr);
      }
      if (thread != nullptr) {
        CloseHandle(thread);
        // Bytes already waiting in a pipe or a file are keys waiting now, but the reader thread
        // has only just started: give it a moment to hand over its first read, so the first key
        // test sees them as it would on a console. An empty pipe costs this wait once.
        WaitForSingleObject(g_pipe_ready, kFirstHandOverMs);
      } else {
        g_in.codes.ended = true;  // no standard input to read
      }
    }
  }
  return g_in;
}

// The codes of one key record, `repeat` times over while there is room.
void push_key_event(KeyInput& in, const KEY_EVENT_RECORD& key) {
  const DecodedKeys keys = decode_key_event(key);
  if (keys.count == 0) return;
  for (WORD i = 0; i < key.wRepeatCount && in.codes.queue.room() >= keys.count; ++i) {
    for (int c = 0; c < keys.count; ++c) in.codes.queue.push(keys.codes[c]);
  }
}

// Takes the input records that are there, without waiting, and decodes their keys.
void read_console_records(KeyInput& in) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in.handle, &waiting)) {
      in.codes.ended = true;  // the console is gone: no more keys can come
      return;
    }
    if (waiting == 0) return;
    // A record gives at most two codes (its repeat count is cut to the room left).
    DWORD take = waiting < kRecordsPerRead ? waiting : kRecordsPerRead;
    const DWORD room = DWORD(in.codes.queue.room() / 2);
    if (room == 0) return;  // the rest stays in the console until keys are taken
    if (take > room) take = room;
    INPUT_RECORD records[kRecordsPerRead];
    DWORD got = 0;
    if (!ReadConsoleInputA(in.handle, records, take, &got)) {
      in.codes.ended = true;
      return;
    }
    if (got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT) push_key_event(in, records[i].Event.KeyEvent);
    }
  }
}

// Takes what the pipe reader has handed over.
void read_pipe_bytes(KeyInput& in) {
  EnterCriticalSection(&g_pipe_lock);
  int taken = 0;
  while (taken < g_pipe_count && in.codes.queue.room() > 0) {
    in.codes.queue.push(g_pipe_bytes[taken++]);
  }
  for (int i = taken; i < g_pipe_count; ++i) g_pipe_bytes[i - taken] = g_pipe_bytes[i];
  g_pipe_count -= taken;
  if (g_pipe_count + 64 <= int(sizeof g_pipe_bytes)) SetEvent(g_pipe_room);
  if (g_pipe_count == 0 && g_pipe_ended) in.codes.ended = true;
  if (g_pipe_count == 0 && !g_pipe_ended) ResetEvent(g_pipe_ready);
  LeaveCriticalSection(&g_pipe_lock);
}

void read_available(KeyInput& in) {
  if (in.codes.ended) return;
  if (in.console) {
    read_console_records(in);
  } else {
    read_pipe_bytes(in);
  }
}

// Waits at most `timeout_ms` (INFINITE: without limit) for input, a deferred termination
// request or, with `window`, a message for this thread's windows; then decodes what has come.
// True when a window message came in (it stays queued for SDL).
bool pump(KeyInput& in, DWORD timeout_ms, bool window) {
  HANDLE handles[2];
  DWORD count = 0;
  if (!in.codes.ended) handles[count++] = in.console ? in.handle : g_pipe_ready;
  if (HANDLE wake = g_wake.load()) handles[count++] = wake;
  DWORD result;
  if (window) {
    // MWMO_INPUTAVAILABLE: a message already in the queue ends the wait too, not only one that
    // arrives after the last look at the queue (SDL may have peeked at it without taking it).
    result = MsgWaitForMultipleObjectsEx(count, handles, timeout_ms, QS_ALLINPUT,
                                         MWMO_INPUTAVAILABLE);
  } else if (count > 0) {
    result = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
  } else {
    Sleep(timeout_ms);
    result = WAIT_TIMEOUT;
  }
  read_available(in);
  return window && result == WAIT_OBJECT_0 + count;
}

}  // namespace

ConsoleSession::ConsoleSession() {
  g_requests_deferred.store(false);
  g_request_recorded.store(false);
  if (g_wake.load() == nullptr) g_wake.store(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (HANDLE wake = g_wake.load()) ResetEvent(wake);
  g_input = GetStdHandle(STD_INPUT_HANDLE);
  const bool console = GetConsoleMode(g_input, &g_saved_mode) != 0;
  if (console && !g_exit_handler_registered) {
    // exit() from anywhere skips the destructor of a session that lives in main; this
    // handler restores the console then.
    g_exit_handler_registered = std::atexit(restore_console_at_exit) == 0;
  }
  g_handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  if (console) {
    // Keys one at a time, as typed, without echo. Processed input stays on, so Ctrl-C and
    // Ctrl-Break still reach the control handler instead of arriving as keys; mouse and
    // window-size records are not wanted.
    const DWORD mode = (g_saved_mode | ENABLE_PROCESSED_INPUT) &
                       ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                              ENABLE_WINDOW_INPUT);
    // Set before the change: a request between the two then restores settings that are
    // still in force, which does no harm.
    g_mode_applied.store(true);
    SetConsoleMode(g_input, mode);
  }
}

ConsoleSession::~ConsoleSession() {
  restore_console();
  if (g_handler_installed) SetConsoleCtrlHandler(on_console_event, FALSE);
  g_handler_installed = false;
}

KeyCodes& console_key_codes() { return input().codes; }

bool console_wait_for_input(int timeout_ms, bool window) {
  return pump(input(), timeout_ms < 0 ? INFINITE : DWORD(timeout_ms), window);
}

// The window's messages come to this thread's queue, which the wait always watches once the
// window is open.
bool console_watches_window() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void console_defer_termination() { g_requests_deferred.store(true); }

int console_termination_status() {
  return g_request_recorded.load() ? static_cast<int>(kTerminationExitCode) : 0;
}
