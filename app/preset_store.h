// Where presets are kept: the folder scopesynth/presets in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share; %APPDATA% on Windows), its presets listed in name
// order, new ones saved there as preset-001.txt, preset-002.txt, ... and never half written.
// Main thread.
#pragma once

#include <string>
#include <vector>

// The presets folder, as the environment names it now; empty when it names none (no
// XDG_DATA_HOME and no home). XDG_DATA_HOME counts only when it is an absolute path: a relative
// one is ignored, as XDG's rules for it say.
std::string preset_folder();

// The path of the preset `name` in `folder`.
std::string preset_path(const std::string& folder, const std::string& name);

// The name of `path` when it is a file right inside `folder`, otherwise empty.
std::string preset_name(const std::string& path, const std::string& folder);

// The presets of `folder` (its *.txt files), in name order. False, with the reason in
// `error`, when the folder cannot be read; a folder not made yet holds none.
bool list_presets(const std::string& folder, std::vector<std::string>* names,
                  std::string* error);

// Saves `text` in `folder` (made if missing) as preset-NNN.txt, NNN one above the highest
// number there (at least three digits). The file's path goes to `path`; false, with the reason
// in `error`, when it cannot be saved.
bool save_new_preset(const std::string& folder, const std::string& text, std::string* path,
                     std::string* error);

// The file that --preset's word names: the file itself when there is one, otherwise the
// preset of that name in `folder` (NAME or NAME.txt). False, with a line in `error`, when
// there is neither.
bool find_preset(const std::string& file_or_name, const std::string& folder, std::string* path,
                 std::string* error);
