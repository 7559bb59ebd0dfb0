#include "devices/audio/alsa_sink.hpp"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "devices/audio/alsa_library.hpp"
#include "devices/audio/alsa_pcm.hpp"
#include "devices/audio/sink_support.hpp"

namespace landline {

namespace {
// In practice, what the device is left to hold while the next sound is awaited, and the
// silence rendered ahead while nothing sounds.
constexpr double kLowSeconds = 0.010;
// In practice, the silence a sound from quiet is put behind, so that a first sound shorter
// than kLowSeconds (a click) is still joined by the one after it when the trainer hands that
// over a few ms late: without it the device, empty but for the click, is given its silence
// at once.
constexpr double kLeadInSeconds = 0.020;
// Room for the audio thread woken a little late, on top of the buffer, for a key edge.
constexpr double kLateAudioThreadSeconds = 0.0015;
}  // namespace

using alsa::closeWithin;
using alsa::configure;
using alsa::kCloseSeconds;
using alsa::Opened;
using alsa::openPcm;
using alsa::openWithin;

struct AlsaSink::Engine {
  void run();
  bool openAgain();
  bool fill(std::vector<std::int16_t>& samples, double* waitUntil);
  void waitForWork(bool forDevice, double untilSeconds);
  void dropPcm();
  bool reshape(bool forKeying);
  void wake();
  void enqueue(const SoundSegment& segment);
  void stop();
  void keying(bool on);
  double keyingLeadSeconds() const;

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::string device;
  snd_pcm_t* pcm = nullptr;
  std::uint32_t rate = 48000;
  // Set by the audio thread when it shapes the device anew; read by anyone.
  std::atomic<unsigned long> period{0}, buffer{0};
  std::unique_ptr<StreamTimeline> timeline;
  std::mutex mutex;
  std::condition_variable wakeUp;
  EventFd wakeEvent{"the ALSA audio thread"};  // the trainer wakes the thread's poll()
  bool resume = false, quit = false;
  bool lost = false, wanted = false;  // the device is gone; sounds want it back
  bool keyingWanted = false;
  bool finished = false;  // run() has returned (under mutex, told through wakeUp)
  std::atomic<bool> dropRequested{false};
  // The audio thread's own.
  std::atomic<bool> shapedForKeying{false};
  std::atomic<bool> awaitingTrainer{false};  // the thread waits for the next sound
  bool running = false;  // the PCM is prepared and fed
  double playStart = 0;  // for a device that takes samples faster than it plays them
  std::uint64_t framesWritten = 0;
};

// The heard log is the sink's: a thread left behind tells it nothing once the sink is gone.
struct AlsaSink::HeardRelay {
  std::mutex mutex;
  AlsaSink* sink = nullptr;
};

AlsaSink::AlsaSink(SystemClock& clock, const std::string& deviceName, const OpenWait& wait,
                   double deadlineSeconds)
    : engine(std::make_shared<Engine>()), relay(std::make_shared<HeardRelay>()) {
  quietAudioLibraries();
  Engine& e = *engine;
  e.device = deviceName;
  Opened o = openWithin(e.device, wait, deadlineSeconds, clock);
  e.rate = o.rate;
  e.period = o.period;
  e.buffer = o.buffer;
  e.pcm = o.pcm;
  relay->sink = this;
  e.timeline = std::make_unique<StreamTimeline>(clock, e.rate, [r = relay](const HeardSound& h) {
    std::lock_guard lock(r->mutex);
    if (r->sink) r->sink->noteHeard(h);
  });
  e.timeline->noteRequest(e.period);
  thread = std::thread([shared = engine] {
    shared->run();
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->wakeUp.notify_all();
  });
}

// The audio thread and the close share kCloseSeconds; a thread held by a device that does not
// answer is left to the end of the process, with what it works on.
AlsaSink::~AlsaSink() {
  {
    std::lock_guard lock(relay->mutex);
    relay->sink = nullptr;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(kCloseSeconds));
  bool ended;
  {
    std::unique_lock lock(engine->mutex);
    engine->quit = true;
    engine->wakeUp.notify_all();
    engine->wake();
    ended = engine->wakeUp.wait_until(lock, until, [this] { return engine->finished; });
  }
  if (!ended) {
    thread.detach();
    new std::shared_ptr<Engine>(engine);  // never freed: the thread may yet wake
    return;
  }
  thread.join();
  if (engine->pcm) {
    double left = std::chrono::duration<double>(until - Clock::now()).count();
    closeWithin(engine->pcm, std::max(0.0, left));
    engine->pcm = nullptr;
  }
}

std::uint32_t AlsaSink::sampleRate() const { return engine->rate; }
unsigned long AlsaSink::periodFrames() const { return engine->period; }
unsigned long AlsaSink::bufferFrames() const { return engine->buffer; }
double AlsaSink::keyingLeadSeconds() const { return engine->keyingLeadSeconds(); }
void AlsaSink::enqueue(const SoundSegment& segment) { engine->enqueue(segment); }
void AlsaSink::stop() { engine->stop(); }
void AlsaSink::keying(bool on) { engine->keying(on); }
bool AlsaSink::readyForNext() { return engine->timeline->readyForNext(); }
bool AlsaSink::idle() { return engine->timeline->idle(); }
double AlsaSink::readyDeadline() { return engine->timeline->readyDeadline(); }
double AlsaSink::idleDeadline() { return engine->timeline->idleDeadline(); }
std::string AlsaSink::lossReport() { return engine->timeline->lossReport(); }

void AlsaSink::Engine::wake() {
  wakeEvent.signal();
}

double AlsaSink::Engine::keyingLeadSeconds() const {
  return static_cast<double>(buffer) / rate + kLateAudioThreadSeconds;
}

void AlsaSink::Engine::enqueue(const SoundSegment& segment) {
  bool resumeNow = timeline->enqueue(segment);
  bool wakeLost = false;
  {
    std::lock_guard lock(mutex);
    if (resumeNow) resume = true;
    if (lost && !wanted) wakeLost = wanted = true;  // sounds are played: look for the device
  }
  if (wakeLost) wakeUp.notify_one();
  if (resumeNow || awaitingTrainer) wake();
}

void AlsaSink::Engine::stop() {
  if (timeline->stop()) {
    dropRequested = true;
    wake();
  }
}

void AlsaSink::Engine::keying(bool on) {
  {
    std::lock_guard lock(mutex);
    if (keyingWanted == on) return;
    keyingWanted = on;
  }
  wake();
}

// Waits for room in the device (forDevice) or for the trainer, at most until untilSeconds
// (monotonic; negative: no limit).
void AlsaSink::Engine::waitForWork(bool forDevice, double untilSeconds) {
  pollfd fds[8];
  int n = 0;
  fds[n++] = {wakeEvent.fd(), POLLIN, 0};
  int deviceFds = 0;
  if (forDevice && pcm) {
    deviceFds = libasound().snd_pcm_poll_descriptors(pcm, fds + 1, 7);
    if (deviceFds < 0) deviceFds = 0;
    n += deviceFds;
  }
  int timeoutMs = -1;
  if (untilSeconds >= 0) {
    double left = untilSeconds - monotonicNow();
    timeoutMs = std::max(0, static_cast<int>(std::ceil(left * 1000)));
  }
  if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) wakeEvent.drain();
  if (deviceFds > 0) {
    unsigned short revents = 0;  // also lets the device clear what woke it
    libasound().snd_pcm_poll_descriptors_revents(pcm, fds + 1, static_cast<unsigned>(deviceFds),
                                                 &revents);
  }
}

