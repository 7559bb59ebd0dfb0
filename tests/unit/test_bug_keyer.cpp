#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/bug_keyer.hpp"
#include "console/keyboard.hpp"
#include "console/speaker.hpp"
#include "console/standins/fake_modem_lines.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/keys/evdev_key.hpp"
#include "devices/keys/key_sources.hpp"
#include "devices/keys/keyboard_key.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "keying/manual_keying.hpp"
#include "options.hpp"
#include "tools/fake_serial.hpp"
#include "tools/headless_machine.hpp"
#include "tools/pty.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

// A moment of a bug's keying: so many whole dots with their gaps (cycles), dots and units
// after the first hold, which comes 1 s after the key port is opened.
struct At {
  double cycles = 0, dots = 0, units = 0;
};

struct Move {
  enum Side { Dot, Dash } side;
  bool held;
  At at;
};

struct Edge {
  bool down;
  At at;
};

// Manual keying with --keyer bug on a fake paddle at `wpm`, the shipped profile; the circuit's
// edges as the key log holds them, and the lengths the trainer's timing gives.
struct BugRun {
  static constexpr double kFirstHoldSeconds = 1.0;
  static constexpr double kEscSeconds = 10.0;

  testing::ScratchDir dir;
  testing::HeadlessMachine h;
  Trainer t{h.m};
  double dotSeconds = 0, gapSeconds = 0, unitSeconds = 0;
  double openedAt = 0;
  std::vector<KeyEdge> edges;

  BugRun(float wpm, const std::vector<Move>& moves,
         const std::function<void(FakeModemLines&)>& setUp = {},
         const std::function<void(Trainer&)>& prepare = {}) {
    testing::standardSetUp(t);
    t.settings.overallWpm = t.settings.charWpm = wpm;
    recomputeTiming(t);
    t.choices.keyer = Keyer::Bug;
    t.settings.sendFileName = "SEND1.TXT";
    dir.write("SEND1.TXT", "");
    h.m.setPrintRegion(5, 14);
    // The speaker's lengths of a dot and of an element gap, as the sender plays them.
    auto played = [](double ticks) {
      return speaker::periodsForCount(speaker::durationCount(static_cast<float>(ticks))) *
             kSpeakerPeriodSeconds;
    };
    dotSeconds = played(static_cast<double>(t.timing.unit) + t.timing.markExtra);
    gapSeconds = played(static_cast<double>(t.timing.unit) + t.timing.gapExtra);
    unitSeconds = t.timing.unit * speaker::kTickSeconds;
    KeyListener listener;
    h.openPort = [&](int) -> std::unique_ptr<ModemLines> {
      auto key = std::make_unique<FakeModemLines>(h.clock);
      key->useBug();
      if (setUp) setUp(*key);
      listener = KeyListener(key->keyLog());
      openedAt = h.clock.now;
      for (const Move& m : moves) {
        double at = seconds(m.at);
        if (m.side == Move::Dot) {
          m.held ? key->holdDotAt(at) : key->releaseDotAt(at);
        } else {
          m.held ? key->closeAt(at) : key->openAt(at);
        }
      }
      h.terminal.pressAt(openedAt + kEscSeconds, keys::kEsc);
      return key;
    };
    if (prepare) prepare(t);
    h.terminal.type("\r");
    h.terminal.type("T\r");
    runManualKeying(t);
    edges = listener.take();
  }

  double seconds(const At& at) const {
    return openedAt + kFirstHoldSeconds + at.cycles * (dotSeconds + gapSeconds) +
           at.dots * dotSeconds + at.units * unitSeconds;
  }
};

struct HoldCase {
  const char* name;
  float wpm;
  std::vector<Move> moves;
  std::vector<Edge> expected;
};

using S = Move::Side;
constexpr At kStart{};
// The dots of n cycles from the start, each down at a cycle's start and up a dot later.
std::vector<Edge> dots(int n, double fromCycles = 0) {
  std::vector<Edge> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({true, {fromCycles + i, 0, 0}});
    out.push_back({false, {fromCycles + i, 1, 0}});
  }
  return out;
}

