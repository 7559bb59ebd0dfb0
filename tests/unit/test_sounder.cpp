#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "console/keyboard.hpp"
#include "console/sounder.hpp"
#include "console/standins/fake_wire.hpp"
#include "keying/manual_keying.hpp"
#include "screen/practice_screen.hpp"
#include "sound/sender.hpp"
#include "tools/headless_machine.hpp"
#include "tools/hand_sending.hpp"
#include "tools/wire_peer.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_rig.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {

std::ostream& operator<<(std::ostream& os, const SounderEdge& e) {
  return os << (e.on ? "on at " : "off at ") << e.atSeconds;
}

namespace {

// A sounder line that keeps every edge with the moment it was meant for.
struct RecordedLine : SounderOutput {
  std::vector<SounderEdge> edges;
  void set(bool on, double atSeconds) override { edges.push_back({on, atSeconds}); }
};

// The trainer on a headless machine with a sounder following its sink.
struct SounderRig {
  testing::ScratchDir dir;
  testing::HeadlessMachine h;
  Trainer t{h.m};
  RecordedLine line;
  Sounder sounder{h.sound.heardLog(), line, Sounder::Mode::Pumped};

  SounderRig() {
    testing::standardSetUp(t);
    h.m.setSounder(&sounder);
    h.m.setPrintRegion(5, 14);
  }
  ~SounderRig() { h.m.setSounder(nullptr); }
};

// One tick of the clock is 33 speaker periods; the speaker keeps each sound to a whole number
// of them (within a period and a half of its length in ticks).
constexpr double kTickSeconds = 33 * kSpeakerPeriodSeconds;
constexpr double kRoundingSeconds = 1.5 * kSpeakerPeriodSeconds;

struct Mark {
  double onTicks, offTicks;  // from the first mark's start
  int sounds;                // the sounds before its end, each rounded on its own
};

// The marks of a text as the timing model times them: each mark from its start to its end
// (with clicks, to the click-up's start), the gaps between them.
std::vector<Mark> marksOf(const Trainer& t, const std::string& text, bool clicks) {
  const Timing& tm = t.timing;
  const ElementProfile& p = t.profile;
  std::vector<Mark> out;
  double at = 0;
  int sounds = 0;
  for (char c : text) {
    const std::string code = t.codes.entries[lookupChar(std::string(1, c)).codeIndex].codeString;
    for (char symbol : code) {
      double length = 0;
      if (symbol == '.') length = double(tm.unit) + tm.markExtra;
      if (symbol == '-') length = double(tm.dashLength) + tm.markExtra;
      if (symbol == '=') length = tm.longDashLength;
      if (symbol == '_') length = tm.extraLongDashLength;
      if (symbol == ' ') {
        at += double(p.internalSpaceUnits) * tm.unit - tm.unit;
        ++sounds;
        continue;
      }
      double closed = clicks ? length - p.clickUpTicks : length;
      sounds += clicks ? 2 : 1;
      out.push_back({at, at + closed, sounds});
      sounds += clicks ? 1 : 0;
      at += length + (double(tm.unit) + tm.gapExtra);
      ++sounds;
    }
    at += (double(tm.spacingUnit) - tm.unit) + (p.letterGapUnits - 1.0) * tm.spacingUnit;
    ++sounds;
  }
  return out;
}

// "PARIS" at 20 wpm: the sounder closes for every mark heard and opens for every space, at
// the moments the timing model gives, as tone and as clicks (click-down to click-up).
TEST(Sounder, FollowsTheMarksOfParisAt20Wpm) {
  for (bool clicks : {false, true}) {
    SCOPED_TRACE(clicks ? "clicks" : "tone");
    SounderRig rig;
    rig.t.settings.charWpm = 20;
    rig.t.settings.overallWpm = 20;
    rig.t.settings.clickMode = clicks ? 1 : 0;
    recomputeTiming(rig.t);
    for (char c : std::string("PARIS")) {
      rig.t.practice.currentIndex = static_cast<float>(lookupChar(std::string(1, c)).codeIndex);
      sendCode(rig.t);
    }
    rig.sounder.pump(rig.h.clock.now + 10);
    std::vector<Mark> marks = marksOf(rig.t, "PARIS", clicks);
    const std::vector<SounderEdge>& edges = rig.line.edges;
    ASSERT_EQ(edges.size(), 2 * marks.size());
    ASSERT_FALSE(rig.h.sound.log.empty());
    const double start = rig.h.sound.log.front().startSeconds;
    EXPECT_DOUBLE_EQ(edges.front().atSeconds, start);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const double tolerance = marks[i].sounds * kRoundingSeconds;
      EXPECT_TRUE(edges[2 * i].on) << i;
      EXPECT_FALSE(edges[2 * i + 1].on) << i;
      EXPECT_NEAR(edges[2 * i].atSeconds - start, marks[i].onTicks * kTickSeconds, tolerance) << i;
      EXPECT_NEAR(edges[2 * i + 1].atSeconds - start, marks[i].offTicks * kTickSeconds, tolerance)
          << i;
    }
  }
}

