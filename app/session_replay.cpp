#include "app/session_replay.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "app/audio_stream.h"
#include "app/midi_control.h"
#include "app/program.h"
#include "app/session_events.h"
#include "scope/picture_exchange.h"
#include "scope/picture_png.h"
#include "synth/stream_format.h"

namespace {

bool changes_sound(SessionEventKind kind) {
  return kind != SessionEventKind::silence && kind != SessionEventKind::end;
}

void say(const std::string& line) { std::fprintf(stderr, "scopesynth: %s\n", line.c_str()); }

// The WAV being written, under its temporary name until it is whole.
class WavOutput {
 public:
  ~WavOutput() {
    if (file_ != nullptr) sf_close(file_);
    if (!temp_path_.empty()) std::remove(temp_path_.c_str());
  }

  bool open(const std::string& path, std::string* error) {
    path_ = path;
    // Beside the final file, so that the rename stays on one file system.
    temp_path_ = path + ".partial";
    SF_INFO info{};
    info.samplerate = mix_rate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(temp_path_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
      *error = temp_path_ + ": " + sf_strerror(nullptr);
      temp_path_.clear();
      return false;
    }
    return true;
  }

  bool write(const int16_t* frames, int64_t count, std::string* error) {
    if (count <= 0) return true;
    if (sf_writef_short(file_, frames, sf_count_t(count)) != sf_count_t(count)) {
      *error = temp_path_ + ": " + sf_strerror(file_);
      return false;
    }
    return true;
  }

  // Closes the file and renames it over the final name.
  bool commit(std::string* error) {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
      *error = temp_path_ + ": " + sf_error_number(closed);
      return false;
    }
    std::error_code failure;
    std::filesystem::rename(temp_path_, path_, failure);
    if (failure) {
      *error = path_ + ": " + failure.message();
      return false;
    }
    temp_path_.clear();
    return true;
  }

 private:
  SNDFILE* file_ = nullptr;
  std::string path_;
  std::string temp_path_;
};

