// An ALSA playback device for tests that behaves like a sound card: it consumes samples at its
// rate on the monotonic clock from the moment it starts, wakes its user once a period, and
// runs dry (an underrun) when it is not fed in time. Every sample it plays goes into a raw
// file (s16le, mono) at the place of the moment it was played, and FILE.clock holds the
// monotonic time of the file's frame 0, as the recorder writes it; a dropped buffer is not
// played, and the time between runs stays silent; at each close FILE.underruns gets a line
// with the number of times it ran dry while playing. Remove the files before a recording.
//
// Loaded by alsa-lib as an external PCM, from a configuration such as
//   pcm_type.landline_clock { lib "/path/libasound_module_pcm_landline_clock.so" }
//   pcm.clock { type landline_clock file "/path/recording.raw" }
// and opened as the device "clock".
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ClockPcm {
  snd_pcm_ioplug_t io{};
  std::string path;
  int out = -1;
  int timer = -1;
  double origin = -1;     // monotonic time of the recording's frame 0
  double startedAt = 0;   // monotonic time of this run's frame 0
  bool running = false;
  std::int64_t runOffset = 0;  // the recording's frame of this run's frame 0
  std::uint64_t written = 0;   // frames the application has written since the prepare
  std::uint64_t played = 0;    // frames played (and recorded) of those
  std::vector<std::int16_t> ring;
  unsigned xruns = 0;

  std::uint64_t elapsedFrames() const {
    return static_cast<std::uint64_t>((now() - startedAt) * io.rate);
  }

  // Records what has been played up to `upTo` frames of this run. Written out in large
  // pieces, so that the recording costs the program that plays next to nothing.
  void playTo(std::uint64_t upTo) {
    std::int64_t at = runOffset + static_cast<std::int64_t>(played);
    if (pendingFrom + static_cast<std::int64_t>(pending.size()) != at) flush();
    if (pending.empty()) pendingFrom = at;
    for (; played < upTo; ++played) pending.push_back(ring[played % ring.size()]);
    if (pending.size() >= 48000) flush();
  }
  void flush() {
    if (!pending.empty() && pendingFrom >= 0)
      (void)!pwrite(out, pending.data(), pending.size() * 2, static_cast<off_t>(pendingFrom * 2));
    pending.clear();
  }
  std::vector<std::int16_t> pending;  // played, not yet in the file, from frame pendingFrom
  std::int64_t pendingFrom = 0;

  void arm(double first, double interval) {
    itimerspec setting{};
    auto toTimespec = [](double s) {
      timespec t{};
      t.tv_sec = static_cast<time_t>(s);
      t.tv_nsec = static_cast<long>((s - std::floor(s)) * 1e9);
      return t;
    };
    if (first > 0) setting.it_value = toTimespec(first);
    setting.it_interval = toTimespec(interval);
    timerfd_settime(timer, first > 0 ? TFD_TIMER_ABSTIME : 0, &setting, nullptr);
  }
};

ClockPcm* self(snd_pcm_ioplug_t* io) { return static_cast<ClockPcm*>(io->private_data); }

int onStart(snd_pcm_ioplug_t* io) {
  ClockPcm* p = self(io);
  p->startedAt = now();
  if (p->origin < 0) {
    p->origin = p->startedAt;
    if (FILE* c = std::fopen((p->path + ".clock").c_str(), "w")) {
      std::fprintf(c, "%.6f\n", p->origin);
      std::fclose(c);
    }
  }
  p->runOffset = std::llround((p->startedAt - p->origin) * io->rate);
  p->running = true;
  double period = static_cast<double>(io->period_size) / io->rate;
  p->arm(p->startedAt + period, period);
  return 0;
}

int onStop(snd_pcm_ioplug_t* io) {
  ClockPcm* p = self(io);
  if (p->running) p->playTo(std::min<std::uint64_t>(p->elapsedFrames(), p->written));
  p->running = false;
  p->arm(0, 0);
  p->flush();
  return 0;
}

