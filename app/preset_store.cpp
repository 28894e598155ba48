/*
 * Keeps presets as text files in one folder and turns names into paths and back. Saving makes the
 * folder, lists what is there, takes the highest number found plus one and hands the text to an
 * atomic write. Listing and saving share the suffix, so a saved file shows up in the next listing.
 * Failures come back as false with a line in `error`.
 */
#include "app/preset_store.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/file_system.h"

namespace {

constexpr const char* kSuffix = ".txt";
constexpr const char* kSavedPrefix = "preset-";

// NNN of "preset-NNN.txt", or 0 for any other name.
long saved_number(const std::string& name) {
  const std::size_t prefix = std::char_traits<char>::length(kSavedPrefix);
  const std::size_t suffix = std::char_traits<char>::length(kSuffix);
  // The length test demands at least one character between prefix and suffix, and keeps the
  // unsigned subtraction below from wrapping: "preset-.txt" gives 0.
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kSavedPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
  // Nine digits at most, so the value and the one above it fit even a 32-bit long.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

std::string preset_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == kPathSeparator)) {
    return folder + name;
  }
  return folder + kPathSeparator + name;
}

std::string preset_name(const std::string& path, const std::string& folder) {
  const std::string inside = preset_path(folder, "");
  // `inside` ends in a separator, so a sibling folder whose name merely starts the same does not
  // match.
  if (folder.empty() || path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0) {
    return "";
  }
  const std::string name = path.substr(inside.size());
  return name.find_first_of("/\\") == std::string::npos ? name : "";
}

std::string preset_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string data = xdg != nullptr && is_absolute_path(xdg) ? xdg : default_data_folder();
  if (data.empty()) return "";
  return preset_path(preset_path(data, "scopesynth"), "presets");
}

bool list_presets(const std::string& folder, std::vector<std::string>* names,
                  std::string* error) {
  names->clear();
  if (!list_files(folder, kSuffix, names, error)) return false;
  std::sort(names->begin(), names->end());
  return true;
}

bool save_new_preset(const std::string& folder, const std::string& text, std::string* path,
                     std::string* error) {
  if (folder.empty()) {
    *error = "no folder for presets: neither XDG_DATA_HOME nor a home folder is set";
    return false;
  }
  std::vector<std::string> names;
  // A folder that cannot be listed stops the save: numbering would otherwise restart at 1 and
  // could hit an existing preset.
  if (!make_folders(folder, error) || !list_presets(folder, &names, error)) return false;
  long highest = 0;
  // The last name will not do, since preset-1000.txt sorts before preset-999.txt.
  for (const std::string& name : names) highest = std::max(highest, saved_number(name));
  std::string number = std::to_string(highest + 1);
  // 8 becomes "008", while 1000 stays as it is; the test also keeps the unsigned subtraction from
  // wrapping.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  *path = preset_path(folder, kSavedPrefix + number + kSuffix);
  return write_file_atomically(*path, text, error);
}

bool find_preset(const std::string& file_or_name, const std::string& folder, std::string* path,
                 std::string* error) {
  // The order decides: a file of that very name wins over a preset in the folder.
  std::vector<std::string> tried = {file_or_name};
  if (!folder.empty()) {
    tried.push_back(preset_path(folder, file_or_name));
    tried.push_back(preset_path(folder, file_or_name + kSuffix));
  }
  for (const std::string& candidate : tried) {
    if (is_file(candidate)) {
      *path = candidate;
      return true;
    }
  }
  *error = "'" + file_or_name + "' is neither a file nor a preset in " +
           (folder.empty() ? std::string("the presets folder (none is set)") : folder);
  return false;
}