// The marks a sound log holds in tone mode, in seconds: a run of sounds at the tone's
// frequency, cut short where a stop comes.
std::vector<std::pair<double, double>> marksHeard(const ClockedSink& sound, int toneHz) {
  std::vector<std::pair<double, double>> marks;
  for (const ClockedSink::Entry& e : sound.log) {
    if (e.kind == ClockedSink::Entry::Kind::Stop) {
      if (!marks.empty()) marks.back().second = std::min(marks.back().second, e.startSeconds);
      continue;
    }
    if (e.segment.frequencyHz != toneHz) continue;
    double end = e.startSeconds + e.segment.periods * kSpeakerPeriodSeconds;
    if (!marks.empty() && std::abs(marks.back().second - e.startSeconds) < 1e-9) {
      marks.back().second = end;
    } else {
      marks.emplace_back(e.startSeconds, end);
    }
  }
  return marks;
}

// Whatever sounds a mark, the sounder follows it: a practice text, a recording, the key in
// manual keying, another office on the wire. Each row's sounder edges are the marks heard.
TEST(Sounder, EveryModesMarksMoveTheSounder) {
  struct Row {
    std::string name;
    std::function<void(testing::TrainerRig&)> run;
  };
  const auto paris = [] {
    testing::Fist fist;
    fist.wpm = [](double) { return 15.0; };
    return testing::keyText("PARIS", fist);
  };
  const auto keyed = [paris](testing::TrainerRig& r) {
    r.dir.write("SEND1.TXT", "PARIS\r\n");
    r.keyOnOpen(paris(), 2);
    r.answer({"6", "", ""});
  };
  // Another office sends PARIS while the learner's key stays up.
  std::unique_ptr<FakeWire> wire;
  const auto onTheWire = [paris, &wire](testing::TrainerRig& r) {
    wire = std::make_unique<FakeWire>(r.h.clock);
    r.dir.write("SEND1.TXT", "PARIS\r\n");
    r.t.choices.wireNumber = 11;
    r.t.choices.officeId = "LL";
    r.h.m.setWire(wire.get());
    FakeWire& w = *wire;
    testing::answerConnects(w, r.h.clock);
    r.h.openPort = [&r, &w, paris](int) -> std::unique_ptr<ModemLines> {
      const double at = r.h.clock.now;
      for (const testing::TimedPacket& p : testing::packetsOf(paris(), "W1AW", at + 1)) {
        w.arriveAt(p.atSeconds, p.bytes);
      }
      r.h.terminal.pressAt(at + 12, keys::kEsc);
      return std::make_unique<FakeModemLines>(r.h.clock);
    };
    r.answer({"6", "", ""});
  };
  const Row rows[] = {
      {"text file",
       [](testing::TrainerRig& r) {
         r.dir.write("P.TXT", "PARIS\r\n");
         r.answer({"4", "P.TXT", "15", "15"});
         r.pressAfterAnswers(6.0);
       }},
      {"recording",
       [](testing::TrainerRig& r) {
         r.dir.write("P.PKREC", R"({"c": [-500, 60, -60, 180, -60, 60, -200, 180, -60, 2000]})"
                                "\n");
         r.answer({"4", "P.PKREC", "15", "15"});
       }},
      {"manual keying", keyed},
      {"wire", onTheWire},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TrainerRig r;
    RecordedLine line;
    Sounder sounder{r.h.sound.heardLog(), line, Sounder::Mode::Pumped};
    r.h.m.setSounder(&sounder);
    row.run(r);
    EXPECT_EQ(r.pass(), "back");
    sounder.pump(r.h.clock.now + 10);
    r.h.m.setSounder(nullptr);
    r.h.m.setWire(nullptr);
    wire.reset();
    const auto marks = marksHeard(r.h.sound, static_cast<int>(r.t.settings.toneHz));
    ASSERT_FALSE(marks.empty());
    ASSERT_EQ(line.edges.size(), 2 * marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      EXPECT_TRUE(line.edges[2 * i].on) << i;
      EXPECT_NEAR(line.edges[2 * i].atSeconds, marks[i].first, 1e-6) << i;
      EXPECT_FALSE(line.edges[2 * i + 1].on) << i;
      EXPECT_NEAR(line.edges[2 * i + 1].atSeconds, marks[i].second, 1e-6) << i;
    }
  }
}

