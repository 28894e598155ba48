// A scripted sound back end for tests that need what a working machine never gives: another
// library version, other output types, a failing initialisation, device or start, and a device
// whose every call the test makes itself (scripted_device.h). It records what the library
// layer asked of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/sound_backend.h"
#include "tests/support/scripted_device.h"

struct FakeBackendScript {
  float version = 3.74f;
  std::vector<int32_t> output_types{kOutputAlsa};
  int32_t default_output_type = kOutputAlsa;
  std::vector<std::string> drivers;  // the same list for every offered type
  // The id of the first driver's device: not its index, so that mixing the two shows.
  int32_t first_device_id = 100;
  int32_t check_error = kErrorNone;
  int32_t open_error = kErrorNone;
  int32_t start_error = kErrorNone;
  // What opening the device again after a loss gives (kErrorNone: it plays again, as the same
  // scripted device on the new ring).
  int32_t reopen_error = kErrorDeviceInit;
  // The back end's own names of output types (none unless given), and whether it joins a
  // server that names its clients (as PortAudio's JACK host API does).
  std::vector<std::pair<int32_t, std::string>> type_names;
  bool names_clients = false;
};

struct FakeBackendLog {
  int calls_besides_version = 0;
  int32_t checked_driver = -1;  // the driver of the last check_driver, -1 if none
  int32_t opened_driver = -1;   // the driver of the last open_stream, -1 if none
  int32_t checked_rate_hz = 0;
  std::shared_ptr<ScriptedDevice> device;  // of the last stream opened
  std::string client_name;                  // given to name_client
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
  std::string output_type_name(int32_t type) override {
    for (const auto& named : script_.type_names) {
      if (named.first == type) return named.second;
    }
    return std::string();
  }
  bool name_client(const char* name) override {
    if (!script_.names_clients) return false;
    log_->client_name = name;
    return true;
  }
  std::vector<SoundDevice> drivers(int32_t) override {
    ++log_->calls_besides_version;
    std::vector<SoundDevice> devices;
    for (const std::string& name : script_.drivers) {
      devices.push_back({script_.first_device_id + int32_t(devices.size()), name});
    }
    return devices;
  }
  int32_t check_driver(int32_t device, int32_t rate_hz) override {
    ++log_->calls_besides_version;
    log_->checked_driver = driver_of(device);
    log_->checked_rate_hz = rate_hz;
    return script_.check_error;
  }
  int32_t open_stream(int32_t device, const std::shared_ptr<DeviceFeed>& ring, DeviceTiming,
                      std::unique_ptr<BackendStream>& out) override {
    ++log_->calls_besides_version;
    log_->opened_driver = driver_of(device);
    if (script_.open_error != kErrorNone) return script_.open_error;
    log_->device = std::make_shared<ScriptedDevice>();
    log_->device->set_ring(ring);
    out = std::make_unique<Stream>(script_.start_error, script_.reopen_error, log_->device);
    return kErrorNone;
  }
  void shut_down() override {}

 private:
  // The driver index of a device id, -1 for an id that names no listed device.
  int32_t driver_of(int32_t device) const {
    const int32_t driver = device - script_.first_device_id;
    return driver >= 0 && driver < int32_t(script_.drivers.size()) ? driver : -1;
  }

  // A stream whose device calls the test makes.
  class Stream final : public BackendStream {
   public:
    Stream(int32_t start_error, int32_t reopen_error, std::shared_ptr<ScriptedDevice> device)
        : start_error_(start_error), reopen_error_(reopen_error), device_(std::move(device)) {}
    int32_t start() override {
      if (start_error_ == kErrorNone) device_->started = true;
      return start_error_;
    }
    double output_latency_seconds() const override { return 0.0; }
    const std::string& device_name() const override { return device_->name; }
    std::string failure() override { return device_->current_failure(); }
    void abandon() override {
      device_->ring()->go_silent();
      ++device_->abandoned;
    }
    StreamClock* clock() override { return &device_->clock; }

    Reopener reopener() override {
      const int32_t error = reopen_error_;
      const std::shared_ptr<ScriptedDevice> device = device_;
      return [error, device](const std::shared_ptr<DeviceFeed>& ring,
                             std::unique_ptr<BackendStream>& out) {
        if (error != kErrorNone) return error;
        device->set_ring(ring, true);
        out = std::make_unique<Stream>(kErrorNone, error, device);
        device->started = true;
        return kErrorNone;
      };
    }

   private:
    int32_t start_error_;
    int32_t reopen_error_;
    std::shared_ptr<ScriptedDevice> device_;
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
