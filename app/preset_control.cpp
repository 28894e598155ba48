/*
 * Connects preset files to the running program, at start through a file or name and later through
 * two keys. Reading fills a separate Preset that is applied only once the whole file was accepted,
 * so a refused file leaves the sound as it was. The shelf carries the position between calls:
 * saving or starting with a preset sets the current name, and the next load goes on from there.
 */
#include "app/preset_control.h"

#include <string>
#include <vector>

#include "app/added_keys.h"
#include "app/preset_file.h"
#include "app/session_recorder.h"
#include "app/preset_store.h"

namespace {

void tell(const std::vector<std::string>& problems, std::FILE* err) {
  for (const std::string& problem : problems) {
    std::fprintf(err, "scopesynth: %s\n", problem.c_str());
  }
}

void save(Program& program, PresetShelf& shelf, std::FILE* out, std::FILE* err) {
  std::string path, error;
  if (!save_new_preset(shelf.folder, format_preset(preset_of(program)), &path, &error)) {
    std::fprintf(err, "scopesynth: the preset was not saved: %s\n", error.c_str());
    return;
  }
  // Reached only after a successful save, so a failed one leaves the position of the load key
  // where it was.
  shelf.current = preset_name(path, shelf.folder);
  std::fprintf(out, "Preset saved [%s]\n", path.c_str());
}

void load_next(Program& program, PresetShelf& shelf, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  std::string error;
  if (shelf.folder.empty() || !list_presets(shelf.folder, &names, &error)) {
    // The folder test short-circuits the listing, so no error text has been set yet in this case.
    if (shelf.folder.empty()) error = "neither XDG_DATA_HOME nor a home folder is set";
    std::fprintf(err, "scopesynth: the presets cannot be listed: %s\n", error.c_str());
    return;
  }
  if (names.empty()) {
    std::fprintf(out, "Preset [0/0] none in [%s]\n", shelf.folder.c_str());
    return;
  }
  // The first name after the current one; after the last, the first again.
  std::size_t next = 0;
  while (next < names.size() && !(shelf.current < names[next])) ++next;
  // The search relies on the names being in ascending order. With a, b, c: current b stops at c,
  // current c runs to 3 and wraps to 0, and an empty current stops at a. Comparing by order rather
  // than equality still finds the successor when the current file is gone from the folder.
  if (next == names.size()) next = 0;
  shelf.current = names[next];  // a refused one is passed over by the next press

  const std::string path = preset_path(shelf.folder, names[next]);
  Preset preset;
  std::vector<std::string> problems;
  const bool loaded = read_preset_file(path, &preset, &problems);
  tell(problems, err);
  if (loaded) {
    apply_preset(program, preset);
    record_session_preset(program, preset);  // when recording: applied at its frame there too
  }
  std::fprintf(out, "Preset [%d/%d] %s [%s]\n", int(next) + 1, int(names.size()),
               loaded ? "loaded" : "not loaded", path.c_str());
}

}  // namespace

bool read_start_preset(const std::string& file_or_name, PresetShelf& shelf, Preset* preset,
                       std::string* path, std::FILE* err) {
  std::string error;
  if (!find_preset(file_or_name, shelf.folder, path, &error)) {
    std::fprintf(err, "scopesynth: --preset: %s\n", error.c_str());
    return false;
  }
  std::vector<std::string> problems;
  if (!read_preset_file(*path, preset, &problems)) {
    tell(problems, err);
    std::fprintf(err, "scopesynth: --preset: %s is not loaded\n", path->c_str());
    return false;
  }
  shelf.current = preset_name(*path, shelf.folder);
  return true;
}

void apply_start_preset(Program& program, const Preset& preset, const std::string& path,
                        std::FILE* out) {
  apply_preset(program, preset);
  std::fprintf(out, "Preset loaded [%s]\n", path.c_str());
}

void take_preset_key(Program& program, PresetShelf& shelf, int key, std::FILE* out,
                     std::FILE* err) {
  // A plain char may be signed, so the constant is made unsigned before it is compared with the
  // int key code.
  if (key == static_cast<unsigned char>(kSavePresetKey)) save(program, shelf, out, err);
  if (key == static_cast<unsigned char>(kNextPresetKey)) load_next(program, shelf, out, err);
}
