// --replay FILE --wav OUT.wav [--pictures DIR] [--from FRAME] [--to FRAME]: a session played
// again offline, as fast as the machine renders, without a device, a window or a console.
//
// The blocks are rendered by the stream callback the live program plays through, on a program
// fresh from create_program(), each event applied at its frame as the audio thread applied it
// while recording: so the sound equals, sample for sample, what the live program gave its
// device, and each picture the window's. The WAV (16-bit stereo 44.1 kHz, through libsndfile)
// is written under a temporary name and renamed over OUT.wav only when all went well; with
// --pictures, block N's picture (after its 8192 frames) goes to DIR/NNNNNN.png.
//
// A session runs to its `end`; one cut short (a crash, a lost machine) runs to the end of the
// block of its last event.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "session/session_file.h"

struct ReplayRequest {
  std::string session_path;
  std::string wav_path;
  std::string pictures_dir;  // empty: no pictures
  int64_t from_frame = 0;
  int64_t to_frame = -1;     // -1: the session's end
  std::FILE* progress = nullptr;  // a terminal for the progress line; null: none
};

// Exit statuses: 0 done; 1 an output could not be written (one line on standard error, the
// existing OUT.wav left as it was); 2 the session file cannot be read or is faulty (one line,
// FILE:LINE, nothing written).
int replay_session(const ReplayRequest& request);

// The frame a session runs to: its `end`, else the end of the block of its last event.
int64_t session_end_frame(const Session& session);

// Renders `session` from frame 0 and hands each block's frames (interleaved 16-bit stereo) and
// picture (the window's after the block, `with_pictures`; otherwise a picture of no use) to
// `take_block`: (block index, frames, picture). Stops after the block holding frame
// `to_frame` - 1, or when `take_block` returns false. Used by the replay and its tests.
struct SDL_Surface;
template <typename TakeBlock>
bool render_session(const Session& session, int64_t to_frame, bool with_pictures,
                    TakeBlock&& take_block);
bool render_session_blocks(const Session& session, int64_t to_frame, bool with_pictures,
                           bool (*take_block)(void* user, int64_t block, const int16_t* frames,
                                              const SDL_Surface* picture),
                           void* user);

template <typename TakeBlock>
bool render_session(const Session& session, int64_t to_frame, bool with_pictures,
                    TakeBlock&& take_block) {
  using Take = std::remove_reference_t<TakeBlock>;
  return render_session_blocks(
      session, to_frame, with_pictures,
      [](void* user, int64_t block, const int16_t* frames, const SDL_Surface* picture) {
        return bool((*static_cast<Take*>(user))(block, frames, picture));
      },
      &take_block);
}