void AlsaSink::Engine::dropPcm() {
  libasound().snd_pcm_drop(pcm);
  libasound().snd_pcm_prepare(pcm);
  running = false;
}

// Sets the device up anew for keying or for practice; false when it will not take it.
bool AlsaSink::Engine::reshape(bool forKeying) {
  libasound().snd_pcm_drop(pcm);
  running = false;
  Opened o;
  const char* what = "";
  if (configure(pcm, forKeying, o, &what) < 0 || o.rate != rate) {
    // Back to what it had; the timeline goes on with it either way.
    configure(pcm, !forKeying, o, &what);
  }
  period = o.period;
  buffer = o.buffer;
  libasound().snd_pcm_prepare(pcm);
  timeline->noteRequest(period);
  shapedForKeying = forKeying;
  timeline->placeAhead(forKeying ? keyingLeadSeconds() : 0);
  return true;
}

// Renders and writes while the device has room. False when the device is lost; else *waitUntil
// says how to wait: until the device has room (negative) or, on the trainer, until then.
//
// In practice a sound is handed when the one before it has a period left to render: the last
// of it waits for the next one (so that they join) until the device holds only kLowSeconds,
// and no more silence than that is rendered ahead, so a sound that comes late, or from quiet,
// is not put behind a buffer of silence.
bool AlsaSink::Engine::fill(std::vector<std::int16_t>& samples, double* waitUntil) {
  const auto low = static_cast<std::size_t>(kLowSeconds * rate);
  samples.resize(std::max<std::size_t>({period, low, static_cast<std::size_t>(kLeadInSeconds * rate)}));
  *waitUntil = -1;
  for (int rounds = 0; rounds < 64; ++rounds) {
    // Where the device takes samples faster than it could play them (the "null" PCM), the
    // thread keeps the real pace itself instead of spinning. A card's clock may run a little
    // fast against ours: allow it 1 %.
    double ahead = static_cast<double>(buffer) / rate + 0.02;
    double due = playStart + 0.99 * static_cast<double>(framesWritten) / rate;
    double now = monotonicNow();
    if (due > now + ahead) {
      *waitUntil = due - ahead;
      return true;
    }
    snd_pcm_sframes_t avail = libasound().snd_pcm_avail_update(pcm);
    if (avail < 0) {
      if (libasound().snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0) {
        timeline->fail(std::string("ALSA: ") + libasound().snd_strerror(static_cast<int>(avail)));
        return false;
      }
      continue;
    }
    snd_pcm_sframes_t delay = 0;
    if (libasound().snd_pcm_delay(pcm, &delay) < 0 || delay < 0) delay = 0;
    std::size_t n = period;
    const bool leadIn = !shapedForKeying && framesWritten == 0;
    if (leadIn) {
      n = static_cast<std::size_t>(kLeadInSeconds * rate);
    } else if (!shapedForKeying) {
      awaitingTrainer = true;  // an enqueue from now on wakes the thread
      std::uint64_t left = timeline->samplesLeft();
      // What the device's own buffer still holds (a plugin's delay may count a server's
      // latency on top, which does not keep the buffer from running dry).
      std::size_t held = buffer > static_cast<unsigned long>(avail) ? buffer - avail : 0;
      if (left < period) {
        if (held > low) {
          *waitUntil = now + static_cast<double>(held - low) / rate;
          return true;
        }
        n = left > 0 ? static_cast<std::size_t>(left) : low;
      }
      awaitingTrainer = false;
    }
    if (static_cast<std::size_t>(avail) < n) return true;
    if (leadIn) {
      std::fill_n(samples.data(), n, std::int16_t{0});
    } else {
      timeline->render(samples.data(), n, static_cast<double>(delay + static_cast<long>(n)) / rate);
    }
    std::size_t done = 0;
    while (done < n) {
      snd_pcm_sframes_t w = libasound().snd_pcm_writei(pcm, samples.data() + done, n - done);
      if (w == -EAGAIN) {
        waitForWork(true, -1);
        continue;
      }
      if (w < 0) w = libasound().snd_pcm_recover(pcm, static_cast<int>(w), 1);
      if (w < 0) {
        timeline->fail(std::string("ALSA: ") + libasound().snd_strerror(static_cast<int>(w)));
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    framesWritten += n;
  }
  return true;
}

void AlsaSink::Engine::run() {
  std::vector<std::int16_t> samples(period);
  for (;;) {
    bool resumeNow, forKeying;
    {
      std::lock_guard lock(mutex);
      if (quit) return;
      resumeNow = resume;
      resume = false;
      forKeying = keyingWanted;
    }
    if (!pcm) {
      if (!openAgain()) return;
      continue;
    }
    if (forKeying != shapedForKeying) {
      reshape(forKeying);
      // Whatever still sounds (or the moment's hold after it) plays out on the new shape.
      if (!forKeying && !timeline->mayPause()) resumeNow = true;
    }
    if (dropRequested.exchange(false) && running) {
      // A stop: what the device holds goes, and the timeline plays on from silence.
      dropPcm();
      resumeNow = true;
    }
    // Keying keeps the device running, so that an edge goes the same way ahead at any moment.
    if (!running && (resumeNow || shapedForKeying)) {
      running = true;
      playStart = monotonicNow();
      framesWritten = 0;
    }
    if (!running) {
      waitForWork(false, -1);
      continue;
    }
    double waitUntil = -1;
    // A device that stalled is given up and opened again, as a lost one is.
    if (timeline->deviceLost() || !fill(samples, &waitUntil)) {
      closeWithin(pcm, kCloseSeconds);
      pcm = nullptr;
      running = false;
      continue;
    }
    if (timeline->mayPause()) {
      dropPcm();
      continue;
    }
    if (waitUntil >= 0) {
      waitForWork(false, waitUntil);
    } else {
      waitForWork(true, monotonicNow() + 0.5);
    }
    awaitingTrainer = false;
  }
}

// The device is gone (unplugged, its server stopped): the clock keeps the pace meanwhile, and
// the device is looked for again while sounds are played, at once and then at most once a
// second. False when the sink is being destroyed.
bool AlsaSink::Engine::openAgain() {
  // The first look comes as soon as a sound wants the device: a server that stalled and came
  // back is found at once, and one still stopped answers the open the moment it continues.
  auto lastAttempt = std::chrono::steady_clock::now() - std::chrono::seconds(1);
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
        libasound().snd_pcm_close(o.pcm);
        continue;
      }
      pcm = o.pcm;
      period = o.period;
      buffer = o.buffer;
    } catch (const std::runtime_error&) {
      continue;
    }
    shapedForKeying = false;
    timeline->placeAhead(0);
    timeline->noteRequest(period);
    {
      std::lock_guard lock(mutex);
      lost = false;
      resume = false;
    }
    dropRequested = false;
    timeline->recover();
    return true;
  }
}

}  // namespace landline
