// What presets do in the program: --preset FILE|NAME starts it with a preset, the key '0' saves
// the sound as a new preset in the presets folder and the key '1' loads the next one there
// (app/added_keys.h). Each key's line comes before its status block, in the block's style:
//
//   Preset saved [/home/me/.local/share/scopesynth/presets/preset-003.txt]
//   Preset [1/3] loaded [/home/me/.local/share/scopesynth/presets/preset-001.txt]
//   Preset [0/0] none in [/home/me/.local/share/scopesynth/presets]
//
// A preset that cannot be loaded is told on standard error, one line per wrong line of the
// file, and nothing of it is applied.
#pragma once

#include <cstdio>
#include <string>

#include "app/preset.h"
#include "app/program.h"

// The program's presets: their folder and where the next key goes on from.
struct PresetShelf {
  std::string folder;   // the presets folder (preset_folder()); empty when none can be named
  std::string current;  // the name in the folder of the preset last saved or loaded, or empty
};

// --preset, before the dialog: reads the preset that `file_or_name` names into `preset`, its
// path into `path`. False, with every problem told on `err`, when there is none or it is
// refused; the program then ends with status 2 before anything else.
bool read_start_preset(const std::string& file_or_name, PresetShelf& shelf, Preset* preset,
                       std::string* path, std::FILE* err);

// --preset, before the stream starts: the preset applied, its note started, so that the first
// block is already its sound and no random first note replaces it; its line on `out`.
void apply_start_preset(Program& program, const Preset& preset, const std::string& path,
                        std::FILE* out);

// The preset keys: the key's action and its line, before the status block that every key
// prints (handle_console_key). Other keys do nothing here. Main thread.
void take_preset_key(Program& program, PresetShelf& shelf, int key, std::FILE* out,
                     std::FILE* err);
