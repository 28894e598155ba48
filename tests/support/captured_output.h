// A stream for code that prints to a FILE*, and the text it received: an in-memory stream
// (open_memstream) on POSIX; on Windows, which has none, a temporary file in binary mode, so
// that "\n" stays one byte as on POSIX.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

class CapturedOutput {
 public:
  CapturedOutput() {
#ifdef _WIN32
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "sst", 0, name) == 0) {
      std::abort();
    }
    path_ = name;
    stream_ = std::fopen(name, "w+b");
#else
    stream_ = open_memstream(&buffer_, &size_);
#endif
    if (stream_ == nullptr) std::abort();
  }

  ~CapturedOutput() {
    if (stream_ != nullptr) std::fclose(stream_);
#ifdef _WIN32
    std::remove(path_.c_str());
#else
    std::free(buffer_);
#endif
  }

  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::FILE* stream() const { return stream_; }

  // The text that has left the stream's buffer so far (what the code flushed), without
  // flushing anything itself.
  std::string flushed() const {
#ifdef _WIN32
    std::string text;
    if (std::FILE* in = std::fopen(path_.c_str(), "rb")) {
      char chunk[4096];
      std::size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
      std::fclose(in);
    }
    return text;
#else
    return std::string(buffer_, size_);
#endif
  }

  // Closes the stream; everything printed to it.
  std::string text() {
    std::fclose(stream_);
    stream_ = nullptr;
    return flushed();
  }

 private:
  std::FILE* stream_ = nullptr;
#ifdef _WIN32
  std::string path_;
#else
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
#endif
};

// What `print(FILE*)` prints.
template <typename Print>
std::string printed_by(Print&& print) {
  CapturedOutput out;
  print(out.stream());
  return out.text();
}

// The lines of printed text, without their ends; a last line with no end is marked so.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}
