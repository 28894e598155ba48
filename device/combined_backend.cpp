/*
 * Routes each call to one of several back ends, by output type or by device id. drivers() finds
 * the part that offers the type and adds the part's index to the high bits of the ids it returns;
 * check_driver() and open_stream() read that index back and strip it, so a part sees only its own
 * numbering. The list of parts is fixed at construction, which keeps an id tied to its part.
 */
#include "device/combined_backend.h"

#include <algorithm>
#include <utility>

namespace {

// A device id tells its back end in its high bits: part i's ids are offset by i << kPartShift
// (a back end numbers its devices from 0, far below that).
constexpr int kPartShift = 24;
// The low 24 bits, 0xFFFFFF: device 3 of part 1 goes out as 16777216 + 3 = 16777219, and masking
// gives 3 back.
constexpr int32_t kIdMask = (int32_t(1) << kPartShift) - 1;

class CombinedBackend final : public SoundBackend {
 public:
  explicit CombinedBackend(std::vector<std::unique_ptr<SoundBackend>> parts)
      : parts_(std::move(parts)) {}

  float version() const override { return parts_.empty() ? 3.74f : parts_.front()->version(); }

  std::vector<int32_t> output_types() override {
    std::vector<int32_t> types;
    for (const auto& part : parts_) {
      for (const int32_t type : part->output_types()) {
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
      }
    }
    return types;
  }

  int32_t default_output_type() override {
    for (const auto& part : parts_) {
      const int32_t type = part->default_output_type();
      // A part that answers kOutputNoSound has no default of its own, so the next one is asked.
      if (type != kOutputNoSound) return type;
    }
    return kOutputNoSound;
  }

  std::string output_type_name(int32_t output_type) override {
    SoundBackend* part = owner(output_type);
    return part != nullptr ? part->output_type_name(output_type) : std::string();
  }

  bool name_client(const char* name) override {
    bool named = false;
    // The call stands left of the ||, so every part gets the name even after an earlier one has
    // accepted it.
    for (const auto& part : parts_) named = part->name_client(name) || named;
    return named;
  }

  std::vector<SoundDevice> drivers(int32_t output_type) override {
    std::vector<SoundDevice> devices;
    const int index = owner_index(output_type);
    if (index < 0) return devices;
    devices = parts_[static_cast<std::size_t>(index)]->drivers(output_type);
    for (SoundDevice& device : devices) device.id += index << kPartShift;
    return devices;
  }

  int32_t check_driver(int32_t device, int32_t rate_hz) override {
    SoundBackend* part = part_of(device);
    return part != nullptr ? part->check_driver(device & kIdMask, rate_hz) : kErrorDeviceInit;
  }

  int32_t open_stream(int32_t device, const std::shared_ptr<DeviceFeed>& ring,
                      DeviceTiming timing, std::unique_ptr<BackendStream>& out) override {
    SoundBackend* part = part_of(device);
    return part != nullptr ? part->open_stream(device & kIdMask, ring, timing, out)
                           : kErrorDeviceInit;
  }

  // Every part: the buffer asked for holds whichever back end opens the stream.
  void set_device_latency(double seconds) override {
    for (const auto& part : parts_) part->set_device_latency(seconds);
  }

  void shut_down() override {
    for (const auto& part : parts_) part->shut_down();
  }

 private:
  // The first back end that offers `output_type`, or -1.
  int owner_index(int32_t output_type) {
    // The parts are asked again on each call and nothing is cached, so a type that a part no
    // longer offers stops being routed to it.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const std::vector<int32_t> types = parts_[i]->output_types();
      if (std::find(types.begin(), types.end(), output_type) != types.end()) return int(i);
    }
    return -1;
  }

  SoundBackend* owner(int32_t output_type) {
    const int index = owner_index(output_type);
    return index < 0 ? nullptr : parts_[static_cast<std::size_t>(index)].get();
  }

  SoundBackend* part_of(int32_t device) {
    // Refused before the shift, as a negative index would turn into a huge unsigned one. An index
    // past the last part, such as 2 with two parts, also gives null, which the callers answer with
    // kErrorDeviceInit.
    if (device < 0) return nullptr;
    const auto index = static_cast<std::size_t>(device >> kPartShift);
    return index < parts_.size() ? parts_[index].get() : nullptr;
  }

  std::vector<std::unique_ptr<SoundBackend>> parts_;
};

}  // namespace

std::unique_ptr<SoundBackend> make_combined_backend(
    std::vector<std::unique_ptr<SoundBackend>> parts) {
  return std::make_unique<CombinedBackend>(std::move(parts));
}