snd_pcm_sframes_t onPointer(snd_pcm_ioplug_t* io) {
  ClockPcm* p = self(io);
  if (!p->running) return static_cast<snd_pcm_sframes_t>(p->played % io->buffer_size);
  std::uint64_t at = p->elapsedFrames();
  if (at > p->written) {  // ran dry
    p->playTo(p->written);
    ++p->xruns;
    return -EPIPE;
  }
  p->playTo(at);
  return static_cast<snd_pcm_sframes_t>(at % io->buffer_size);
}

snd_pcm_sframes_t onTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                             snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  ClockPcm* p = self(io);
  const auto* base = static_cast<const char*>(areas->addr) + areas->first / 8;
  std::size_t step = areas->step / 8;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    std::int16_t v;
    std::memcpy(&v, base + (offset + i) * step, sizeof v);
    p->ring[(p->written + i) % p->ring.size()] = v;
  }
  p->written += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int onPrepare(snd_pcm_ioplug_t* io) {
  ClockPcm* p = self(io);
  p->ring.assign(io->buffer_size, 0);
  p->written = p->played = 0;
  p->running = false;
  // Room to write wakes a waiter at once before the start.
  p->arm(0, 0);
  itimerspec soon{};
  soon.it_value.tv_nsec = 1;
  timerfd_settime(p->timer, 0, &soon, nullptr);
  return 0;
}

int onPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                  unsigned short* revents) {
  ClockPcm* p = self(io);
  std::uint64_t ticks;
  (void)!read(p->timer, &ticks, sizeof ticks);
  *revents = 0;
  if (nfds < 1 || !(pfd[0].revents & POLLIN)) return 0;
  // Room for a period (the usual wake-up), or for anything before the start.
  std::uint64_t held = p->written - (p->running ? std::min(p->elapsedFrames(), p->written) : 0);
  std::uint64_t room = io->buffer_size > held ? io->buffer_size - held : 0;
  if (p->running ? room >= io->period_size : room > 0) *revents = POLLOUT;
  if (p->running && p->elapsedFrames() > p->written) *revents = POLLOUT | POLLERR;
  return 0;
}

int onClose(snd_pcm_ioplug_t* io) {
  ClockPcm* p = self(io);
  if (p->running) onStop(io);
  p->flush();
  if (p->out >= 0) close(p->out);
  if (FILE* x = std::fopen((p->path + ".underruns").c_str(), "a")) {
    std::fprintf(x, "%u\n", p->xruns);
    std::fclose(x);
  }
  if (p->timer >= 0) close(p->timer);
  delete p;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = onStart;
  c.stop = onStop;
  c.pointer = onPointer;
  c.transfer = onTransfer;
  c.prepare = onPrepare;
  c.poll_revents = onPollRevents;
  c.close = onClose;
  return c;
}();

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(landline_clock) {
  (void)root;
  std::string file;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    if (key == "file") {
      const char* value;
      if (snd_config_get_string(n, &value) < 0) return -EINVAL;
      file = value;
      continue;
    }
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK || file.empty()) return -EINVAL;

  auto* p = new ClockPcm;
  p->path = file;
  // Opened again (a device lost and back), it goes on with the same file and clock.
  p->out = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (FILE* c = std::fopen((file + ".clock").c_str(), "r")) {
    if (std::fscanf(c, "%lf", &p->origin) != 1) p->origin = -1;
    std::fclose(c);
  }
  p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p->out < 0 || p->timer < 0) {
    int err = -errno;
    if (p->out >= 0) close(p->out);
    if (p->timer >= 0) close(p->timer);
    delete p;
    return err;
  }
  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "landline test clock PCM";
  p->io.callback = &kCallbacks;
  p->io.private_data = p;
  p->io.poll_fd = p->timer;
  p->io.poll_events = POLLIN;
  p->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) {
    close(p->out);
    close(p->timer);
    delete p;
    return err;
  }
  unsigned accessList[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  unsigned formatList[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accessList)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formatList)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, 48000, 48000)) < 0 ||
      // Periods of 32 frames to 1 s, buffers of two periods up to 2 s, as a card allows.
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 96000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 192000)) < 0) {
    snd_pcm_ioplug_delete(&p->io);
    return err;
  }
  *pcmp = p->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(landline_clock);
}
