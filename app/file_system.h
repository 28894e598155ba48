// The few file operations the presets need, whose body differs between platforms: where a
// user's data lives, folders made as needed, a folder's files listed, and a file written so
// that it is never seen half written. One body per platform (file_system_posix.cpp,
// file_system_win32.cpp), chosen by the build. Main thread.
#pragma once

#include <string>
#include <vector>

// The separator of a path's parts ('/', or '\' on Windows).
extern const char kPathSeparator;

// Whether `path` is absolute (starts at a root or, on Windows, a drive or share).
bool is_absolute_path(const std::string& path);

// The folder that holds a user's data when XDG_DATA_HOME does not name one: $HOME/.local/share
// on POSIX, %APPDATA% on Windows; empty when the environment names no home.
std::string default_data_folder();

// Makes the folder `path` and those above it that are missing (new ones only the user's own,
// 0700, on POSIX). False, with the reason in `error`, when it is not there afterwards.
bool make_folders(const std::string& path, std::string* error);

// Whether `path` is a regular file (or a link to one).
bool is_file(const std::string& path);

// The names (not paths) of the files in `folder` whose names end in `suffix`, hidden ones
// (a leading '.') left out, in no particular order. A folder that does not exist has none.
// False, with the reason in `error`, when the folder cannot be read.
bool list_files(const std::string& folder, const std::string& suffix,
                std::vector<std::string>* names, std::string* error);

// Writes `text` to `path` whole or not at all: into a new file beside it, flushed to the disk,
// which then takes the place of `path` in one step (rename; MoveFileEx on Windows, replacing
// a file of that name). False, with the reason in `error`, and nothing left behind, when a
// step fails.
bool write_file_atomically(const std::string& path, const std::string& text, std::string* error);