const HoldCase kHoldCases[] = {
    {"OneDotFromATap", 20, {{S::Dot, true, kStart}, {S::Dot, false, {0, 0.3, 0}}}, dots(1)},
    {"HeldRunAt5", 5, {{S::Dot, true, kStart}, {S::Dot, false, {4.75, 0, 0}}}, dots(5)},
    {"HeldRunAt20", 20, {{S::Dot, true, kStart}, {S::Dot, false, {4.75, 0, 0}}}, dots(5)},
    {"HeldRunAt40", 40, {{S::Dot, true, kStart}, {S::Dot, false, {4.75, 0, 0}}}, dots(5)},
    {"ReleaseInTheMiddleOfADotFinishesIt",
     20,
     {{S::Dot, true, kStart}, {S::Dot, false, {1, 0.5, 0}}},
     dots(2)},
    {"DashSideAloneIsAStraightKey",
     20,
     {{S::Dash, true, kStart},
      {S::Dash, false, {0, 0, 2.4}},
      {S::Dash, true, {0, 0, 3.1}},
      {S::Dash, false, {0, 0, 9}}},
     {{true, kStart}, {false, {0, 0, 2.4}}, {true, {0, 0, 3.1}}, {false, {0, 0, 9}}}},
    // A: the dot side for one dot, then the dash side at the gap's end for a dash.
    {"ADotThenADash",
     20,
     {{S::Dot, true, kStart},
      {S::Dot, false, {0, 0.5, 0}},
      {S::Dash, true, {1, 0, 0}},
      {S::Dash, false, {1, 0, 3}}},
     {{true, kStart}, {false, {0, 1, 0}}, {true, {1, 0, 0}}, {false, {1, 0, 3}}}},
    // C, ".. .": the dot side held for two dots, open for the internal space (3 units after
    // the second dot), held for one.
    {"CTwoDotsASpaceAndOne",
     20,
     {{S::Dot, true, kStart},
      {S::Dot, false, {1, 1.5, 0}},
      {S::Dot, true, {1, 1, 3}},
      {S::Dot, false, {1, 1.5, 3}}},
     {{true, kStart},
      {false, {0, 1, 0}},
      {true, {1, 0, 0}},
      {false, {1, 1, 0}},
      {true, {1, 1, 3}},
      {false, {1, 2, 3}}}},
};

void PrintTo(const HoldCase& c, std::ostream* os) {
  *os << c.name;
}

class BugHolds : public ::testing::TestWithParam<HoldCase> {};

