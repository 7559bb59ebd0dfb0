// soundcheck: plays a fixed sequence through a real sound device and checks a recording of it
// against the renderer's own output, sample by sample.
//
//   soundcheck play --audio CHOICE --reference REF.raw --segments SEG.txt [--retries N]
//   soundcheck compare --reference REF.raw --segments SEG.txt --recording REC.raw
//
// After the sequence, play also sounds a few short sounds alone, each one starting the paused
// stream again or a running one that has fallen quiet; compare checks that each is heard
// whole, to the sample.
//   soundcheck cpu --audio CHOICE --play SECONDS --idle SECONDS [--retries N]
//
// Samples are raw signed 16-bit little-endian, mono, 48000 Hz.

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/machine.hpp"
#include "console/speaker.hpp"
#include "devices/alsa_sink.hpp"
#include "devices/pulse_sink.hpp"
#include "devices/sound_devices.hpp"
#include "devices/square_renderer.hpp"
#include "tools/no_terminal.hpp"

using namespace landline;

namespace {

constexpr std::uint32_t kRate = 48000;

struct Sound {
  int frequencyHz;
  float durationTicks;
};

// Starts with its own silence, so that the recording can be aligned on the first tone; then
// tone and silence, changes of frequency, a repeated tone, the inaudible 0 Hz, a very low and
// a very high tone, sounds of one speaker period, one too short to play, one above what the
// sample rate carries, and a long tone that a zero-duration sound cuts short.
const std::vector<Sound> kSequence = {
    {32767, 5.3f}, {750, 3},      {32767, 1},    {1000, 2},      {600, 1.5f},   {600, 1.5f},
    {0, 1},        {37, 2},       {5000, 1},     {32767, 0.5f},  {750, 0.1f},   {32767, 0.1f},
    {750, 0.1f},   {32767, 0.1f}, {1200, 0.05f}, {32767, 0.05f}, {1200, 0.05f}, {32767, 0.05f},
    {750, 0.02f},  {20000, 1},    {30000, 1},    {750, 2},       {32767, 2},    {750, 40},
};

// Sounds each played alone, as a telegraph key sounds them (a click-down, a click-up, a dot),
// and how long after each the next comes: long enough for the stream to pause, or a moment.
struct Alone {
  Sound sound;
  double waitSeconds;
};
const std::vector<Alone> kAlone = {{{2500, 0.13f}, 0.2},
                                   {{800, 0.1f}, 0.2},
                                   {{750, 1.1f}, 0.6},
                                   {{2500, 0.13f}, 0.6},
                                   {{800, 0.1f}, 0.6}};
// Longer than any silence inside kSequence, shorter than the quiet between kAlone.
constexpr double kApartSeconds = 0.13;

std::map<std::string, std::string> options(int argc, char** argv, int from) {
  std::map<std::string, std::string> o;
  for (int i = from; i + 1 < argc; i += 2) o[argv[i]] = argv[i + 1];
  return o;
}

std::string need(std::map<std::string, std::string>& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error("missing " + key);
  return it->second;
}

std::unique_ptr<SoundSink> openSink(const std::string& choice, SystemClock& clock, int retries) {
  for (int attempt = 1;; ++attempt) {
    try {
      return makeSoundSink(choice, clock);
    } catch (const std::runtime_error& e) {
      if (attempt >= retries) throw;
      std::cerr << "soundcheck: " << e.what() << ", retrying\n";
      double until = clock.nowSeconds() + 0.5;
      while (clock.nowSeconds() < until) clock.waitUntil(until);
    }
  }
}

void sleepFor(SystemClock& clock, double seconds) {
  double until = clock.nowSeconds() + seconds;
  while (clock.nowSeconds() < until) clock.waitUntil(until);
}

void printStats(SoundSink& sink) {
  if (auto* p = dynamic_cast<PulseSink*>(&sink)) {
    PulseSink::Stats s = p->stats();
    std::cout << "pulse: tlength " << s.tlengthBytes / 2 << " frames, minreq " << s.minreqBytes / 2
              << ", prebuf " << s.prebufBytes / 2 << ", lead " << s.leadSeconds * 1000
              << " ms, sink latency " << s.sinkLatencySeconds * 1000 << " ms, streams opened "
              << s.streamsOpened << (s.pipewire ? ", PipeWire" : "")
              << (s.path == PulseSink::Path::Rewind ? ", rewind path" : ", recorded path")
              << (s.failed ? ", FAILED" : "") << "\n";
  } else if (auto* a = dynamic_cast<AlsaSink*>(&sink)) {
    std::cout << "alsa: rate " << a->sampleRate() << ", period " << a->periodFrames()
              << " frames, buffer " << a->bufferFrames() << " frames\n";
  }
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// ---- play: the sequence through the device, and the reference beside it

int play(std::map<std::string, std::string> o) {
  SystemClock clock;
  int retries = o.count("--retries") ? std::stoi(o["--retries"]) : 1;
  std::unique_ptr<SoundSink> sink = openSink(need(o, "--audio"), clock, retries);

  // The reference: the renderer offline over the same sounds, all joined from sample 0.
  SquareRenderer reference(kRate);
  for (const Sound& s : kSequence) {
    speaker::Plan p = speaker::plan(s.frequencyHz, s.durationTicks);
    if (p.action == speaker::Plan::Action::Queue) reference.enqueue(p.segment);
  }
  std::ofstream seg(need(o, "--segments"));
  for (const auto& p : reference.queued())
    seg << p.startSample << ' ' << p.endSample << ' ' << p.squareHz << '\n';
  std::vector<std::int16_t> samples(reference.endSample());
  reference.render(samples.data(), samples.size());
  std::ofstream ref(need(o, "--reference"), std::ios::binary);
  ref.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));

