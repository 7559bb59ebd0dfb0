// The sound of a random practice at 20 wpm on the real sound path, against the ideal timeline.
//
//   practice_timeline play SECONDS TIMELINE [--audio CHOICE]
//       Runs the trainer's own menu and practice loop on the system clock with the chosen
//       sound device (default pulse) for SECONDS of practice, then Esc and menu choice 7.
//       Writes the ideal timeline of every sound handed over ("<start sample> <end sample>
//       <square Hz>" at 48000 Hz from the first sound on, in whole speaker periods) and
//       prints the device's underruns.
//   practice_timeline compare TIMELINE RECORDING
//       Finds every stretch of tone in the recording (raw s16le mono 48000 Hz), aligns the
//       first with the timeline's first tone and prints the largest error of a boundary.
//
// Lines starting with "figure " are for the benchmark driver.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/element_profile.hpp"
#include "app/main_menu.hpp"
#include "app/startup.hpp"
#include "console/keyboard.hpp"
#include "console/machine.hpp"
#include "console/sound_sink.hpp"
#include "devices/pulse_sink.hpp"
#include "devices/sound_devices.hpp"
#include "devices/system_clock.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"
#include "tools/keeping_sink.hpp"

namespace landline {
namespace {

constexpr double kRate = 48000;

// Types the answers a learner would, a little apart, and Esc once the practice has run.
class ScriptedTerminal : public Terminal {
 public:
  struct Burst {
    double at;
    std::string text;
  };
  explicit ScriptedTerminal(std::vector<Burst> script) : bursts(std::move(script)) {}

  void draw(const ScreenState&) override {}
  std::vector<KeyEvent> takeEvents(double now) override {
    std::vector<KeyEvent> out;
    while (next < bursts.size() && bursts[next].at <= now) {
      for (char c : bursts[next].text) out.push_back({KeyEvent::Kind::Key, std::string(1, c)});
      ++next;
    }
    return out;
  }
  double nextDeadline() override {
    return next < bursts.size() ? bursts[next].at : std::numeric_limits<double>::infinity();
  }
  void bell() override {}

