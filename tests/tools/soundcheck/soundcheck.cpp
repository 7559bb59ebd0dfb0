// soundcheck: plays a fixed sequence through a real sound device, and writes the renderer's
// own output of it and its timeline, against which `recording.py reference` checks a
// recording sample by sample.
//
//   soundcheck play --audio CHOICE --reference REF.raw --timeline TIMELINE [--retries N]
//
// After the sequence, play also sounds a few short sounds alone, each one starting the paused
// stream again or a running one that has fallen quiet; each is a run of the timeline of its
// own, which the check hears whole, to the sample.
//   soundcheck cpu --audio CHOICE --play SECONDS --idle SECONDS [--retries N]
//   soundcheck keying --edges N [--rewind yes]
//
//   soundcheck contract --audio CHOICE [--slack SECONDS] [--retries N]
//
// contract holds the sink to the table every sink keeps (tools/sink_contract.hpp): a sound
// from quiet, one joined to the last, a stop, nothing lost; prints what it did not keep.
//
//   soundcheck heard --audio CHOICE --heard HEARD.txt [--parts practice|keying|both]
//                    [--retries N]
//
// heard plays a practice's code at 20 words a minute with pauses, then keys a hand key's
// tone (keying mode, key-downs and key-ups at odd moments), and writes what the sink's heard
// log told: "<monotonic seconds> <square Hz> <seconds long>" per segment, "<seconds> stop" per
// stop, a blank line between the practice and the keying; `recording.py heard` sets it
// against the recording.
//
// keying works a hand key's tone on PulseAudio: N key edges, holds and gaps of 5 to 120 ms,
// and prints how far ahead of the play position the server reported just after each write
// each edge lay. --rewind yes takes the server's sink for one that rewinds.
//
// Samples are raw signed 16-bit little-endian, mono, 48000 Hz.

#include <sys/resource.h>

#include <algorithm>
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
#include "devices/audio/alsa_sink.hpp"
#include "devices/files/posix_files.hpp"
#include "devices/audio/pulse_sink.hpp"
#include "devices/audio/sound_devices.hpp"
#include "console/audio/square_renderer.hpp"
#include "tools/no_terminal.hpp"
#include "tools/sink_contract.hpp"
#include "tools/timeline_file.hpp"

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
              << " ms, sink latency " << s.sinkLatencySeconds * 1000 << " ms, heard after drawn "
              << s.heardAfterDrawnSeconds * 1000 << " ms, streams opened "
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
  std::FILE* timeline = std::fopen(need(o, "--timeline").c_str(), "w");
  if (!timeline) throw std::runtime_error("cannot write " + need(o, "--timeline"));
  for (const auto& p : reference.queued())
    testing::writeTimelineLine(timeline, double(p.startSample) / kRate,
                               double(p.endSample) / kRate, p.squareHz);
  std::vector<std::int16_t> samples(reference.endSample());
  reference.render(samples.data(), samples.size());
  std::ofstream ref(need(o, "--reference"), std::ios::binary);
  ref.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));

  testing::NoTerminal terminal;
  PosixFileSystem files;
  Machine m(terminal, *sink, clock, files);
  for (const Sound& s : kSequence) m.playSound(s.frequencyHz, s.durationTicks);
  sleepFor(clock, 0.15);
  m.playSound(750, 0);
  sleepFor(clock, 0.5);  // long enough for the device to pause
  for (const auto& [s, wait] : kAlone) {
    speaker::Plan p = speaker::plan(s.frequencyHz, s.durationTicks);
    SquareRenderer alone(kRate);
    alone.enqueue(p.segment);
    std::fputc('\n', timeline);  // a run of its own
    testing::writeTimelineLine(timeline, 0, double(alone.endSample()) / kRate,
                               alone.queued().front().squareHz);
    m.playSound(s.frequencyHz, s.durationTicks);
    sleepFor(clock, wait);
  }
  std::fclose(timeline);
  printStats(*sink);
  return 0;
}

