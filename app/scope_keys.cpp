/*
 * Turns a key into a change of the scope's view, or into a picture file, and prints the outcome.
 * The chosen cycle count lives in the window's `cycles`, while the program's `scope_cycles` is
 * what the audio thread reads, with 0 for the block view. Keys that change the view or the count
 * also announce new pictures, so that the main loop waits only briefly for them.
 */
#include "app/scope_keys.h"

#include <string>

#include "app/added_keys.h"

#ifdef SCOPESYNTH_PICTURE_PNG
#include "scope/picture_png.h"
#endif

namespace {

// The first scopesynth-N.png that is not there yet, N from 1, in the current folder; empty
// when all of them up to the last are taken.
std::string free_picture_name() {
  constexpr int kLastNumber = 9999;
  for (int n = 1; n <= kLastNumber; ++n) {
    std::string name = "scopesynth-" + std::to_string(n) + ".png";
    // Opening for reading tests whether the name is taken without creating or changing anything.
    std::FILE* there = std::fopen(name.c_str(), "rb");
    if (there == nullptr) return name;
    std::fclose(there);
  }
  return {};
}

void write_picture(const ScopeWindow& scope, std::FILE* out) {
  const std::string name = free_picture_name();
  std::string error;
#ifdef SCOPESYNTH_PICTURE_PNG
  if (name.empty()) {
    error = "scopesynth-1.png to scopesynth-9999.png are all taken";
  } else if (write_surface_png(name.c_str(), scope.screen.taken(), &error)) {
    std::fprintf(out, "Picture [%s]\n", name.c_str());
    return;
  }
#else
  (void)scope;
  error = "this build writes no PNG pictures";
#endif
  std::fprintf(out, "Picture [not written: %s]\n", error.c_str());
}

}  // namespace

void print_scope_status(const Program& program, const ScopeWindow& scope, std::FILE* out) {
  std::fprintf(out, "Scope [%s] Cycles [%d] [%s]\n",
               program.scope_cycles > 0 ? "cycles" : "block", int(scope.cycles),
               scope.frozen ? "frozen" : "live");
}

bool handle_scope_key(Program& program, ScopeWindow& scope, int key, std::FILE* out) {
  const bool cycles_view = program.scope_cycles > 0;
  switch (key) {
    case kScopeViewKey:
      // The count survives in `scope.cycles` while 0 is published, so switching back restores it.
      program.scope_cycles = cycles_view ? 0 : scope.cycles;
      expect_new_pictures(scope);
      break;
    case kFewerCyclesKey:
      if (scope.cycles > kFewestCycles) scope.cycles -= 1;
      // In the block view only the kept count moves: from 4, '*' makes it 5 and `scope_cycles`
      // stays 0 until '1' publishes the 5.
      if (cycles_view) program.scope_cycles = scope.cycles;
      expect_new_pictures(scope);
      break;
    case kMoreCyclesKey:
      if (scope.cycles < kMostCycles) scope.cycles += 1;
      if (cycles_view) program.scope_cycles = scope.cycles;
      expect_new_pictures(scope);
      break;
    case kFreezeKey:
      scope.frozen = !scope.frozen;
      break;
    case kPictureKey:
      write_picture(scope, out);
      // Returns early because this key prints its own line instead of the status line.
      return true;
    default:
      return false;
  }
  print_scope_status(program, scope, out);
  return true;
}
