// A scripted sound back end for tests that need what a working machine never gives: another
// library version, other output types, a failing initialisation, device or start. It records
// what the library layer asked of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/sound_backend.h"

struct FakeBackendScript {
  float version = 3.74f;
  std::vector<int32_t> output_types{kOutputAlsa};
  int32_t default_output_type = kOutputAlsa;
  std::vector<std::string> drivers;  // the same list for every offered type
  int32_t check_error = kErrorNone;
  int32_t open_error = kErrorNone;
  int32_t start_error = kErrorNone;
};

struct FakeBackendLog {
  int calls_besides_version = 0;
  int32_t checked_driver = -1;  // the driver of the last check_driver, -1 if none
  int32_t checked_rate_hz = 0;
};

class FakeBackend final : public SoundBackend {
 public:
  FakeBackend(FakeBackendScript script, std::shared_ptr<FakeBackendLog> log)
      : script_(std::move(script)), log_(std::move(log)) {}

  float version() const override { return script_.version; }
  std::vector<int32_t> output_types() override {
    ++log_->calls_besides_version;
    return script_.output_types;
  }
  int32_t default_output_type() override {
    ++log_->calls_besides_version;
    return script_.default_output_type;
  }
  std::vector<std::string> drivers(int32_t) override {
    ++log_->calls_besides_version;
    return script_.drivers;
  }
  int32_t check_driver(int32_t, int32_t driver, int32_t rate_hz) override {
    ++log_->calls_besides_version;
    log_->checked_driver = driver;
    log_->checked_rate_hz = rate_hz;
    return script_.check_error;
  }
  int32_t open_stream(int32_t, int32_t, FSOUND_STREAM&,
                      std::unique_ptr<BackendStream>& out) override {
    ++log_->calls_besides_version;
    if (script_.open_error != kErrorNone) return script_.open_error;
    out = std::make_unique<Stream>(script_.start_error);
    return kErrorNone;
  }
  void shut_down() override {}

 private:
  // A stream that plays nothing.
  class Stream final : public BackendStream {
   public:
    explicit Stream(int32_t start_error) : start_error_(start_error) {}
    int32_t start() override { return start_error_; }
    double output_latency_seconds() const override { return 0.0; }

   private:
    int32_t start_error_;
  };

  FakeBackendScript script_;
  std::shared_ptr<FakeBackendLog> log_;
};

// Installs a fake back end with `script`; returns its log.
inline std::shared_ptr<FakeBackendLog> install_fake_backend(FakeBackendScript script) {
  auto log = std::make_shared<FakeBackendLog>();
  use_sound_backend(std::make_unique<FakeBackend>(std::move(script), log));
  return log;
}
