// The replay of a build without libsndfile and libpng: it says so.
#include "app/session_replay.h"

int replay_session(const ReplayRequest&) {
  std::fputs("scopesynth: --replay: this build cannot replay sessions (it was built without "
             "libsndfile and libpng)\n", stderr);
  return 1;
}
