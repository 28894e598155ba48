// The presets' file operations on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/file_system.h"

const char kPathSeparator = '\\';

namespace {

// Windows' own text for its last error, on one line.
std::string reason(const std::string& path) {
  const DWORD code = GetLastError();
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 text, sizeof text, nullptr);
  std::string said = text;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
    said.pop_back();
  }
  if (said.empty()) said = "error " + std::to_string(code);
  return path + ": " + said;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool ends_with(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  // File names on Windows ignore case: "Bass.TXT" is a .txt file.
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.data() + name.size() - suffix.size(),
                        int(suffix.size()), suffix.data(), int(suffix.size())) == CSTR_EQUAL;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool is_absolute_path(const std::string& path) {
  // "C:\...", "C:/...", or a share's "\\server\...".
  return (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) ||
         (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
}

std::string default_data_folder() {
  const char* roaming = std::getenv("APPDATA");
  if (roaming == nullptr || roaming[0] == '\0') return "";
  return roaming;
}

bool make_folders(const std::string& path, std::string* error) {
  // Each part from the top, made where missing; a drive ("C:") or a share's name is there.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = path.find_first_of("\\/", end + 1);
    const std::string part = path.substr(0, end);
    if (part.empty() || part.back() == ':' || is_folder(part)) continue;
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        end == std::string::npos) {
      *error = reason(part);
      return false;
    }
  }
  if (!is_folder(path)) {
    *error = path + ": not a folder";
    return false;
  }
  return true;
}

bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool list_files(const std::string& folder, const std::string& suffix,
                std::vector<std::string>* names, std::string* error) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    *error = reason(folder);
    return false;
  }
  do {
    const std::string name = found.cFileName;
    if (name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !ends_with(name, suffix)) {
      continue;
    }
    names->push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string* error) {
  // The new file is hidden (a leading '.') and lacks the final name's suffix until the move,
  // so that no listing takes it for a finished one; the process id keeps two programs apart.
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string temporary =
      folder + "\\.scopesynth-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  const HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = reason(temporary);
    return false;
  }
  DWORD wrote = 0;
  // Flushed before the move: a crash right after it must not leave an empty file behind the
  // final name.
  bool done = WriteFile(file, text.data(), DWORD(text.size()), &wrote, nullptr) &&
              wrote == DWORD(text.size()) && FlushFileBuffers(file);
  if (!done) *error = reason(temporary);
  CloseHandle(file);
  if (done && !MoveFileExA(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    done = false;
    *error = reason(path);
  }
  if (!done) DeleteFileA(temporary.c_str());
  return done;
}
