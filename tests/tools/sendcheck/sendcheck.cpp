// Sends a text with the trainer's own sender through a sound device, and writes the timeline
// the speaker's rules give for what was handed over, for a test that records the device.
//
//   sendcheck [--audio CHOICE] [--speeds OVERALL CHAR] [--clicks] [--no-lead] TIMELINE TEXT
//
// Run in a folder holding A-ELE.DTA. Tone mode at 750 Hz (or the profile's clicks), 35 words
// a minute at both speeds unless told, behind 300 ms of silence unless --no-lead.
// The timeline is in the format of tests/tools/recording.py, from the first sound on.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/profile_file.hpp"
#include "console/machine.hpp"
#include "console/number_text.hpp"
#include "console/speaker.hpp"
#include "devices/files/posix_files.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"
#include "sound/sender.hpp"
#include "tools/keeping_sink.hpp"
#include "tools/no_terminal.hpp"
#include "tools/timeline_file.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

// The speaker's rule, worked out here on its own: 22 counts a clock tick, nearest, ties to
// even, and n + n/2 speaker periods for a count of n.
std::uint64_t periodsOf(float durationTicks) {
  double n = std::nearbyint(22.0 * durationTicks);  // the default rounding: ties to even
  auto count = static_cast<std::uint64_t>(n);
  return count + count / 2;
}

constexpr float kLeadSilenceTicks = 5.3f;  // about 300 ms, so the stream is running first

struct Run {
  std::string audio = "pulse";
  float overallWpm = 35, charWpm = 35;
  bool clicks = false, lead = true;
};

int run(const Run& o, const std::string& timelinePath, const std::string& text) {
  const std::string& audio = o.audio;
  quietAudioLibraries();
  SystemClock clock;
  std::unique_ptr<SoundSink> device;
  try {
    device = openDevice("sendcheck", audio, clock);
  } catch (const std::runtime_error& e) {
    std::cerr << "sendcheck: " << e.what() << "\n";
    return 1;
  }
  KeepingSink sink(*device);
  testing::NoTerminal terminal;
  PosixFileSystem files;
  Machine m(terminal, sink, clock, files);
  Trainer t(m);
  try {
    testing::standardSetUp(t);
    readElementProfile(t);
    t.settings.charWpm = o.charWpm;
    t.settings.overallWpm = o.overallWpm;
    t.settings.toneHz = 750;
    t.settings.clickMode = o.clicks ? 1 : 0;
    t.silentHz = speaker::kSilentHz;
    recomputeTiming(t);
    m.setPrintRegion(5, 14);  // the text area of a practice, as sendCode finds it

    if (o.lead) m.playSound(32767, kLeadSilenceTicks);
    for (char c : text) {
      if (c == ' ') {
        wordGap(t);
        continue;
      }
      LookupResult r = lookupChar(std::string(1, c));
      if (r.codeIndex == noCode) continue;
      t.practice.currentIndex = static_cast<float>(r.codeIndex);
      sendCode(t);
    }
    m.playSound(32767, kLeadSilenceTicks);
    m.waitUntil([&] { return sink.idle(); }, [&] { return sink.idleDeadline(); });
  } catch (const Failure& f) {
    std::cerr << "sendcheck: " << f.message << " (" << f.where << ")\n";
    return 1;
  }

  if (sink.stops != 0) {
    std::cerr << "sendcheck: the sound was stopped " << sink.stops << " times\n";
    return 1;
  }
  std::FILE* out = std::fopen(timelinePath.c_str(), "w");
  if (!out) {
    std::perror(timelinePath.c_str());
    return 1;
  }
  std::uint64_t startPeriods = 0;
  for (const SoundSegment& s : sink.kept) {
    const std::uint64_t periods = periodsOf(s.durationTicks);
    if (periods != s.periods) {
      std::cerr << "sendcheck: " << s.durationTicks << " ticks played as " << s.periods
                << " periods, not " << periods << "\n";
      return 1;
    }
    testing::writeTimelineLine(out, startPeriods * kSpeakerPeriodSeconds,
                      (startPeriods + periods) * kSpeakerPeriodSeconds, s.squareHz);
    startPeriods += periods;
  }
  std::fclose(out);
  return 0;
}

}  // namespace
}  // namespace landline

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  landline::Run o;
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--audio" && args.size() >= 2) {
      o.audio = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else if (args[0] == "--speeds" && args.size() >= 3) {
      o.overallWpm = std::stof(args[1]);
      o.charWpm = std::stof(args[2]);
      args.erase(args.begin(), args.begin() + 3);
    } else if (args[0] == "--clicks") {
      o.clicks = true;
      args.erase(args.begin());
    } else if (args[0] == "--no-lead") {
      o.lead = false;
      args.erase(args.begin());
    } else {
      break;
    }
  }
  if (args.size() != 2) {
    std::cerr << "usage: sendcheck [--audio CHOICE] [--speeds OVERALL CHAR] [--clicks] "
                 "[--no-lead] TIMELINE TEXT\n";
    return 2;
  }
  return landline::run(o, args[0], args[1]);
}