// A circuit closed for a minute with nothing sent is let go until the next mark; a stop opens
// it at once, and what was planned after the stop is dropped.
TEST(Sounder, LatchedCircuitIsLetGoAndAStopOpens) {
  SoundSegment down;
  down.periods = 10;
  down.cue = SounderCue::Close;
  SoundSegment mark;
  mark.periods = 1000;
  mark.cue = SounderCue::Mark;
  SounderTrack track;
  track.add({down, 1.0, false});
  EXPECT_EQ(track.takeDue(60.9), (std::vector<SounderEdge>{{true, 1.0}}));
  EXPECT_DOUBLE_EQ(track.nextSeconds(), 61.0);
  EXPECT_EQ(track.takeDue(70), (std::vector<SounderEdge>{{false, 61.0}}));
  track.add({mark, 80.0, false});
  track.add({SoundSegment{}, 80.5, true});
  EXPECT_EQ(track.takeDue(100), (std::vector<SounderEdge>{{true, 80.0}, {false, 80.5}}));
  EXPECT_EQ(track.nextSeconds(), std::numeric_limits<double>::infinity());
}

// Stopped, the line is let go before the program stops and stays open however the heard
// sounds move; continued, it is taken up again as they have it then: closed for a key still
// down, open for a mark that ended meanwhile. Both ways, threaded and pumped.
TEST(Sounder, LetGoWhileStoppedAndTakenUpOnContinue) {
  // Written by the sounder's thread, read by the test's.
  struct LockedLine : SounderOutput {
    std::mutex mutex;
    std::vector<bool> states;
    void set(bool on, double) override {
      std::lock_guard lock(mutex);
      states.push_back(on);
    }
    std::vector<bool> now() {
      std::lock_guard lock(mutex);
      return states;
    }
  };
  SoundSegment down;
  down.periods = 10;
  down.cue = SounderCue::Close;
  SoundSegment mark;
  mark.periods = 1;
  mark.cue = SounderCue::Mark;
  const SoundSegment stop{};
  for (Sounder::Mode mode : {Sounder::Mode::Pumped, Sounder::Mode::Threaded}) {
    SCOPED_TRACE(mode == Sounder::Mode::Pumped ? "pumped" : "threaded");
    HeardLog log;
    LockedLine line;
    Sounder sounder{log, line, mode};
    // Pumped, or given time to the thread, which moves the line at moments of the steady
    // clock: the sounds were all heard just before now.
    const double at = std::chrono::duration<double>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count() -
                      1.0;
    auto moved = [&](std::size_t count) {
      sounder.pump(at + 1.0);
      for (int i = 0; i < 400 && line.now().size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return line.now();
    };
    log.note({down, at + 0.0, false});
    EXPECT_EQ(moved(1), std::vector<bool>{true});
    sounder.hold(true);
    EXPECT_EQ(line.now(), (std::vector<bool>{true, false}));
    log.note({stop, at + 0.1, true});
    log.note({down, at + 0.2, false});
    sounder.pump(at + 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(line.now(), (std::vector<bool>{true, false})) << "moved while stopped";
    sounder.hold(false);
    EXPECT_EQ(line.now(), (std::vector<bool>{true, false, true})) << "the key still down";
    log.note({stop, at + 0.3, true});
    EXPECT_EQ(moved(4), (std::vector<bool>{true, false, true, false}));
    // A mark that began and ended while stopped leaves the line open on continue.
    sounder.hold(true);
    log.note({mark, at + 0.4, false});
    sounder.hold(false);
    sounder.pump(at + 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(line.now(), (std::vector<bool>{true, false, true, false}));
  }
}

// The sounder is let go on every way out and every pause, with the key still down.
TEST(Sounder, LetGoOnEveryWayOut) {
  struct Case {
    const char* way;
    // Runs the trainer with the sounder closed; returns the moment it must be open by.
    std::function<double(SounderRig&)> run;
  };
  // Manual keying with the clicks, the key down from 0.1 s on: the line stays closed until
  // the way out comes at 1 s (a key 1 s later ends a pause, Esc 2 s later leaves).
  auto keyingUntil = [](SounderRig& rig, const std::string& wayOut) {
    rig.h.openPort = [&rig, wayOut](int) -> std::unique_ptr<ModemLines> {
      auto key = std::make_unique<FakeModemLines>(rig.h.clock);
      double at = rig.h.clock.now;
      key->closeAt(at + 0.1);
      rig.h.terminal.pressAt(at + 1, wayOut);
      rig.h.terminal.pressAt(at + 2, "x");
      rig.h.terminal.pressAt(at + 3, keys::kEsc);
      return key;
    };
    rig.dir.write("SEND1.TXT", "CQ\r\n");
    rig.h.terminal.type("\r");
    rig.h.terminal.type("C\r");
    rig.h.m.resetPrintRegion();
    setUpPracticeScreen(rig.t);
    rig.h.m.setPrintRegion(5, 14);
    double start = rig.h.clock.now;
    runManualKeying(rig.t);
    return start + 1;
  };
  // A program body that closes the sounder and then waits for a key.
  auto closedThenKey = [](SounderRig& rig, std::function<void()> afterKey) {
    double closedAt = 0;
    rig.h.m.runProgram([&] {
      rig.h.m.playSound(1000, 2, SounderCue::Close);
      closedAt = rig.h.clock.now;
      rig.h.m.waitKey();
      afterKey();
    });
    return closedAt;
  };
  const Case cases[] = {
      {"Esc", [&](SounderRig& rig) { return keyingUntil(rig, keys::kEsc); }},
      {"F9", [&](SounderRig& rig) { return keyingUntil(rig, keys::function(9)); }},
      {"a fatal error",
       [&](SounderRig& rig) {
         rig.h.terminal.type("a");
         rig.h.terminal.type("b");
         return closedThenKey(rig, [] { fail(kIllegalFunctionCall, "test"); });
       }},
      {"Ctrl-C",
       [&](SounderRig& rig) {
         rig.h.terminal.pressBreak();
         rig.h.terminal.type("b");
         return closedThenKey(rig, [] {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    SounderRig rig;
    rig.t.settings.sendFileName = "SEND1.TXT";
    rig.t.profile.keyPort = 1;
    double by = 0;
    try {
      by = c.run(rig);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    } catch (const Failure& f) {
      ADD_FAILURE() << f.message << " at " << f.where;
    } catch (...) {
      ADD_FAILURE() << "ended by an exception";
    }
    const std::vector<SounderEdge>& edges = rig.line.edges;
    EXPECT_EQ(edges.size(), 2u);
    if (edges.empty()) continue;
    EXPECT_TRUE(edges.front().on);
    EXPECT_FALSE(edges.back().on);
    EXPECT_NEAR(edges.back().atSeconds, by, 1e-9);
  }
}

}  // namespace
}  // namespace landline
