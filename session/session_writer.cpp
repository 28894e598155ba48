/*
 * Appends a session's lines to a file through stdio and keeps track of how much of it is known to
 * be whole. Lines count as buffered until flush() succeeds; only then do the byte count and last
 * frame move to the whole side. The first failed write or flush goes to fail(), which closes the
 * file and cuts it back to that count.
 */
#include "session/session_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

bool SessionWriter::create(const std::string& path, std::string* error) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  failed_ = false;
  failure_.clear();
  whole_bytes_ = buffered_bytes_ = 0;
  // -1 means no event yet, which fail() words as "before its first event".
  last_whole_frame_ = last_buffered_frame_ = -1;
  return true;
}

bool SessionWriter::put(const char* text, size_t bytes) {
  if (file_ == nullptr || failed_) return false;
  if (std::fwrite(text, 1, bytes, file_) != bytes) {
    fail(errno);
    return false;
  }
  buffered_bytes_ += bytes;
  return true;
}

bool SessionWriter::write_header(const SessionHeader& header) {
  const std::string text = format_session_header(header);
  return put(text.data(), text.size());
}

bool SessionWriter::write_event(const SessionEvent& event) {
  char line[kSessionLineBytes];
  const size_t bytes = format_session_event(event, line, sizeof line);
  if (!put(line, bytes)) return false;
  last_buffered_frame_ = event.frame;
  return true;
}

bool SessionWriter::flush() {
  if (file_ == nullptr || failed_) return false;
  if (std::fflush(file_) != 0) {
    fail(errno);
    return false;
  }
  // After 70 flushed bytes, "16384 key 101" and its newline add 14: success moves the mark to 84,
  // failure cuts back to 70.
  whole_bytes_ += buffered_bytes_;
  buffered_bytes_ = 0;
  last_whole_frame_ = last_buffered_frame_;
  return true;
}

void SessionWriter::fail(int error_number) {
  failed_ = true;
  failure_ = path_ + ": " + std::strerror(error_number) + "; the session file ends " +
             (last_whole_frame_ >= 0 ? "at frame " + std::to_string(last_whole_frame_)
                                     : std::string("before its first event"));
  // Part of a line may have reached the file before the write failed: cut it back to the
  // whole lines (a file that cannot be cut, /dev/full say, is left as it is).
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(path_, ignored)) {
    std::filesystem::resize_file(path_, whole_bytes_, ignored);
  }
}

void SessionWriter::close() {
  if (file_ == nullptr) return;
  flush();
  // flush() may have failed and closed the file already, hence the second null test.
  if (file_ != nullptr && std::fclose(file_) != 0 && !failed_) {
    failed_ = true;
    failure_ = path_ + ": " + std::strerror(errno);
  }
  file_ = nullptr;
}

void SessionWriter::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!path_.empty()) std::remove(path_.c_str());
}
