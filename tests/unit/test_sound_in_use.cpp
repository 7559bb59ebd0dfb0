#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "console/clocked_sink.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/audio/sound_library.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
namespace {

// Sets an environment variable while it lives, and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// What the factory says it took, for the start-up screen and the line at the end: with no
// sound server answering and an ALSA without devices, auto finds none and says so.
TEST(SoundInUse, AutoWithNoDeviceSaysSoAndNullIsNamed) {
  testing::ScratchDir dir;
  dir.write("empty.conf", "");
  ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/landline-test/native");
  ScopedEnv alsa("ALSA_CONFIG_PATH", (dir.path / "empty.conf").string());
  SystemClock clock;

  SoundInUse inUse;
  auto none = makeSoundSink("auto", clock, {}, &inUse);
  EXPECT_NE(dynamic_cast<ClockedSink*>(none.get()), nullptr);
  EXPECT_TRUE(inUse.noneFound);
  EXPECT_EQ(inUse.name, "none found, playing silently (see landline --help, --audio)");

  auto null = makeSoundSink("null", clock, {}, &inUse);
  EXPECT_FALSE(inUse.noneFound);
  EXPECT_EQ(inUse.name, "none (--audio null)");
}

// A sound library that is not installed is reported as a server that is not there, so that
// an explicit choice says so and auto goes on to the next; a library without a function the
// sink calls is named with it.
TEST(SoundLibrary, MissingLibraryOrFunctionIsNotFound) {
  try {
    openSoundLibrary("PulseAudio", "libnot-a-sound-library.so.0");
    FAIL() << "opened a library that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "PulseAudio: libnot-a-sound-library.so.0 not found");
  }
  void* libc = openSoundLibrary("C", "libc.so.6");
  EXPECT_NE(soundLibraryFunction(libc, "C", "libc.so.6", "malloc"), nullptr);
  try {
    soundLibraryFunction(libc, "C", "libc.so.6", "pa_stream_write");
    FAIL() << "found a function that libc does not have";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "C: libc.so.6 has no pa_stream_write");
  }
}

}  // namespace
}  // namespace landline
