// recorder: records a PulseAudio source (raw s16le mono) and ties the recording to the
// monotonic clock, so that a sound heard can be set against the moment that caused it.
//
//   recorder SOURCE OUT.raw CLOCK.txt [LATENCY_MS]
//
// CLOCK.txt gets one line "<CLOCK_MONOTONIC seconds of frame 0>" when the recorder ends
// (SIGINT or SIGTERM): the median over every read of the read's time less the frames read
// so far and what the server still holds, which is when frame 0 reached the source. On a null sink's monitor that is when the sink rendered it,
// up to the sink's latency before it is played. LATENCY_MS (default 200) is what the
// recorder asks of the source: a large one, so that recording does not move the sink.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
std::atomic<bool> stopRequested{false};
void onSignal(int) { stopRequested = true; }

double monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: recorder SOURCE OUT.raw CLOCK.txt [LATENCY_MS]\n");
    return 2;
  }
  const unsigned rate = 48000;
  unsigned latencyMs = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 200;
  pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(latencyMs * rate / 1000 * 2);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "recorder", PA_STREAM_RECORD, argv[1], "record", &format,
                               nullptr, &attr, &error);
  if (!s) {
    std::fprintf(stderr, "recorder: %s\n", pa_strerror(error));
    return 1;
  }
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  // Small reads: each one's time pins the clock; the best of them counts.
  std::vector<std::int16_t> block(rate / 200);
  std::uint64_t frames = 0;
  std::vector<double> estimates;
  while (!stopRequested) {
    if (pa_simple_read(s, block.data(), block.size() * 2, &error) < 0) break;
    double now = monotonicNow();
    frames += block.size();
    // What the server holds beyond these frames was captured since; the newest of it now.
    pa_usec_t held = pa_simple_get_latency(s, &error);
    double o = now - static_cast<double>(frames) / rate - static_cast<double>(held) / 1e6;
    estimates.push_back(o);
    std::fwrite(block.data(), 2, block.size(), out);
  }
  std::fclose(out);
  pa_simple_free(s);
  // The median: a read held up, or one answered from a stale latency, is one among many.
  double origin = 0;
  if (!estimates.empty()) {
    std::nth_element(estimates.begin(), estimates.begin() + estimates.size() / 2, estimates.end());
    origin = estimates[estimates.size() / 2];
  }
  if (FILE* c = std::fopen(argv[3], "w")) {
    std::fprintf(c, "%.6f\n", origin);
    std::fclose(c);
  }
  return 0;
}
