#include "devices/alsa_sink.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace landline {

namespace {
constexpr unsigned kPeriodMicros = 5000;  // a render every 5 ms
constexpr unsigned kPeriods = 3;          // about 15 ms of latency

[[noreturn]] void failWith(snd_pcm_t* pcm, const std::string& device, const char* what, int err) {
  if (pcm) snd_pcm_close(pcm);
  throw std::runtime_error("ALSA device '" + device + "': " + what + ": " + snd_strerror(err));
}
}  // namespace

namespace {

struct Opened {
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 48000;
  snd_pcm_uframes_t period = 0, buffer = 0;
};

// Opens and sets up the device; throws with the reason.
Opened openPcm(const std::string& device) {
  snd_pcm_t* p = nullptr;
  // Open without blocking, so that a busy device fails at once instead of hanging start-up.
  int err = snd_pcm_open(&p, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) failWith(nullptr, device, "cannot open", err);
  if ((err = snd_pcm_nonblock(p, 0)) < 0) failWith(p, device, "cannot switch to blocking", err);

  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(p, hw);
  unsigned r = 48000;
  unsigned periodMicros = kPeriodMicros;
  unsigned bufferMicros = kPeriodMicros * kPeriods;
  int dir = 0;
  if ((err = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(p, hw, 1)) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(p, hw, &r, &dir)) < 0)
    failWith(p, device, "cannot play 16-bit mono", err);
  snd_pcm_hw_params_set_period_time_near(p, hw, &periodMicros, &dir);
  snd_pcm_hw_params_set_buffer_time_near(p, hw, &bufferMicros, &dir);
  if ((err = snd_pcm_hw_params(p, hw)) < 0) failWith(p, device, "cannot set the format", err);
  Opened o;
  snd_pcm_hw_params_get_period_size(hw, &o.period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &o.buffer);
  o.rate = r;

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(p, sw);
  snd_pcm_sw_params_set_start_threshold(p, sw, o.period);
  snd_pcm_sw_params_set_avail_min(p, sw, o.period);
  if ((err = snd_pcm_sw_params(p, sw)) < 0) failWith(p, device, "cannot set the start", err);
  o.pcm = p;
  return o;
}

// The opening runs on a thread of its own, so that the program's wait (which takes signals)
// bounds it; one that has not answered by the deadline is left to finish and close alone.
struct Opening {
  std::mutex mutex;
  bool done = false, abandoned = false;
  Opened result;
  std::string error;
  int fd = -1;
  ~Opening() {
    if (fd >= 0) ::close(fd);
  }
};

Opened openWithin(const std::string& device, const OpenWait& wait, double deadline,
                  SystemClock& clock) {
  if (deadline < 0) return openPcm(device);
  auto opening = std::make_shared<Opening>();
  opening->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (opening->fd < 0) return openPcm(device);
  std::thread([opening, device] {
    Opened o;
    std::string error;
    try {
      o = openPcm(device);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    std::lock_guard lock(opening->mutex);
    if (opening->abandoned) {
      if (o.pcm) snd_pcm_close(o.pcm);
      return;
    }
    opening->done = true;
    opening->result = o;
    opening->error = error;
    std::uint64_t one = 1;
    (void)!::write(opening->fd, &one, sizeof one);
  }).detach();
  for (;;) {
    {
      std::lock_guard lock(opening->mutex);
      if (opening->done) {
        if (!opening->error.empty()) throw std::runtime_error(opening->error);
        return opening->result;
      }
      if (clock.nowSeconds() >= deadline) {
        opening->abandoned = true;
        throw std::runtime_error("ALSA device '" + device + "': no answer");
      }
    }
    try {
      if (wait) {
        wait(opening->fd, deadline);
      } else {
        pollfd p{opening->fd, POLLIN, 0};
        double left = deadline - clock.nowSeconds();
        ::poll(&p, 1, std::max(1, static_cast<int>(std::ceil(left * 1000))));
      }
    } catch (...) {
      std::lock_guard lock(opening->mutex);
      if (opening->done && opening->result.pcm) snd_pcm_close(opening->result.pcm);
      opening->abandoned = true;
      throw;
    }
  }
}

}  // namespace