  testing::NoTerminal terminal;
  Machine m(terminal, *sink, clock);
  for (const Sound& s : kSequence) m.playSound(s.frequencyHz, s.durationTicks);
  sleepFor(clock, 0.15);
  m.playSound(750, 0);
  sleepFor(clock, 0.5);  // long enough for the stream to cork
  for (const auto& [s, wait] : kAlone) {
    speaker::Plan p = speaker::plan(s.frequencyHz, s.durationTicks);
    SquareRenderer alone(kRate);
    alone.enqueue(p.segment);
    seg << "alone " << alone.endSample() << '\n';
    m.playSound(s.frequencyHz, s.durationTicks);
    sleepFor(clock, wait);
  }
  printStats(*sink);
  return 0;
}

// ---- compare: the recording against the reference

std::vector<std::int16_t> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return s;
}

int compare(std::map<std::string, std::string> o) {
  std::vector<std::int16_t> ref = readSamples(need(o, "--reference"));
  std::vector<std::int16_t> rec = readSamples(need(o, "--recording"));
  struct Seg {
    long start, end;
    double hz;
  };
  std::vector<Seg> segs;
  std::vector<long> alone;
  std::ifstream in(need(o, "--segments"));
  for (std::string word; in >> word;) {
    if (word == "alone") {
      long n = 0;
      in >> n;
      alone.push_back(n);
      continue;
    }
    Seg s{std::stol(word), 0, 0};
    in >> s.end >> s.hz;
    segs.push_back(s);
  }
  if (segs.size() < 2) throw std::runtime_error("no segments");

  auto firstSound = [](const std::vector<std::int16_t>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] != 0) return static_cast<long>(i);
    return -1L;
  };
  long r0 = firstSound(ref), c0 = firstSound(rec);
  if (c0 < 0) {
    std::cout << "FAIL: the recording is silent (" << rec.size() << " samples)\n";
    return 1;
  }
  long offset = c0 - r0;
  std::cout << "recording: " << rec.size() << " samples, first sound at " << c0 << ", offset "
            << offset << "\n";
  const int kTolerance = 2;  // the server passes 16-bit samples through unchanged
  auto at = [&](long i) { return i >= 0 && i < static_cast<long>(rec.size()) ? rec[i] : 0; };
  int failures = 0;

  // Every segment but the last in full, each against the reference shifted by at most one
  // sample: a boundary off by more, or a gap anywhere, breaks all that follows.
  const Seg& cut = segs.back();
  for (std::size_t i = 0; i + 1 <= segs.size(); ++i) {
    const Seg& s = segs[i];
    bool last = i + 1 == segs.size();
    long from = s.start + 1, to = last ? s.start + static_cast<long>(0.05 * kRate) : s.end - 1;
    long best = -1, bestShift = 0;
    for (long shift : {0L, -1L, 1L}) {
      long bad = 0;
      for (long k = from; k < to; ++k)
        if (std::abs(at(k + offset + shift) - ref[k]) > kTolerance) ++bad;
      if (best < 0 || bad < best) best = bad, bestShift = shift;
    }
    bool ok = best == 0;
    if (!ok) ++failures;
    std::printf("%s segment %2zu  samples %7ld..%7ld  %8.2f Hz  shift %+ld  mismatches %ld\n",
                ok ? "ok  " : "FAIL", i, s.start, last ? to : s.end, s.hz, bestShift, best);
  }

  // Runs of sound, apart by more than any silence of the sequence: the sequence (which the
  // zero-duration sound cut), then the sounds played alone.
  struct Run {
    long first, last;
  };
  std::vector<Run> runs;
  const long apart = static_cast<long>(kApartSeconds * kRate);
  for (long k = c0; k < static_cast<long>(rec.size()); ++k) {
    if (rec[k] == 0) continue;
    if (runs.empty() || k - runs.back().last > apart)
      runs.push_back({k, k});
    else
      runs.back().last = k;
  }
  long lastSound = runs.front().last;
  long nextSound = runs.size() > 1 ? runs[1].first : static_cast<long>(rec.size());
  double cutMs = (lastSound - (cut.start + offset)) * 1000.0 / kRate;
  double tailMs = (nextSound - 1 - lastSound) * 1000.0 / kRate;
  bool cutOk = cutMs > 50 && cutMs < 1000 && tailMs > 100;
  if (!cutOk) ++failures;
  std::printf("%s stop: the last tone sounded %.1f ms of its %.1f ms, then %.1f ms of silence\n",
              cutOk ? "ok  " : "FAIL", cutMs, (cut.end - cut.start) * 1000.0 / kRate, tailMs);

  // Each sound played alone is heard whole: from its first to its last sample that is not
  // silent, within the sample that a square wave's edge may leave at zero at either end.
  for (std::size_t i = 0; i < alone.size(); ++i) {
    long heard = i + 1 < runs.size() ? runs[i + 1].last - runs[i + 1].first + 1 : 0;
    bool ok = heard >= alone[i] - 2 && heard <= alone[i];
    if (!ok) ++failures;
    std::printf("%s alone: sound %zu heard for %ld of its %ld samples\n", ok ? "ok  " : "FAIL",
                i + 1, heard, alone[i]);
  }
  if (runs.size() > alone.size() + 1) {
    ++failures;
    std::printf("FAIL %zu sounds more than were played\n", runs.size() - alone.size() - 1);
  }
  std::cout << (failures ? "FAIL" : "PASS") << "\n";
  return failures ? 1 : 0;
}

