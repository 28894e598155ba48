// The presets' file operations on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/file_system.h"

const char kPathSeparator = '/';

namespace {

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

bool ends_with(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_folder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Writes all of `text` to `fd`, through short writes and interruptions.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += std::size_t(wrote);
  }
  return true;
}

}  // namespace

bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string default_data_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return "";
  return std::string(home) + "/.local/share";
}

bool make_folders(const std::string& path, std::string* error) {
  // Each part from the top, made where missing: as `mkdir -p`, private to the user (0700), as
  // XDG data folders are made.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = reason(part);
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (!is_folder(path)) {
    *error = path + ": not a folder";
    return false;
  }
  return true;
}

bool is_file(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool list_files(const std::string& folder, const std::string& suffix,
                std::vector<std::string>* names, std::string* error) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return true;  // no presets saved yet
    *error = reason(folder);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || !ends_with(name, suffix)) continue;
    if (is_file(folder + "/" + name)) names->push_back(name);
  }
  closedir(dir);
  return true;
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string* error) {
  // The new file is hidden (a leading '.') and lacks the final name's suffix until the rename,
  // so that no listing takes it for a finished one.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temporary = folder + "/.scopesynth-XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    *error = reason(folder);
    return false;
  }
  // Flushed before the rename: a crash right after it must not leave an empty file behind the
  // final name.
  bool done = write_all(fd, text) && fsync(fd) == 0;
  if (!done) *error = reason(temporary);
  if (close(fd) != 0 && done) {
    done = false;
    *error = reason(temporary);
  }
  if (!done) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = reason(path);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
