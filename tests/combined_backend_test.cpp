// The combined back end the program installs (PortAudio's types, then JACK's client): each
// output type is served by the back end that offers it, its devices told apart by id.
#include "device/combined_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/support/fake_backend.h"

namespace {

// Two scripted back ends behind one combined back end. The logs are shared pointers because the
// fakes themselves are moved into `combined`; the tests can afterwards see what reached each fake
// only through `first` and `second`.
struct Parts {
  std::shared_ptr<FakeBackendLog> first = std::make_shared<FakeBackendLog>();
  std::shared_ptr<FakeBackendLog> second = std::make_shared<FakeBackendLog>();
  std::unique_ptr<SoundBackend> combined;

  Parts() {
    FakeBackendScript pa;  // PortAudio's host APIs
    pa.output_types = {kOutputAlsa, kOutputOss};
    pa.default_output_type = kOutputAlsa;
    pa.drivers = {"default", "hw:0"};
    pa.first_device_id = 0;
    FakeBackendScript jack;  // our JACK client; it also offers ALSA, which stays the first's
    jack.output_types = {kOutputJack, kOutputAlsa};
    jack.default_output_type = kOutputNoSound;
    jack.drivers = {"system", "scopesynth_rec"};
    // The same numbering as the first back end, so device ids 0 and 1 exist in both and a bare id
    // cannot say which back end is meant.
    jack.first_device_id = 0;
    jack.names_clients = true;
    jack.type_names = {{kOutputJack, "JACK Audio Connection Kit"}};
    std::vector<std::unique_ptr<SoundBackend>> parts;
    parts.push_back(std::make_unique<FakeBackend>(pa, first));
    parts.push_back(std::make_unique<FakeBackend>(jack, second));
    // The order of `parts` is the order of precedence that the tests expect: PortAudio's fake
    // first, JACK's second.
    combined = make_combined_backend(std::move(parts));
  }
};

// Joining {ALSA, OSS} with {JACK, ALSA} must give ALSA, OSS, JACK: the second ALSA is dropped and
// does not move the first.
TEST(CombinedBackend, OffersEachTypeOnceInTheBackEndsOrderWithTheFirstDefault) {
  Parts parts;
  EXPECT_EQ(parts.combined->output_types(),
            (std::vector<int32_t>{kOutputAlsa, kOutputOss, kOutputJack}));
  EXPECT_EQ(parts.combined->default_output_type(), kOutputAlsa);
  EXPECT_EQ(parts.combined->output_type_name(kOutputJack), "JACK Audio Connection Kit");
  EXPECT_TRUE(parts.combined->name_client("scopesynth"));
  // The name has to arrive at the back end scripted with `names_clients`, so a true result alone
  // is not enough.
  EXPECT_EQ(parts.second->client_name, "scopesynth");
}

TEST(CombinedBackend, ChecksAndOpensOnTheBackEndWhoseDriverWasChosen) {
  struct Case {
    int32_t type;
    std::size_t driver;
    const char* name;
    bool second;  // served by the second back end
  };
  // The first two cases both use driver index 1, which is "hw:0" in one back end and
  // "scopesynth_rec" in the other; only the output type separates them.
  for (const Case& c : {Case{kOutputAlsa, 1, "hw:0", false},
                        Case{kOutputJack, 1, "scopesynth_rec", true},
                        Case{kOutputJack, 0, "system", true}}) {
    // Fresh logs for each case, so a driver recorded by an earlier case cannot satisfy or spoil
    // the checks below.
    Parts parts;
    const std::vector<SoundDevice> devices = parts.combined->drivers(c.type);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[c.driver].name, c.name);
    // The id must come from the combined list, not from the index, because index 1 is valid in
    // both back ends.
    const int32_t id = devices[c.driver].id;
    EXPECT_EQ(parts.combined->check_driver(id, 44100), kErrorNone);
    std::shared_ptr<DeviceFeed> feed = DeviceFeed::make(32768, 44100, 4);
    std::unique_ptr<BackendStream> stream;
    EXPECT_EQ(parts.combined->open_stream(id, feed, DeviceTiming::plain, stream), kErrorNone);
    const FakeBackendLog& used = c.second ? *parts.second : *parts.first;
    const FakeBackendLog& other = c.second ? *parts.first : *parts.second;
    // The fake must see its own id again. Its ids start at 0, so that id equals the index:
    // choosing "scopesynth_rec" must reach the second fake as 1.
    EXPECT_EQ(used.checked_driver, static_cast<int32_t>(c.driver)) << c.name;
    EXPECT_EQ(used.opened_driver, static_cast<int32_t>(c.driver)) << c.name;
    // A log still at -1 shows that the other back end was not asked at all.
    EXPECT_EQ(other.checked_driver, -1) << c.name;
    EXPECT_EQ(other.opened_driver, -1) << c.name;
  }
}

TEST(CombinedBackend, RefusesADeviceNoBackEndListed) {
  Parts parts;
  // 5 << 24 is 83886080, far from the ids 0 and 1 that the fakes use; the negative id must be
  // refused with the same error.
  EXPECT_EQ(parts.combined->check_driver(5 << 24, 44100), kErrorDeviceInit);
  EXPECT_EQ(parts.combined->check_driver(-1, 44100), kErrorDeviceInit);
  // Neither script offers this type, so the answer is an empty list.
  EXPECT_TRUE(parts.combined->drivers(kOutputWinMM).empty());
}

}  // namespace