AlsaSink::AlsaSink(SystemClock& clock, const std::string& deviceName, const OpenWait& wait,
                   double deadlineSeconds)
    : device(deviceName) {
  quietAudioLibraries();
  Opened o = openWithin(device, wait, deadlineSeconds, clock);
  rate = o.rate;
  period = o.period;
  buffer = o.buffer;
  pcm = o.pcm;
  timeline = std::make_unique<StreamTimeline>(clock, rate);
  timeline->noteRequest(period);
  thread = std::thread([this] { run(); });
}

AlsaSink::~AlsaSink() {
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  wakeUp.notify_one();
  if (thread.joinable()) thread.join();
  if (pcm) snd_pcm_close(pcm);
}

void AlsaSink::enqueue(const SoundSegment& segment) {
  bool resumeNow = timeline->enqueue(segment);
  bool wake = resumeNow;
  {
    std::lock_guard lock(mutex);
    if (resumeNow) resume = true;
    if (lost && !wanted) wake = wanted = true;  // sounds are played: look for the device
  }
  if (wake) wakeUp.notify_one();
}

void AlsaSink::stop() {
  if (timeline->stop()) dropRequested = true;
}

void AlsaSink::run() {
  std::vector<std::int16_t> samples(period);
  bool playing = false;
  // Where the device takes samples faster than it could play them (the "null" PCM), the
  // thread keeps the real pace itself instead of spinning.
  std::chrono::steady_clock::time_point playStart;
  std::uint64_t framesWritten = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      if (!playing) {
        wakeUp.wait(lock, [this] { return resume || quit; });
        resume = false;
        playing = true;
        playStart = std::chrono::steady_clock::now();
        framesWritten = 0;
      }
      if (quit) return;
    }
    const auto ahead =
        std::chrono::microseconds(1000000ull * buffer / rate) + std::chrono::milliseconds(20);
    // A sound card's clock may run a little fast against ours: allow it 1 %.
    auto due = playStart + std::chrono::microseconds(990000ull * framesWritten / rate);
    if (due > std::chrono::steady_clock::now() + ahead) std::this_thread::sleep_until(due - ahead);
    if (dropRequested.exchange(false)) {
      snd_pcm_drop(pcm);
      snd_pcm_prepare(pcm);
    }
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0) delay = 0;
    timeline->render(samples.data(), period,
                     static_cast<double>(delay + static_cast<long>(period)) / rate);
    std::size_t done = 0;
    while (done < period) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, period - done);
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) {
        timeline->fail(std::string("ALSA: ") + snd_strerror(static_cast<int>(n)));
        if (!openAgain(samples)) return;
        playing = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!playing) continue;
    framesWritten += period;
    if (timeline->mayPause()) {
      snd_pcm_drop(pcm);
      snd_pcm_prepare(pcm);
      playing = false;
    }
  }
}

// The device is gone (unplugged, its server stopped): the clock keeps the pace meanwhile, and
// the device is looked for again while sounds are played, at most once a second. False when
// the sink is being destroyed.
bool AlsaSink::openAgain(std::vector<std::int16_t>& samples) {
  snd_pcm_close(pcm);
  pcm = nullptr;
  auto lastAttempt = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex);
      lost = true;
      wanted = false;
      wakeUp.wait(lock, [this] { return quit || wanted; });
      if (quit) return false;
      auto next = lastAttempt + std::chrono::seconds(1);
      if (wakeUp.wait_until(lock, next, [this] { return quit; })) return false;
    }
    lastAttempt = std::chrono::steady_clock::now();
    try {
      Opened o = openPcm(device);
      if (o.rate != rate) {  // the timeline's samples are of the rate it was made with
        snd_pcm_close(o.pcm);
        continue;
      }
      pcm = o.pcm;
      period = o.period;
      buffer = o.buffer;
    } catch (const std::runtime_error&) {
      continue;
    }
    samples.assign(period, 0);
    timeline->noteRequest(period);
    {
      std::lock_guard lock(mutex);
      lost = false;
      resume = false;
    }
    timeline->recover();
    return true;
  }
}

}  // namespace landline