// The progress line, on a terminal only, at most a few times a second.
class Progress {
 public:
  Progress(std::FILE* terminal, int64_t blocks) : terminal_(terminal), blocks_(blocks) {}
  void block_done(int64_t block) {
    if (terminal_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (block + 1 < blocks_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    std::fprintf(terminal_, "\rreplay: block %lld of %lld (%lld%%)", (long long)(block + 1),
                 (long long)blocks_, (long long)((block + 1) * 100 / blocks_));
    std::fflush(terminal_);
  }
  void done() {
    if (terminal_ != nullptr) std::fputs("\n", terminal_);
  }

 private:
  std::FILE* terminal_;
  int64_t blocks_;
  std::chrono::steady_clock::time_point last_{};
};

bool scope_pass_draws(const Voice& voice) {
  constexpr int32_t kNoise = 5;
  return voice.OSC1.type == kNoise || voice.LFO1.type == kNoise || voice.LFO2.type == kNoise ||
         voice.LFO3.type == kNoise || voice.LFO4.type == kNoise;
}

std::string picture_name(const std::string& dir, int64_t block) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(block));
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

int64_t session_end_frame(const Session& session) {
  if (session.events.empty()) return 0;
  const SessionEvent& last = session.events.back();
  if (last.kind == SessionEventKind::end) return last.frame;
  int64_t frame = 0;
  for (const SessionEvent& e : session.events) {
    if (changes_sound(e.kind) && e.frame > frame) frame = e.frame;
  }
  return (frame / kBlockFrames + 1) * kBlockFrames;
}

bool render_session_blocks(const Session& session, int64_t to_frame, bool with_pictures,
                           bool (*take_block)(void*, int64_t, const int16_t*, const SDL_Surface*),
                           void* user) {
  // The live program's objects, kept for the whole replay as the program keeps them.
  std::unique_ptr<Program> program(create_program());
  auto exchange = std::make_unique<PictureExchange>();
  auto midi = std::make_unique<MidiPlay>();
  if (program == nullptr || !exchange->create()) return false;
  StreamContext context{&program->voice, exchange.get()};
  // A picture after every 8192 frames, however the block's calls are cut: as the live program
  // in either mode (whose plain calls are whole blocks).
  context.frames_per_picture = kBlockFrames;
  context.scope_cycles = &program->scope_cycles;
  std::vector<int16_t> frames(size_t(kBlockFrames) * kChannels);

  // The events that change the sound, whose frames never go back (the device's `silence`
  // lines, told behind the render, say what was heard and change nothing here).
  std::vector<SessionEvent> events;
  for (const SessionEvent& e : session.events) {
    if (changes_sound(e.kind)) events.push_back(e);
  }
  size_t next = 0;
  for (int64_t block = 0; block * kBlockFrames < to_frame; ++block) {
    const int64_t start = block * kBlockFrames;
    const int64_t end = start + kBlockFrames;
    int64_t at = start;
    while (at < end) {
      // The events due here, then the frames up to the next one or the block's end: a call
      // starts wherever one took effect, as the live calls did.
      for (; next < events.size() && events[next].frame <= at; ++next) {
        apply_session_event(*program, *midi, events[next]);
      }
      const int64_t until = next < events.size() ? std::min(end, events[next].frame) : end;
      // The scope pass after the block's last call: for its picture, or, without pictures,
      // where a noise oscillator among the five it steps would draw from the voice's random
      // sequence, which the sound goes on with. Otherwise it leaves the sound as it finds it
      // (its running times put back, the fields it leaves overwritten by the next frame
      // before they are read), and a replay to WAV alone goes without it. The waveforms it
      // would read are the ones now: events are applied only at the start of a call.
      context.frames_since_picture = int32_t(at - start);
      context.frames_per_picture =
          with_pictures || scope_pass_draws(program->voice) ? kBlockFrames : kBlockFrames + 1;
      stream_callback(nullptr, frames.data() + (at - start) * kChannels,
                      int32_t((until - at) * kBytesPerFrame), &context);
      at = until;
    }
    SDL_Surface* picture = exchange->take_latest();
    if (picture == nullptr) picture = exchange->taken();  // the same picture as the last block's
    if (!take_block(user, block, frames.data(), picture)) return false;
  }
  return true;
}

int replay_session(const ReplayRequest& request) {
  Session session;
  std::string error;
  if (!read_session_file(request.session_path.c_str(), &session, &error)) {
    say(error);
    return 2;
  }
  const int64_t to = request.to_frame >= 0 ? request.to_frame : session_end_frame(session);
  const int64_t from = request.from_frame;
  if (to <= from) {
    say(request.session_path + ": nothing to render from frame " + std::to_string(from) +
        " (the session ends at frame " + std::to_string(to) + ")");
    return 2;
  }
  if (!request.pictures_dir.empty()) {
    std::error_code failure;
    std::filesystem::create_directories(request.pictures_dir, failure);
    if (failure) {
      say(request.pictures_dir + ": " + failure.message());
      return 1;
    }
  }
  WavOutput wav;
  if (!wav.open(request.wav_path, &error)) {
    say(error);
    return 1;
  }
  const int64_t blocks = (to + kBlockFrames - 1) / kBlockFrames;
  Progress progress(request.progress, blocks);
  const bool rendered = render_session(
      session, to, !request.pictures_dir.empty(), [&](int64_t block, const int16_t* frames, const SDL_Surface* picture) {
        const int64_t start = block * kBlockFrames;
        const int64_t first = std::max(start, from);
        const int64_t last = std::min(start + kBlockFrames, to);
        if (first < last) {
          if (!wav.write(frames + (first - start) * kChannels, last - first, &error)) return false;
          if (!request.pictures_dir.empty() &&
              !write_surface_png(picture_name(request.pictures_dir, block).c_str(), picture,
                                 &error)) {
            return false;
          }
        }
        progress.block_done(block);
        return true;
      });
  progress.done();
  if (!rendered) {
    say(error.empty() ? std::string("no memory for the replay") : error);
    return 1;
  }
  if (!wav.commit(&error)) {
    say(error);
    return 1;
  }
  return 0;
}