// ---- cpu: what the process spends while it plays and while it waits with nothing to play

int cpu(std::map<std::string, std::string> o) {
  SystemClock clock;
  int retries = o.count("--retries") ? std::stoi(o["--retries"]) : 1;
  std::unique_ptr<SoundSink> sink = openSink(need(o, "--audio"), clock, retries);
  double playSeconds = std::stod(need(o, "--play")), idleSeconds = std::stod(need(o, "--idle"));
  testing::NoTerminal terminal;
  PosixFileSystem files;
  Machine m(terminal, *sink, clock, files);

  // Code at about 20 words a minute: a dot is 1.1 ticks.
  const Sound pattern[] = {{700, 1.1f},   {32767, 1.1f}, {700, 3.3f},
                           {32767, 1.1f}, {700, 1.1f},   {32767, 3.3f}};
  double startCpu = cpuSeconds(), start = clock.nowSeconds();
  for (std::size_t i = 0; clock.nowSeconds() - start < playSeconds; ++i)
    m.playSound(pattern[i % 6].frequencyHz, pattern[i % 6].durationTicks);
  while (!sink->idle()) clock.waitUntil(std::min(sink->idleDeadline(), clock.nowSeconds() + 1));
  double played = clock.nowSeconds() - start, playCpu = cpuSeconds() - startCpu;

  sleepFor(clock, 0.5);  // the device pauses
  double idleCpu0 = cpuSeconds(), idle0 = clock.nowSeconds();
  sleepFor(clock, idleSeconds);
  double idled = clock.nowSeconds() - idle0, idleCpu = cpuSeconds() - idleCpu0;
  std::printf("playing: %.3f s CPU in %.1f s (%.2f %%)\n", playCpu, played, 100 * playCpu / played);
  std::printf("idle:    %.3f s CPU in %.1f s (%.2f %%)\n", idleCpu, idled, 100 * idleCpu / idled);
  printStats(*sink);
  return 0;
}

// ---- contract: what every sink promises

int contract(std::map<std::string, std::string> o) {
  SystemClock clock;
  int retries = o.count("--retries") ? std::stoi(o["--retries"]) : 1;
  std::unique_ptr<SoundSink> sink = openSink(need(o, "--audio"), clock, retries);
  double slack = o.count("--slack") ? std::stod(o["--slack"]) : 0.5;
  std::vector<std::string> problems = testing::SinkContract{*sink, clock, slack, {}}.run();
  for (const std::string& p : problems) std::cout << "broken: " << p << "\n";
  printStats(*sink);
  std::cout << (problems.empty() ? "the sink keeps the contract\n" : "the sink breaks the contract\n");
  return problems.empty() ? 0 : 1;
}

// ---- heard: the sink's own word on when each sound is heard