 private:
  std::vector<Burst> bursts;
  std::size_t next = 0;
};

// The sample in which so many speaker periods (2048 counts of the 1193182 Hz timer) from the
// first sound end: the ideal boundary, to the sample.
std::uint64_t idealSample(std::uint64_t periods) {
  return periods * 2048 * static_cast<std::uint64_t>(kRate) / 1193182;
}

int play(double seconds, const std::string& timelinePath, const std::string& audio) {
  quietAudioLibraries();
  SystemClock clock;
  std::unique_ptr<SoundSink> device = openDevice("practice_timeline", audio, clock);
  KeepingSink sink(*device);
  const double t0 = clock.nowSeconds();
  // Menu 1 (random), letters only, 20 wpm overall and character; Esc, then choice 7.
  ScriptedTerminal terminal({{t0 + 0.2, "1\r"},
                             {t0 + 0.4, "1\r"},
                             {t0 + 0.6, "20\r"},
                             {t0 + 0.8, "20\r"},
                             {t0 + 0.8 + seconds, keys::kEsc},
                             {t0 + 1.3 + seconds, "7\r"}});
  Machine m(terminal, sink, clock);
  Trainer t(m);
  int status = m.runProgram([&] {
    readElementProfile(t);
    loadCodeTable(t);
    t.settings.speedFactor = kStandardSpeedFactor;
    t.settings.toneClickAnswer.assign(1, 'T');  // tone
    t.settings.clickMode = 0;
    setDefaults(t);
    mainMenu(t);
  });
  if (status != 0) {
    std::cerr << "practice_timeline: the program ended with status " << status << "\n";
    return 1;
  }
  unsigned underruns = 0;
  if (auto* p = dynamic_cast<PulseSink*>(device.get())) underruns = p->stats().underflows;

  std::ofstream out(timelinePath);
  std::uint64_t periods = 0;
  std::size_t tones = 0;
  const std::vector<SoundSegment> kept = sink.untilFirstStop();
  for (const SoundSegment& s : kept) {
    const std::uint64_t start = idealSample(periods);
    periods += s.periods;
    const std::uint64_t end = idealSample(periods);
    out << start << ' ' << end << ' ' << s.squareHz << '\n';
    if (s.squareHz > 0) ++tones;
  }
  std::printf(
      "practice_timeline: %.0f s of practice, %zu sounds (%zu tones) handed over, %u underruns\n",
      periods * kSpeakerPeriodSeconds, kept.size(), tones, underruns);
  std::printf("figure underruns %u\n", underruns);
  return out ? 0 : 1;
}

struct Span {
  long long start, end;
};

std::vector<Span> plannedTones(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Span> tones;
  long long a = 0, b = 0;
  double hz = 0;
  while (in >> a >> b >> hz) {
    if (hz <= 0 || b <= a) continue;
    if (!tones.empty() && tones.back().end == a)
      tones.back().end = b;  // sounds of tone back to back are one stretch
    else
      tones.push_back({a, b});
  }
  return tones;
}

// Stretches of tone: samples off zero by more than the server's rounding; a hole shorter
// than half a millisecond (a crossing of the square wave) does not end a stretch.
std::vector<Span> heardTones(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::int16_t> samples;
  std::int16_t buffer[4096];
  while (in.read(reinterpret_cast<char*>(buffer), sizeof buffer) || in.gcount() > 0)
    samples.insert(samples.end(), buffer, buffer + in.gcount() / 2);
  std::vector<Span> tones;
  const int threshold = 3;
  const long long maxHole = static_cast<long long>(kRate * 0.0005);
  long long start = -1, last = -1;
  for (long long i = 0; i < static_cast<long long>(samples.size()); ++i) {
    if (std::abs(static_cast<int>(samples[i])) < threshold) continue;
    if (start < 0) {
      start = i;
    } else if (i - last - 1 > maxHole) {
      tones.push_back({start, last + 1});
      start = i;
    }
    last = i;
  }
  if (start >= 0) tones.push_back({start, last + 1});
  return tones;
}

int compare(const std::string& timelinePath, const std::string& recordingPath) {
  std::vector<Span> planned = plannedTones(timelinePath);
  std::vector<Span> heard = heardTones(recordingPath);
  // The practice was cut by Esc: the last tone may be short, or not heard at all.
  if (!planned.empty()) planned.pop_back();
  if (planned.empty() || heard.size() < planned.size()) {
    std::printf("practice_timeline: %zu tones heard, %zu planned\n", heard.size(), planned.size());
    std::printf("figure boundary_error_samples lost\n");
    return 1;
  }
  // The ideal timeline starts with the first tone; it is aligned on that tone's end, since
  // the start of a stream's first sound is itself a boundary to check.
  const long long offset = heard[0].end - planned[0].end;
  long long worst = 0;
  std::size_t worstAt = 0, byOne = 0, more = 0;
  std::vector<std::pair<long long, long long>> misses;  // (ideal sample, error) of each boundary
  for (std::size_t i = 0; i < planned.size(); ++i) {
    misses.push_back({planned[i].start, heard[i].start - planned[i].start - offset});
    misses.push_back({planned[i].end, heard[i].end - planned[i].end - offset});
  }
  for (std::size_t i = 0; i < misses.size(); ++i) {
    const long long miss = misses[i].second;
    if (std::llabs(miss) == 1) ++byOne;
    if (std::llabs(miss) > 1) ++more;
    if (std::llabs(miss) > std::llabs(worst)) worst = miss, worstAt = i / 2;
  }
  // Where the error changes: one boundary off on its own, or a slip after which the sound is
  // late (+: it fell behind its timeline) or early (-: sound was dropped, by the program
  // catching up or by the recorder losing samples).
  std::vector<std::string> events;
  long long before = misses.size() > 1 ? misses[1].second : 0;  // the first tone's end
  for (std::size_t i = 0; i < misses.size(); ++i) {
    const auto [at, miss] = misses[i];
    if (std::llabs(miss - before) <= 1) continue;
    const bool lone = i + 1 < misses.size() && std::llabs(misses[i + 1].second - before) <= 1;
    char one[80];
    std::snprintf(one, sizeof one, "%s %+.2f ms at %.1f s", lone ? "one boundary" : "slip",
                  (miss - before) * 1000 / kRate, at / kRate);
    events.push_back(one);
    if (lone)
      ++i;
    else
      before = miss;
  }
  std::string slipText;
  for (std::size_t i = 0; i < events.size() && i < 8; ++i) slipText += (i ? ", " : "") + events[i];
  if (events.size() > 8) slipText += ", ...";
  if (events.empty()) slipText = "none";
  std::printf("practice_timeline: %zu changes of the error: %s\n", events.size(), slipText.c_str());
  std::printf(
      "practice_timeline: %zu tones over %.1f s (%zu heard); largest boundary error %+lld "
      "samples (tone %zu); of %zu boundaries %zu off by one sample, %zu by more\n",
      planned.size(), planned.back().end / kRate, heard.size(), worst, worstAt, 2 * planned.size(),
      byOne, more);
  std::printf(
      "figure boundary_error_samples %lld at tone %zu of %zu; %zu of %zu boundaries off: %s\n",
      std::llabs(worst), worstAt, planned.size(), byOne + more, 2 * planned.size(),
      slipText.c_str());
  return 0;
}

}  // namespace
}  // namespace landline

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 3 && a[0] == "play") {
      std::string audio = "pulse";
      if (a.size() == 5 && a[3] == "--audio") audio = a[4];
      return landline::play(std::stod(a[1]), a[2], audio);
    }
    if (a.size() == 3 && a[0] == "compare") return landline::compare(a[1], a[2]);
  } catch (const std::exception& e) {
    std::cerr << "practice_timeline: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: practice_timeline play SECONDS TIMELINE [--audio CHOICE]\n"
               "       practice_timeline compare TIMELINE RECORDING\n";
  return 2;
}
