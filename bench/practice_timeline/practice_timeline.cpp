// The sound of a random practice at 20 wpm on the real sound path, against the ideal timeline.
//
//   practice_timeline play SECONDS TIMELINE [--audio CHOICE]
//       Runs the trainer's own menu and practice loop on the system clock with the chosen
//       sound device (default pulse) for SECONDS of practice, then Esc and menu choice 7.
//       Writes the ideal timeline of every sound handed over (in whole speaker periods from
//       the first sound on, in the format of tests/tools/recording.py, which compares a
//       recording with it) and prints the device's underruns.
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

#include "app/profile_file.hpp"
#include "app/main_menu.hpp"
#include "app/startup.hpp"
#include "console/keyboard.hpp"
#include "console/machine.hpp"
#include "console/sound_sink.hpp"
#include "devices/files/posix_files.hpp"
#include "devices/audio/pulse_sink.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"
#include "tools/keeping_sink.hpp"
#include "tools/timeline_file.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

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
  PosixFileSystem files;
  Machine m(terminal, sink, clock, files);
  Trainer t(m);
  int status = m.runProgram([&] {
    testing::standardSetUp(t);
    readElementProfile(t);
    mainMenu(t);
  });
  if (status != 0) {
    std::cerr << "practice_timeline: the program ended with status " << status << "\n";
    return 1;
  }
  unsigned underruns = 0;
  if (auto* p = dynamic_cast<PulseSink*>(device.get())) underruns = p->stats().underflows;

  std::FILE* out = std::fopen(timelinePath.c_str(), "w");
  if (!out) {
    std::perror(timelinePath.c_str());
    return 1;
  }
  std::uint64_t periods = 0;
  std::size_t tones = 0;
  const std::vector<SoundSegment> kept = sink.untilFirstStop();
  for (const SoundSegment& s : kept) {
    const double start = periods * kSpeakerPeriodSeconds;
    periods += s.periods;
    testing::writeTimelineLine(out, start, periods * kSpeakerPeriodSeconds, s.squareHz);
    if (s.squareHz > 0) ++tones;
  }
  const bool written = std::fclose(out) == 0;
  std::printf(
      "practice_timeline: %.0f s of practice, %zu sounds (%zu tones) handed over, %u underruns\n",
      periods * kSpeakerPeriodSeconds, kept.size(), tones, underruns);
  std::printf("figure underruns %u\n", underruns);
  return written ? 0 : 1;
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
  } catch (const std::exception& e) {
    std::cerr << "practice_timeline: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: practice_timeline play SECONDS TIMELINE [--audio CHOICE]\n";
  return 2;
}
