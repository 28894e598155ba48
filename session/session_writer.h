// Writes a session file as it is played: the header, then event lines, flushed by the caller
// (the recorder flushes at least once a block).
//
// A write that fails (a full disk, a lost file system) is told once, as one line; the file is
// then cut back to its last whole line and nothing more is written, while the program plays on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "session/session_file.h"

class SessionWriter {
 public:
  SessionWriter() = default;
  ~SessionWriter() { close(); }
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  // Creates the file (replacing one that is there). False with "PATH: why" in `*error`.
  bool create(const std::string& path, std::string* error);

  // Lines into the file's buffer; false once writing has failed.
  bool write_header(const SessionHeader& header);
  bool write_event(const SessionEvent& event);
  // Hands what is buffered to the system. False once writing has failed; the first failure
  // cuts the file back to its last whole line and puts its one line into failure().
  bool flush();
  // Flushes and closes; the file stays.
  void close();
  // Closes and removes the file (nothing was played).
  void discard();

  bool failed() const { return failed_; }
  // The line that tells the failure: "PATH: why; the session file ends at frame N".
  const std::string& failure() const { return failure_; }

 private:
  bool put(const char* text, size_t bytes);
  void fail(int error_number);

  std::FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
  std::string failure_;
  uint64_t whole_bytes_ = 0;   // the file's bytes up to the end of the last line flushed
  uint64_t buffered_bytes_ = 0;  // written into the buffer since
  int64_t last_whole_frame_ = -1;  // the frame of the last event flushed
  int64_t last_buffered_frame_ = -1;
};
