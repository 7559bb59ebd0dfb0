#include "devices/audio/alsa_pcm.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "devices/audio/sink_support.hpp"

namespace landline::alsa {

namespace {

// Practice: a render every 40 ms, 120 ms held ahead (at 20 ms the wake-ups cost twice as
// much); a sound from idle starts the PCM at once and a stop drops what it holds, so the
// length costs no delay.
constexpr unsigned kPracticePeriodMicros = 40000;
constexpr unsigned kPracticePeriods = 3;
// Keying: a render every 2.5 ms, 10 ms held ahead: each key edge goes that far ahead.
constexpr unsigned kKeyingPeriodMicros = 2500;
constexpr unsigned kKeyingPeriods = 4;

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

[[noreturn]] void failWith(snd_pcm_t* pcm, const std::string& device, const char* what, int err) {
  if (pcm) libasound().snd_pcm_close(pcm);
  throw std::runtime_error("ALSA device '" + device + "': " + what + ": " +
                           libasound().snd_strerror(err));
}

}  // namespace

// Sets the device up for practice or for keying; an error code on failure.
int configure(snd_pcm_t* p, bool forKeying, Opened& o, const char** what) {
  std::vector<unsigned char> hwSpace(libasound().snd_pcm_hw_params_sizeof());
  auto* hw = reinterpret_cast<snd_pcm_hw_params_t*>(hwSpace.data());
  libasound().snd_pcm_hw_params_any(p, hw);
  unsigned r = 48000;
  unsigned periodMicros = forKeying ? kKeyingPeriodMicros : kPracticePeriodMicros;
  unsigned bufferMicros = periodMicros * (forKeying ? kKeyingPeriods : kPracticePeriods);
  int dir = 0;
  int err;
  *what = "cannot play 16-bit mono";
  if ((err = libasound().snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = libasound().snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16)) < 0 ||
      (err = libasound().snd_pcm_hw_params_set_channels(p, hw, 1)) < 0 ||
      (err = libasound().snd_pcm_hw_params_set_rate_near(p, hw, &r, &dir)) < 0)
    return err;
  libasound().snd_pcm_hw_params_set_period_time_near(p, hw, &periodMicros, &dir);
  libasound().snd_pcm_hw_params_set_buffer_time_near(p, hw, &bufferMicros, &dir);
  *what = "cannot set the format";
  if ((err = libasound().snd_pcm_hw_params(p, hw)) < 0) return err;
  libasound().snd_pcm_hw_params_get_period_size(hw, &o.period, &dir);
  libasound().snd_pcm_hw_params_get_buffer_size(hw, &o.buffer);
  o.rate = r;

  std::vector<unsigned char> swSpace(libasound().snd_pcm_sw_params_sizeof());
  auto* sw = reinterpret_cast<snd_pcm_sw_params_t*>(swSpace.data());
  libasound().snd_pcm_sw_params_current(p, sw);
  // Started by the first write: in practice that can be the short end of a sound.
  libasound().snd_pcm_sw_params_set_start_threshold(p, sw, 1);
  libasound().snd_pcm_sw_params_set_avail_min(p, sw, o.period);
  *what = "cannot set the start";
  return libasound().snd_pcm_sw_params(p, sw);
}

// Opens and sets up the device for practice; throws with the reason. The PCM stays
// non-blocking: the audio thread waits in its own poll().
Opened openPcm(const std::string& device) {
  // Its messages would land on the screen.
  libasound().snd_lib_error_set_handler(silentAlsaError);
  snd_pcm_t* p = nullptr;
  // Without blocking, so that a busy device fails at once instead of hanging start-up.
  int err = libasound().snd_pcm_open(&p, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) failWith(nullptr, device, "cannot open", err);
  Opened o;
  const char* what = "";
  if ((err = configure(p, false, o, &what)) < 0) failWith(p, device, what, err);
  o.pcm = p;
  return o;
}

namespace {

// What the opening thread and the waiter share: one that has not answered by the deadline is
// left to finish and close alone.
struct Opening {
  std::mutex mutex;
  bool done = false, abandoned = false;
  Opened result;
  std::string error;
  EventFd answered{"ALSA"};
};

}  // namespace

Opened openWithin(const std::string& device, const OpenWait& wait, double deadline,
                  SystemClock& clock) {
  if (deadline < 0) return openPcm(device);
  auto opening = std::make_shared<Opening>();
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
      if (o.pcm) libasound().snd_pcm_close(o.pcm);
      return;
    }
    opening->done = true;
    opening->result = o;
    opening->error = error;
    opening->answered.signal();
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
      waitForAnswer(opening->answered.fd(), deadline, wait, clock);
    } catch (...) {
      std::lock_guard lock(opening->mutex);
      if (opening->done && opening->result.pcm) libasound().snd_pcm_close(opening->result.pcm);
      opening->abandoned = true;
      throw;
    }
  }
}

void closeWithin(snd_pcm_t* pcm, double seconds) {
  struct Closing {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
  };
  auto closing = std::make_shared<Closing>();
  std::thread([pcm, closing] {
    libasound().snd_pcm_close(pcm);
    std::lock_guard lock(closing->mutex);
    closing->closed = true;
    closing->done.notify_all();
  }).detach();
  std::unique_lock lock(closing->mutex);
  closing->done.wait_for(lock, std::chrono::duration<double>(seconds),
                         [&] { return closing->closed; });
}

}  // namespace landline::alsa