// ---- cpu: what the process spends while it plays and while it waits with nothing to play

int cpu(std::map<std::string, std::string> o) {
  SystemClock clock;
  int retries = o.count("--retries") ? std::stoi(o["--retries"]) : 1;
  std::unique_ptr<SoundSink> sink = openSink(need(o, "--audio"), clock, retries);
  double playSeconds = std::stod(need(o, "--play")), idleSeconds = std::stod(need(o, "--idle"));
  testing::NoTerminal terminal;
  Machine m(terminal, *sink, clock);

  // Code at about 20 words a minute: a dot is 1.1 ticks.
  const Sound pattern[] = {{700, 1.1f},   {32767, 1.1f}, {700, 3.3f},
                           {32767, 1.1f}, {700, 1.1f},   {32767, 3.3f}};
  double startCpu = cpuSeconds(), start = clock.nowSeconds();
  for (std::size_t i = 0; clock.nowSeconds() - start < playSeconds; ++i)
    m.playSound(pattern[i % 6].frequencyHz, pattern[i % 6].durationTicks);
  while (!sink->idle()) clock.waitUntil(std::min(sink->idleDeadline(), clock.nowSeconds() + 1));
  double played = clock.nowSeconds() - start, playCpu = cpuSeconds() - startCpu;

  sleepFor(clock, 0.5);  // the stream corks
  double idleCpu0 = cpuSeconds(), idle0 = clock.nowSeconds();
  sleepFor(clock, idleSeconds);
  double idled = clock.nowSeconds() - idle0, idleCpu = cpuSeconds() - idleCpu0;
  std::printf("playing: %.3f s CPU in %.1f s (%.2f %%)\n", playCpu, played, 100 * playCpu / played);
  std::printf("idle:    %.3f s CPU in %.1f s (%.2f %%)\n", idleCpu, idled, 100 * idleCpu / idled);
  printStats(*sink);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string mode = argc > 1 ? argv[1] : "";
    auto o = options(argc, argv, 2);
    if (mode == "play") return play(o);
    if (mode == "compare") return compare(o);
    if (mode == "cpu") return cpu(o);
    std::cerr << "usage: soundcheck play|compare|cpu [options]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "soundcheck: " << e.what() << "\n";
    return 2;
  }
}