TEST_P(BugHolds, MakeTheCircuitsEdgesToTheSpeakerPeriod) {
  const HoldCase& c = GetParam();
  BugRun run(c.wpm, c.moves);
  // The dot is the character speed's, about 1.48 s / wpm with the standard speed factor.
  EXPECT_NEAR(run.dotSeconds, 1.4795 / c.wpm, kSpeakerPeriodSeconds);
  EXPECT_NEAR(run.gapSeconds, run.dotSeconds, kSpeakerPeriodSeconds);
  ASSERT_EQ(run.edges.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(run.edges[i].down, c.expected[i].down) << "edge " << i;
    EXPECT_NEAR(run.edges[i].atSeconds, run.seconds(c.expected[i].at), kSpeakerPeriodSeconds / 2)
        << "edge " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(BugKeyer, BugHolds, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase>& p) {
                           return std::string(p.param.name);
                         });

// The circuit is what every listener takes: the keying sound starts and stops with each dot.
TEST(BugKeyer, TheSoundFollowsTheDots) {
  BugRun run(20, {{S::Dot, true, kStart}, {S::Dot, false, {2.25, 0, 0}}});
  std::vector<double> starts, stops;
  for (const ClockedSink::Entry& e : run.h.sound.log) {
    double at = e.startSeconds - run.openedAt;
    if (at >= BugRun::kEscSeconds) continue;
    (e.kind == ClockedSink::Entry::Kind::Stop ? stops : starts).push_back(at);
  }
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(stops.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    double start = run.seconds({static_cast<double>(i), 0, 0}) - run.openedAt;
    EXPECT_NEAR(starts[i], start, kSpeakerPeriodSeconds / 2);
    EXPECT_NEAR(stops[i], start + run.dotSeconds, kSpeakerPeriodSeconds / 2);
  }
}

// --record takes the circuit as from a key: its marks are the bug's dots, to the millisecond.
TEST(BugKeyer, TheRecordingHoldsTheDots) {
  std::vector<std::int32_t> marks;
  BugRun recorded(20, {{S::Dot, true, kStart}, {S::Dot, false, {2.25, 0, 0}}}, {}, [&](Trainer& t) {
    t.choices.recordCode = [&](std::int32_t, const std::string&, std::int32_t,
                               const std::vector<std::int32_t>& elements) {
      for (std::int32_t e : elements) {
        if (e > 0) marks.push_back(e);
      }
      return std::string();
    };
  });
  ASSERT_EQ(marks.size(), 3u);
  for (std::int32_t mark : marks) EXPECT_NEAR(mark, recorded.dotSeconds * 1000, 1.0);
}

// The line of a key of one side stands in the text area as keying starts, once.
TEST(BugKeyer, KeyingTellsTheLineOfAKeyOfOneSide) {
  const std::string line = "Key port 1: keyboard has one side only; it keys straight";
  BugRun run(20, {{S::Dash, true, kStart}, {S::Dash, false, {0, 0, 3}}},
             [&](FakeModemLines& k) { k.oneSideOnly(line); });
  int shown = 0;
  for (int r = 5; r <= 14; ++r) shown += run.h.row(r) == line;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(run.edges.size(), 2u);
}

// A pure keyer: a press during a dot's gap gives the next dot at the gap's end, not at once;
// the edges it gives never go back in time.
TEST(BugKeyer, APressDuringTheGapWaitsForItsEnd) {
  // Lengths and times that binary fractions hold exactly.
  BugKeyer k;
  k.setDots(0.125, 0.125);
  std::vector<KeyEdge> all;
  auto add = [&](const std::vector<KeyEdge>& e) { all.insert(all.end(), e.begin(), e.end()); };
  add(k.moveDotSide(true, 1.0));
  add(k.moveDotSide(false, 1.0625));
  add(k.moveDotSide(true, 1.1875));
  add(k.moveDotSide(false, 1.19921875));
  EXPECT_EQ(k.nextEdgeSeconds(), 1.25);
  add(k.advance(1.25));
  add(k.advance(2.0));
  EXPECT_EQ(all, (std::vector<KeyEdge>{{true, 1.0}, {false, 1.125}, {true, 1.25}, {false, 1.375}}));
  EXPECT_EQ(k.nextEdgeSeconds(), std::numeric_limits<double>::infinity());
  // Held while nobody looked: the dot that was going on ends, and the run starts again at the
  // look rather than giving every dot it missed.
  k.moveDotSide(true, 2.0);
  EXPECT_EQ(k.advance(2.4375),
            (std::vector<KeyEdge>{{false, 2.125}, {true, 2.25}, {false, 2.375}}));
  EXPECT_EQ(k.advance(3.125), (std::vector<KeyEdge>{{true, 3.125}}));
  k.moveDotSide(false, 3.1875);
  EXPECT_EQ(k.advance(4.0), (std::vector<KeyEdge>{{false, 3.25}}));
  // A dash side stamped before a dot's end already given comes after it.
  k.moveDotSide(true, 5.0);
  k.moveDotSide(false, 5.0625);
  EXPECT_EQ(k.advance(5.125), (std::vector<KeyEdge>{{false, 5.125}}));
  EXPECT_EQ(k.moveDashSide(true, 5.09375), (std::vector<KeyEdge>{{true, 5.125}}));
}

// ---- the sides of each key source

// A paddle on a key source with the bug: a hand on each side, the key seen by the next read.
struct SidesRig {
  virtual ~SidesRig() = default;
  virtual ModemLines& lines() = 0;
  virtual void dot(bool held) = 0;
  virtual void dash(bool held) = 0;
  // The source's clock, where the test moves it (null: the system's).
  virtual VirtualClock* clock() { return nullptr; }
};

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct SimSides : SidesRig {
  testing::ScratchDir dir;
  VirtualClock virtualClock;
  std::string path = (dir.path / "key").string();
  std::unique_ptr<SimKeyLines> key;
  int writer = -1;
  SimSides() {
    mkfifo(path.c_str(), 0600);
    key = std::make_unique<SimKeyLines>(1, path, virtualClock, Keyer::Bug);
    writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  }
  ~SimSides() override { ::close(writer); }
  ModemLines& lines() override { return *key; }
  void dot(bool held) override { writeAll(writer, held ? "D" : "d"); }
  void dash(bool held) override { writeAll(writer, held ? "1" : "0"); }
  VirtualClock* clock() override { return &virtualClock; }
};

// Clear-to-send the dash side, data-set-ready the dot side, data-terminal-ready on.
struct TtySides : SidesRig {
  testing::FakeSerial sys;
  VirtualClock virtualClock;
  std::unique_ptr<TtyModemLines> key;
  TtySides() {
    sys.waitError = ENOTTY;
    key = std::make_unique<TtyModemLines>(1, "/dev/ttyUSB0", virtualClock, sys, KeyWiring::Cts, 0,
                                          Keyer::Bug);
    key->setRts(true);
    key->setDtr(false);  // as manual keying writes it: the bug keeps it on
  }
  ModemLines& lines() override { return *key; }
  void dot(bool held) override { sys.dotSide(held); }
  void dash(bool held) override { sys.key(held); }
  VirtualClock* clock() override { return &virtualClock; }
};

std::string inputRecord(int code, int value) {
  input_event e{};
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  e.input_event_sec = ts.tv_sec;
  e.input_event_usec = ts.tv_nsec / 1000;
  e.type = EV_KEY;
  e.code = static_cast<unsigned short>(code);
  e.value = value;
  input_event sync{};
  sync.type = EV_SYN;
  return std::string(reinterpret_cast<const char*>(&e), sizeof e) +
         std::string(reinterpret_cast<const char*>(&sync), sizeof sync);
}

// evdev:PATH:leftctrl,rightctrl: the first the dot side.
struct EvdevSides : SidesRig {
  testing::ScratchDir dir;
  SystemClock systemClock;
  std::string path = (dir.path / "event-kbd").string();
  std::unique_ptr<EvdevKeyLines> key;
  int writer = -1;
  EvdevSides() {
    mkfifo(path.c_str(), 0600);
    key = std::make_unique<EvdevKeyLines>(1, path, KEY_RIGHTCTRL, "rightctrl", systemClock,
                                          Keyer::Bug, KEY_LEFTCTRL, "leftctrl");
    writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  }
  ~EvdevSides() override { ::close(writer); }
  ModemLines& lines() override { return *key; }
  void dot(bool held) override { writeAll(writer, inputRecord(KEY_LEFTCTRL, held ? 1 : 0)); }
  void dash(bool held) override { writeAll(writer, inputRecord(KEY_RIGHTCTRL, held ? 1 : 0)); }
};

// keyboard:ctrl: left Ctrl the dot side, right Ctrl the dash side.
struct KeyboardSides : SidesRig {
  testing::Pty pty{80, 25};
  SystemClock systemClock;
  TerminalDevice terminal{systemClock, pty.slave, pty.slave};
  KeyboardKeyLines key{1, KeyboardKeyLines::Key::Ctrl, terminal, systemClock, Keyer::Bug};
  KeyboardSides() {
    key.setWatched(true);
    pty.type("\x1b[?0u\x1b[?62c");  // the kitty protocol's answer
    terminal.takeEvents(systemClock.nowSeconds());
  }
  ModemLines& lines() override { return key; }
  void dot(bool held) override { type(held ? "\x1b[57442;5u" : "\x1b[57442;1:3u"); }
  void dash(bool held) override { type(held ? "\x1b[57448;5u" : "\x1b[57448;1:3u"); }
  void type(const std::string& bytes) {
    pty.type(bytes);
    terminal.takeEvents(systemClock.nowSeconds());
  }
};

struct SidesCase {
  const char* name;
  std::function<std::unique_ptr<SidesRig>()> make;
};

void PrintTo(const SidesCase& c, std::ostream* os) {
  *os << c.name;
}

const SidesCase kSidesCases[] = {
    {"Sim", [] { return std::make_unique<SimSides>(); }},
    {"Serial", [] { return std::make_unique<TtySides>(); }},
    {"Evdev", [] { return std::make_unique<EvdevSides>(); }},
    {"Keyboard", [] { return std::make_unique<KeyboardSides>(); }},
};

class BugSides : public ::testing::TestWithParam<SidesCase> {};

// The dash side is a straight key; the dot side closes the circuit at once and, on a clock
// the test moves, its dot is finished after a release.
TEST_P(BugSides, DashSideIsStraightAndDotSideMakesADot) {
  std::unique_ptr<SidesRig> rig = GetParam().make();
  ModemLines& lines = rig->lines();
  EXPECT_FALSE(lines.read().cts);
  KeyListener heard(lines.keyLog());
  rig->dash(true);
  EXPECT_TRUE(lines.read().cts);
  rig->dash(false);
  EXPECT_FALSE(lines.read().cts);
  EXPECT_EQ(heard.take().size(), 2u);
  // On the system's clock a dot far longer than the test, so that it cannot end meanwhile.
  const double dot = rig->clock() ? 0.125 : 60;
  lines.setDots(dot, dot);
  rig->dot(true);
  EXPECT_TRUE(lines.read().cts);
  rig->dot(false);
  EXPECT_TRUE(lines.read().cts) << "the dot is finished";
  std::vector<KeyEdge> edges = heard.take();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_TRUE(edges[0].down);
  if (VirtualClock* clock = rig->clock()) {
    EXPECT_DOUBLE_EQ(lines.nextCheckSeconds(), edges[0].atSeconds + dot);
    clock->now = edges[0].atSeconds + dot;
    EXPECT_FALSE(lines.read().cts);
    EXPECT_EQ(heard.take(), (std::vector<KeyEdge>{{false, edges[0].atSeconds + dot}}));
  }
}

INSTANTIATE_TEST_SUITE_P(BugKeyer, BugSides, ::testing::ValuesIn(kSidesCases),
                         [](const ::testing::TestParamInfo<SidesCase>& p) {
                           return std::string(p.param.name);
                         });

// A serial paddle's dot side is powered by data-terminal-ready, whatever the trainer writes.
TEST(BugKeyer, ASerialPaddleKeepsDataTerminalReadyOn) {
  TtySides rig;
  EXPECT_EQ(rig.sys.lineWrites, (std::vector<std::string>{"RTS+", "DTR+"}));
}

// A source of one side gets a line that says so, and keys straight; the straight keyer gives
// no line, and the dot side's bytes of the simulated key do nothing.
TEST(BugKeyer, ASourceOfOneSideSaysSo) {
  testing::ScratchDir dir;
  std::string fifo = (dir.path / "event-kbd").string();
  mkfifo(fifo.c_str(), 0600);
  VirtualClock clock;
  testing::Pty pty{80, 25};
  SystemClock systemClock;
  TerminalDevice terminal{systemClock, pty.slave, pty.slave};
  KeyboardKeyLines space{1, KeyboardKeyLines::Key::Space, terminal, systemClock, Keyer::Bug};
  EXPECT_EQ(space.keyerNote(),
            "Key port 1: keyboard has one side only; it keys straight (a bug: keyboard:ctrl)");
  EvdevKeyLines one(2, fifo, KEY_LEFTCTRL, "leftctrl", clock, Keyer::Bug);
  EXPECT_EQ(one.keyerNote(), "Key port 2: evdev:" + fifo +
                                 " has one key only; it keys straight (a bug: :DOTKEY,DASHKEY)");
  testing::FakeSerial sys;
  sys.waitError = ENOTTY;
  sys.sense = TIOCM_DSR;
  TtyModemLines kob(1, "/dev/ttyUSB0", clock, sys, KeyWiring::Kob, 0, Keyer::Bug);
  EXPECT_EQ(kob.keyerNote(),
            "Key port 1: /dev/ttyUSB0 has one side only with --wiring kob; it keys straight (a "
            "bug: cts)");
  EXPECT_EQ(KeyboardKeyLines(1, KeyboardKeyLines::Key::Ctrl, terminal, systemClock, Keyer::Bug)
                .keyerNote(),
            "");

  std::string simPath = (dir.path / "key").string();
  mkfifo(simPath.c_str(), 0600);
  SimKeyLines straight(1, simPath, clock);
  int writer = ::open(simPath.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(straight.keyerNote(), "");
  writeAll(writer, "D");
  EXPECT_FALSE(straight.read().cts);
  writeAll(writer, "1");
  EXPECT_TRUE(straight.read().cts);
  ::close(writer);
}

// --keyer straight|bug, and the evdev key port named with two keys.
TEST(BugKeyer, TheOptionAndAnEventDeviceOfTwoKeys) {
  auto parsed = [](std::vector<const char*> args, Options& o) {
    args.insert(args.begin(), "landline");
    return parseOptions(static_cast<int>(args.size()), args.data(), o);
  };
  Options o;
  EXPECT_EQ(parsed({}, o), "");
  EXPECT_EQ(o.keyer, Keyer::Straight);
  EXPECT_EQ(parsed({"--keyer", "bug"}, o), "");
  EXPECT_EQ(runChoicesOf(o, "landline").keyer, Keyer::Bug);
  EXPECT_EQ(parsed({"--keyer=iambic"}, o), "--keyer must be straight or bug, not 'iambic'");
  Options sounder;
  EXPECT_EQ(parsed({"--keyer", "bug", "--port1", "/dev/ttyUSB0", "--sounder", "1"}, sounder),
            "--sounder 1 would take data-terminal-ready, which powers the dot side of the bug "
            "on key port 1: drive the sounder from another device");
  Options straight;
  EXPECT_EQ(parsed({"--port1", "/dev/ttyUSB0", "--sounder", "1"}, straight), "");

  EXPECT_EQ(keySourceProblem("evdev:/dev/input/event3:leftctrl,rightctrl"), "");
  EXPECT_NE(keySourceProblem("evdev:/dev/input/event3:leftctrl,rightctl").find("'rightctl'"),
            std::string::npos);
  testing::ScratchDir dir;
  std::string fifo = (dir.path / "event-kbd").string();
  mkfifo(fifo.c_str(), 0600);
  testing::Pty pty{80, 25};
  SystemClock clock;
  TerminalDevice terminal{clock, pty.slave, pty.slave};
  auto note = [&](const std::string& name) {
    return openKeySource(1, name, clock, terminal, KeyWiring::Cts, 0, Keyer::Bug)->keyerNote();
  };
  EXPECT_EQ(note("evdev:" + fifo + ":leftctrl,rightctrl"), "");
  EXPECT_NE(note("evdev:" + fifo + ":leftctrl"), "");
}

}  // namespace
}  // namespace landline
