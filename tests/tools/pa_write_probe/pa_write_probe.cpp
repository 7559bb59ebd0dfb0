// Loaded with LD_PRELOAD into the program: notes the moments at which sound is handed to the
// PulseAudio server, so that a test can measure the time from a key's edge to its sound.
// LANDLINE_PROBE_LOG names the log; each line is "<CLOCK_MONOTONIC seconds> <event>":
// "sound" for the first write holding a non-silent sample after silent ones, "flush" for a
// flush of what the server holds (the sound cut off at once).
#include <dlfcn.h>
#include <pulse/stream.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kSilenceLimit = 256;  // below this a sample counts as silence

std::mutex logMutex;
bool sounding = false;

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void note(const char* event) {
  static FILE* log = [] {
    const char* path = std::getenv("LANDLINE_PROBE_LOG");
    return path != nullptr ? std::fopen(path, "a") : nullptr;
  }();
  if (log == nullptr) return;
  std::fprintf(log, "%.6f %s\n", monotonicSeconds(), event);
  std::fflush(log);
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int pa_stream_write(pa_stream* s, const void* data, size_t nbytes, pa_free_cb_t freeCb,
                               int64_t offset, pa_seek_mode_t seek) {
  using Fn = int (*)(pa_stream*, const void*, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t);
  static Fn next = real<Fn>("pa_stream_write");
  const auto* samples = static_cast<const std::int16_t*>(data);
  bool loud = false;
  for (size_t i = 0; i < nbytes / 2 && !loud; ++i) {
    loud = samples[i] > kSilenceLimit || samples[i] < -kSilenceLimit;
  }
  {
    std::lock_guard lock(logMutex);
    if (loud && !sounding) note("sound");
    sounding = loud;
  }
  return next(s, data, nbytes, freeCb, offset, seek);
}

extern "C" pa_operation* pa_stream_flush(pa_stream* s, pa_stream_success_cb_t cb, void* userdata) {
  using Fn = pa_operation* (*)(pa_stream*, pa_stream_success_cb_t, void*);
  static Fn next = real<Fn>("pa_stream_flush");
  {
    std::lock_guard lock(logMutex);
    note("flush");
    sounding = false;
  }
  return next(s, cb, userdata);
}
