// The sound-library operations: output types, drivers, error codes (against a scripted back
// end where a failure needs one) and the silent output on a real clock.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "sound/fsound.h"
#include "device/portaudio_backend.h"
#include "tests/support/fake_backend.h"
#include "tests/support/stream_recorder.h"

namespace {

// Drives the FSOUND_ calls from choosing an output to closing it, and checks return values, error
// codes and callbacks. Tests that need a certain machine or failure install a scripted back end;
// those that need real callbacks play the silent output on a real clock. The installed back end
// and the library's state are shared by the whole process, so a test installs what it needs before
// its first library call. The teardown then removes the back end, even after a failed assertion
// left a stream open.
class SoundLayer : public ::testing::Test {
 protected:
  void TearDown() override { use_sound_backend(nullptr); }
};

// Leaves the block untouched; it serves where a stream needs a valid callback and nobody looks at
// the sound.
signed char silent_callback(FSOUND_STREAM*, void*, int32_t, void*) { return 1; }

// The output type must come first, because it is refused once the library is initialised. For the
// same reason a second call in a row returns false.
bool init_no_sound() { return FSOUND_SetOutput(0) && FSOUND_Init(44100, 32, 0); }

// Gives null on failure, which callers test. The block of 32768 bytes is 8192 frames of 4 bytes
// each.
FSOUND_STREAM* create_program_stream(void* userdata = nullptr) {
  return FSOUND_Stream_Create(&silent_callback, 32768, kProgramStreamMode, 44100, userdata);
}

TEST_F(SoundLayer, HostApisGetTheLibraryCodesOrCodesAboveSeven) {
  struct Row {
    PaHostApiTypeId api;
    int32_t code;
  };
  // Host APIs the library knows get its own codes, up to 7. The others get 8 plus PortAudio's type
  // number, which keeps them clear of those: paInDevelopment is 0 and gives 8, paCoreAudio is 5
  // and gives 13, paJACK is 12 and gives 20.
  const Row rows[] = {
      {paDirectSound, 2}, {paMME, 1}, {paASIO, 7}, {paOSS, 4}, {paALSA, 6},
      {paInDevelopment, 8}, {paCoreAudio, 13}, {paJACK, 20}, {paWASAPI, 21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("host API type " + std::to_string(row.api));
    EXPECT_EQ(output_type_of_host_api(row.api), row.code);
  }
}

TEST_F(SoundLayer, ATypeTheMachineDoesNotOfferIsRefusedAndTheTypeInForceStays) {
  FakeBackendScript script;
  script.output_types = {6, 4};
  script.default_output_type = 6;
  install_fake_backend(script);
  EXPECT_EQ(FSOUND_GetOutput(), 6);
  EXPECT_EQ(FSOUND_SetOutput(2), 0);
  EXPECT_EQ(FSOUND_GetError(), 14);
  EXPECT_EQ(FSOUND_GetOutput(), 6);
  EXPECT_EQ(FSOUND_SetOutput(4), 1);
  // Refused after a successful change to 4, so the check below tells keeping the current type from
  // falling back to the default, 6.
  EXPECT_EQ(FSOUND_SetOutput(7), 0);
  EXPECT_EQ(FSOUND_GetOutput(), 4);
}

TEST_F(SoundLayer, NoSoundIsAlwaysOfferedWithOneDriver) {
  FakeBackendScript script;
  // Neither a type nor a driver comes from the script, so the type 0 and the name "NoSound" below
  // must come from the layer itself.
  script.output_types = {};
  install_fake_backend(script);
  ASSERT_EQ(FSOUND_SetOutput(0), 1);
  EXPECT_EQ(FSOUND_GetOutput(), 0);
  ASSERT_EQ(FSOUND_GetNumDrivers(), 1);
  EXPECT_EQ(std::string(FSOUND_GetDriverName(0)), "NoSound");
}

// The layer links no back end: until the program installs one it plays the silent output.
TEST_F(SoundLayer, WithoutABackEndOnlyTheSilentOutputIsOfferedAndItPlays) {
  use_sound_backend(nullptr);
  EXPECT_EQ(FSOUND_GetOutput(), 0);
  EXPECT_EQ(FSOUND_SetOutput(6), 0);
  EXPECT_EQ(FSOUND_GetError(), 14);
  EXPECT_EQ(sound_use_jack("scopesynth"), SoundJack::unsupported);
  ASSERT_EQ(FSOUND_GetNumDrivers(), 1);
  EXPECT_EQ(std::string(FSOUND_GetDriverName(0)), "NoSound");
  ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
  FSOUND_STREAM* stream = create_program_stream();
  ASSERT_NE(stream, nullptr);
  // Play returns the channel it used, here 0, and -1 on failure.
  EXPECT_EQ(FSOUND_Stream_Play(0, stream), 0);
  FSOUND_Close();
}

TEST_F(SoundLayer, TheChosenDriverIsTheDeviceThatIsCheckedAndOpened) {
  FakeBackendScript script;
  script.drivers = {"hw:0", "hw:1", "hw:2"};
  const auto log = install_fake_backend(script);
  ASSERT_EQ(FSOUND_GetNumDrivers(), 3);
  EXPECT_EQ(std::string(FSOUND_GetDriverName(2)), "hw:2");
  // The last of three entries is chosen so that a layer ignoring the choice and taking the first
  // would be caught. It has to precede FSOUND_Init, after which the driver can no longer be
  // changed.
  ASSERT_EQ(FSOUND_SetDriver(2), 1);
  ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
  EXPECT_EQ(log->checked_driver, 2);
  FSOUND_STREAM* stream = create_program_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(log->opened_driver, 2);
  FSOUND_Stream_Close(stream);
}

TEST_F(SoundLayer, EachFailureReportsItsCode) {
  struct Row {
    const char* what;
    // An empty script offers the ALSA type with no drivers, so initialising it finds no device and
    // gives error 3.
    FakeBackendScript script;
    std::function<bool()> fails;  // runs the calls; true when the last one reported failure
    int32_t code;
  };
  FakeBackendScript one_driver;
  one_driver.drivers = {"hw"};
  FakeBackendScript bad_device = one_driver;
  bad_device.check_error = 3;
  FakeBackendScript no_open = one_driver;
  no_open.open_error = 3;
  FakeBackendScript busy = one_driver;
  busy.open_error = 4;
  FakeBackendScript no_start = one_driver;
  no_start.start_error = 5;
  // Needs a script with at least one driver, unlike the silent output, which brings its own.
  const auto init_hw = [] { return FSOUND_SetOutput(6) && FSOUND_Init(44100, 32, 0); };
  const Row rows[] = {
      {"stream before initialisation", {}, [] { return create_program_stream() == nullptr; }, 2},
      {"play before initialisation", {}, [] { return FSOUND_Stream_Play(0, nullptr) == -1; }, 2},
      {"second initialisation", {},
       [] { return init_no_sound() && FSOUND_Init(44100, 32, 0) == 0; }, 1},
      {"output type after initialisation", {},
       [] { return init_no_sound() && FSOUND_SetOutput(0) == 0; }, 1},
      {"driver after initialisation", {},
       [] { return init_no_sound() && FSOUND_SetDriver(0) == 0; }, 1},
      {"initialisation at rate 0", {},
       [] { return FSOUND_SetOutput(0) && FSOUND_Init(0, 32, 0) == 0; }, 14},
      {"negative channel count", {},
       [] { return FSOUND_SetOutput(0) && FSOUND_Init(44100, -1, 0) == 0; }, 14},
      {"type not offered", {}, [] { return FSOUND_SetOutput(2) == 0; }, 14},
      {"driver beyond the list", one_driver, [] { return FSOUND_SetDriver(1) == 0; }, 14},
      {"negative driver", one_driver, [] { return FSOUND_SetDriver(-1) == 0; }, 14},
      {"name beyond the list", one_driver,
       [] { return FSOUND_GetDriverName(1) == nullptr; }, 14},
      {"initialisation without a device", {}, [] { return FSOUND_Init(44100, 32, 0) == 0; }, 3},
      {"device that cannot play", bad_device, [&] { return !init_hw(); }, 3},
      {"stream without a callback", {},
       [] {
         return init_no_sound() &&
                FSOUND_Stream_Create(nullptr, 32768, kProgramStreamMode, 44100, nullptr) ==
                    nullptr;
       },
       14},
      {"stream block of no whole frames", {},
       [] {
         // At 4 bytes a frame, 32766 bytes are 8191 frames and 2 bytes over.
         return init_no_sound() &&
                FSOUND_Stream_Create(&silent_callback, 32766, kProgramStreamMode, 44100,
                                     nullptr) == nullptr;
       },
       14},
      {"mono stream", {},
       [] {
         return init_no_sound() &&
                FSOUND_Stream_Create(&silent_callback, 32768, 0x110, 44100, nullptr) == nullptr;
       },
       14},
      {"stream at rate 0", {},
       [] {
         return init_no_sound() && FSOUND_Stream_Create(&silent_callback, 32768,
                                                        kProgramStreamMode, 0,
                                                        nullptr) == nullptr;
       },
       14},
      {"second stream", {},
       [] {
         // The first stream stays open, which is what makes the second one fail.
         return init_no_sound() && create_program_stream() != nullptr &&
                create_program_stream() == nullptr;
       },
       4},
      {"device that cannot open", no_open,
       [&] { return init_hw() && create_program_stream() == nullptr; }, 3},
      {"device in use", busy, [&] { return init_hw() && create_program_stream() == nullptr; },
       4},
      {"device that cannot start", no_start,
       [&] {
         // A failed setup step leaves the pointer null and makes the row false, so an early
         // failure can't pass for the one under test.
         FSOUND_STREAM* s = init_hw() ? create_program_stream() : nullptr;
         return s != nullptr && FSOUND_Stream_Play(0, s) == -1;
       },
       5},
      {"play of an unknown handle", {},
       [] {
         // The address is not null but was never handed out as a stream, so the layer has to
         // recognise its own handles before using one.
         int not_a_stream = 0;
         return init_no_sound() &&
                FSOUND_Stream_Play(0, reinterpret_cast<FSOUND_STREAM*>(&not_a_stream)) == -1;
       },
       14},
      {"play on a channel beyond the pool", {},
       [] {
         FSOUND_STREAM* s = init_no_sound() ? create_program_stream() : nullptr;
         // The library was initialised with 32 channels, numbered 0 to 31, so 32 is the first one
         // beyond.
         return s != nullptr && FSOUND_Stream_Play(32, s) == -1;
       },
       14},
      {"close of a closed stream", {},
       [] {
         FSOUND_STREAM* s = init_no_sound() ? create_program_stream() : nullptr;
         // The operands run left to right: the first close must succeed, and the second must
         // refuse the same handle.
         return s != nullptr && FSOUND_Stream_Close(s) == 1 && FSOUND_Stream_Close(s) == 0;
       },
       14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Also returns the library to its uninitialised state. Many rows leave it initialised, and the
    // next row's FSOUND_SetOutput would then be refused with code 1.
    install_fake_backend(row.script);
    EXPECT_TRUE(row.fails());
    // Read after the row has run, since the code belongs to the last failing call.
    EXPECT_EQ(FSOUND_GetError(), row.code);
  }
}

// The silent output initialised and a stream of the program's shape playing into `recorder`;
// null when a step fails.
FSOUND_STREAM* play_no_sound_stream(StreamRecorder& recorder) {
  install_fake_backend({});
  if (!init_no_sound()) return nullptr;
  FSOUND_STREAM* stream = FSOUND_Stream_Create(&StreamRecorder::callback, 32768,
                                               kProgramStreamMode, 44100, &recorder);
  if (stream == nullptr) return nullptr;
  // Stored before play starts the callback's thread, which could otherwise run while the recorder
  // has no handle yet.
  recorder.stream.store(stream);
  return FSOUND_Stream_Play(0, stream) == 0 ? stream : nullptr;
}

TEST_F(SoundLayer, NoSoundCallsBackAtRealTimePaceOnAThreadOfItsOwn) {
  StreamRecorder recorder;
  ASSERT_NE(play_no_sound_stream(recorder), nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  FSOUND_Close();
  // 8192 frames at 44100 Hz: a block every 0.186 s, about 11 in 2 s.
  const int calls = recorder.calls.load();
  // The bounds are wide around 11 so that a busy machine passes, while a callback running without
  // any pacing would go far past 20.
  EXPECT_GE(calls, 5);
  EXPECT_LE(calls, 20);
  EXPECT_FALSE(recorder.bad_arguments.load());
  EXPECT_FALSE(recorder.called_on_main_thread.load());
  EXPECT_EQ(recorder.inside.load(), 0);
}

TEST_F(SoundLayer, NoCallbackRunsAfterTheStreamOrTheLibraryIsClosed) {
  for (const bool close_stream_first : {true, false}) {
    SCOPED_TRACE(close_stream_first ? "stream closed, then the library" : "library closed");
    // A new recorder for each pass, so the counts of the first closing order don't carry into the
    // second.
    StreamRecorder recorder;
    FSOUND_STREAM* stream = play_no_sound_stream(recorder);
    ASSERT_NE(stream, nullptr);
    while (recorder.calls.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (close_stream_first) {
      EXPECT_EQ(FSOUND_Stream_Close(stream), 1);
    }
    // In the second pass the stream is still playing here, so closing the library has to stop it
    // on its own.
    FSOUND_Close();
    EXPECT_EQ(recorder.inside.load(), 0);
    // Taken once the close has returned; a callback that still came during the sleep would raise
    // the count.
    const int calls = recorder.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // over two block periods
    EXPECT_EQ(recorder.calls.load(), calls);
  }
}

}  // namespace
