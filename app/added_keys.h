// The console keys added to the described ones, every one named here so that no two additions
// take the same key. Each is a key the described controls leave unused: a key they ignore
// still prints the status block after its own action, so a described key is never changed.
// docs/scopesynth.1 lists each under CONSOLE KEYS (tests/manual_page_check.py checks it).
#pragma once

// Saves the current sound as a new preset (app/preset_control.h).
constexpr char kSavePresetKey = '0';
// Loads the next saved preset, in name order, after the last one saved or loaded.
constexpr char kNextPresetKey = '5';
// The scope's view: the block view or the cycles view (app/scope_keys.h).
constexpr char kScopeViewKey = '1';
// One cycle fewer or more in the cycles view (1 to 16).
constexpr char kFewerCyclesKey = '/';
constexpr char kMoreCyclesKey = '*';
// Holds the picture, or lets it go.
constexpr char kFreezeKey = '2';
// Writes the picture shown to a PNG file.
constexpr char kPictureKey = '3';