int heard(std::map<std::string, std::string> o) {
  SystemClock clock;
  int retries = o.count("--retries") ? std::stoi(o["--retries"]) : 1;
  std::unique_ptr<SoundSink> sink = openSink(need(o, "--audio"), clock, retries);
  HeardListener ear(sink->heardLog());
  std::FILE* out = std::fopen(need(o, "--heard").c_str(), "w");
  if (!out) throw std::runtime_error("cannot write " + need(o, "--heard"));
  auto write = [&] {
    for (const HeardSound& h : ear.take()) {
      if (h.stop)
        std::fprintf(out, "%.6f stop\n", h.startSeconds);
      else
        std::fprintf(out, "%.6f %.3f %.6f\n", h.startSeconds, h.segment.squareHz,
                     h.segment.periods * kSpeakerPeriodSeconds);
    }
  };
  testing::NoTerminal terminal;
  PosixFileSystem files;
  Machine m(terminal, *sink, clock, files);
  // PARIS at 20 words a minute, three times: the first from quiet, the second after a
  // pause the stream outlives, the third after one it does not.
  const Sound paris[] = {{700, 1.1f}, {32767, 1.1f}, {700, 3.3f}, {32767, 1.1f}, {700, 3.3f},
                         {32767, 1.1f}, {700, 1.1f}, {32767, 3.3f}, {700, 1.1f}, {32767, 1.1f},
                         {700, 3.3f}, {32767, 3.3f}, {700, 1.1f}, {32767, 1.1f}, {700, 3.3f},
                         {32767, 1.1f}, {700, 1.1f}, {32767, 3.3f}, {700, 1.1f}, {32767, 1.1f},
                         {700, 1.1f}, {32767, 3.3f}, {700, 1.1f}, {32767, 1.1f}, {700, 1.1f},
                         {32767, 1.1f}, {700, 1.1f}};
  std::string parts = o.count("--parts") ? o["--parts"] : "both";
  for (double pause : {0.3, 2.5, 0.0}) {
    if (parts == "keying") break;
    for (const Sound& s : paris) m.playSound(s.frequencyHz, s.durationTicks);
    while (!sink->idle()) clock.waitUntil(std::min(sink->idleDeadline(), clock.nowSeconds() + 0.1));
    write();
    sleepFor(clock, pause);
  }
  sleepFor(clock, 0.5);
  write();
  std::fputc('\n', out);
  if (parts == "practice") {
    std::fclose(out);
    printStats(*sink);
    return 0;
  }
  m.keyingSound(true);
  sleepFor(clock, 0.5);
  const double holds[] = {0.013, 0.052, 0.031, 0.120, 0.007, 0.250, 0.044};
  for (int i = 0; i < 14; ++i) {
    m.playSound(750, 200);  // the key held: a tone longer than any hold
    sleepFor(clock, holds[i % 7]);
    m.playSound(750, 0);  // released
    sleepFor(clock, holds[(i + 3) % 7] + 0.05);
    write();
  }
  sleepFor(clock, 0.3);
  m.keyingSound(false);
  write();
  std::fclose(out);
  printStats(*sink);
  return 0;
}

// ---- keying: where key edges land on the stream's own timing

int keying(std::map<std::string, std::string> o) {
  SystemClock clock;
  PulseSink::Options options;
  options.takeSinkAsRewinding = o.count("--rewind") && o["--rewind"] == "yes";
  PulseSink sink(clock, options);
  testing::NoTerminal terminal;
  PosixFileSystem files;
  Machine m(terminal, sink, clock, files);
  m.keyingSound(true);
  const double holds[] = {0.005, 0.010, 0.025, 0.060, 0.120};
  int edges = std::stoi(need(o, "--edges"));
  for (int i = 0; i < edges; i += 2) {
    m.playSound(750, 200);  // the key held: a tone longer than any hold
    sleepFor(clock, holds[(i / 2) % 5]);
    m.playSound(750, 0);  // released: the tone stops
    sleepFor(clock, holds[(i / 2 + 2) % 5]);
  }
  sleepFor(clock, 0.3);  // the last edges' timing replies
  printStats(sink);
  std::vector<double> ahead = sink.stats().edgeAheadSeconds;
  m.keyingSound(false);
  if (ahead.empty()) throw std::runtime_error("no edge's timing came back");
  std::sort(ahead.begin(), ahead.end());
  std::printf("edges %zu ahead of the play position: least %.2f ms, median %.2f ms, most %.2f ms\n",
              ahead.size(), ahead.front() * 1000, ahead[ahead.size() / 2] * 1000,
              ahead.back() * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string mode = argc > 1 ? argv[1] : "";
    auto o = options(argc, argv, 2);
    if (mode == "play") return play(o);
    if (mode == "cpu") return cpu(o);
    if (mode == "keying") return keying(o);
    if (mode == "heard") return heard(o);
    if (mode == "contract") return contract(o);
    std::cerr << "usage: soundcheck play|cpu|keying|heard|contract [options]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "soundcheck: " << e.what() << "\n";
    return 2;
  }
}
