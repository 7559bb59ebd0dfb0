#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "console/keyboard.hpp"
#include "keying/manual_keying.hpp"
#include "screen/practice_screen.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_rig.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

using Entry = ClockedSink::Entry;
using testing::ScratchDir;

// Manual key sending on a headless machine whose key port is a fake key. The key's
// movements are scheduled when the port is first used, relative to that moment, so that
// the questions before it take no virtual time away from them.
struct KeyingRig {
  ScratchDir dir;
  testing::HeadlessMachine h;
  Trainer t{h.m};
  std::vector<int> opened;
  FakeModemLines* key = nullptr;
  double openedAt = 0;
  std::function<void(FakeModemLines&, double)> onOpen;

  explicit KeyingRig(const std::string& sendText = "CQ CQ\r\n") {
    Settings& s = t.settings;
    s.sendFileName = "SEND1.TXT";
    s.toneClickAnswer = "T";
    s.toneHz = 750.5f;  // handed over as 750: nearest, ties to even
    s.overallWpm = 5;
    s.charWpm = 15;
    t.profile.clickDownHz = 1000;
    t.profile.clickDownTicks = 2;
    t.profile.clickUpHz = 500;
    t.profile.clickUpTicks = 0.25f;
    t.profile.keyPort = 1;
    dir.write("SEND1.TXT", sendText);
    h.m.setPrintRegion(5, 14);  // as the practice screen leaves it
    h.openPort = [this](int port) -> std::unique_ptr<ModemLines> {
      opened.push_back(port);
      auto lines = std::make_unique<FakeModemLines>(h.clock);
      key = lines.get();
      openedAt = h.clock.now;
      if (onOpen) onOpen(*lines, openedAt);
      h.terminal.pressAt(openedAt + kEscAfterSeconds, keys::kEsc);
      return lines;
    };
  }

  // Answers the two questions and keys; Esc comes 30 s after the port was opened.
  void run(const std::string& fileAnswer = "", const std::string& toneAnswer = "") {
    h.terminal.type(fileAnswer + "\r");
    h.terminal.type(toneAnswer + "\r");
    runManualKeying(t);
  }
  static constexpr double kEscAfterSeconds = 30;
  // A key string at a moment after the port was opened.
  void pressAfter(double seconds, const std::string& keyString) {
    h.terminal.pressAt(openedAt + seconds, keyString);
  }

  // What the speaker was given from the port's opening on: start time (seconds after the
  // opening), frequency and ticks, or "stop".
  std::vector<std::string> heard() const {
    std::vector<std::string> out;
    for (const Entry& e : h.sound.log) {
      char text[64];
      if (e.kind == Entry::Kind::Stop) {
        std::snprintf(text, sizeof text, "%.3f stop", e.startSeconds - openedAt);
      } else {
        std::snprintf(text, sizeof text, "%.3f %d/%g", e.startSeconds - openedAt,
                      e.segment.frequencyHz, e.segment.durationTicks);
      }
      out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> textArea() const {
    std::vector<std::string> out;
    for (int r = 5; r <= 14; ++r) out.push_back(h.row(r));
    return out;
  }
};

using Heard = std::vector<std::string>;

struct SoundCase {
  const char* name;
  std::string toneAnswer;
  std::function<void(KeyingRig&, FakeModemLines&, double)> keyPlan;
  Heard expected;
};

// A click-down of 2 ticks lasts 66 speaker periods (0.113 s), a click-up of 0.25 ticks 9;
// a sound handed over while another plays starts when that one ends. Esc comes at 30 s.
const SoundCase kSoundCases[] = {
    {"ToneStartsAndStopsWithTheKey",
     "T",
     [](KeyingRig&, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       k.openAt(at + 0.3);
       k.closeAt(at + 0.5);
       k.openAt(at + 0.55);
     },
     {"0.100 750/200", "0.300 stop", "0.500 750/200", "0.550 stop", "30.000 stop"}},
    {"ClicksDownAndUpAndAShortPressWaitsForTheWholeClickDown",
     "C",
     [](KeyingRig&, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       k.openAt(at + 0.5);
       k.closeAt(at + 1.0);
       k.openAt(at + 1.02);
     },
     {"0.100 1000/2", "0.500 500/0.25", "1.000 1000/2", "1.113 500/0.25", "30.000 stop"}},
    {"ToneEndsByItselfAfter200Ticks",
     "t",
     [](KeyingRig&, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       k.openAt(at + 20.0);
     },
     {"0.100 750/200", "20.000 stop", "30.000 stop"}},
    {"PressAndReleaseBetweenTwoReadsIsAKeyUpOnly",
     "C",
     [](KeyingRig&, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       k.openAt(at + 0.12);  // its click-up waits for the click-down: no read meanwhile
       k.closeAt(at + 0.15);
       k.openAt(at + 0.18);
     },
     {"0.100 1000/2", "0.213 500/0.25", "0.229 500/0.25", "30.000 stop"}},
    {"ReleaseAndPressAgainBetweenTwoReadsStopsTheToneFirst",
     "T",
     [](KeyingRig& rig, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       k.openAt(at + 0.3);
       k.closeAt(at + 0.3);  // both before the next read
       k.openAt(at + 0.4);
       k.closeAt(at + 0.4);
       rig.pressAfter(0.5, keys::kEsc);
     },
     {"0.100 750/200", "0.300 stop", "0.300 750/200", "0.400 stop", "0.400 750/200",
      "0.500 stop"}},
    {"StatusChangingAtEveryReadJoinsTonesAndEscWaitsForOne",
     "T",
     [](KeyingRig& rig, FakeModemLines& k, double) {
       k.script = {{true, true}};
       rig.pressAfter(1.0, keys::kEsc);
     },
     {"0.000 750/200", "11.328 750/200", "11.325 stop"}},
    {"EscCutsAClickOff",
     "C",
     [](KeyingRig& rig, FakeModemLines& k, double at) {
       rig.t.profile.clickDownTicks = 10;
       k.closeAt(at + 0.1);
       rig.pressAfter(0.2, keys::kEsc);
     },
     {"0.100 1000/10", "0.200 stop"}},
    {"PauseHoldsTheKeyAndTheMoveMadeMeanwhileIsFoundAfterIt",
     "T",
     [](KeyingRig& rig, FakeModemLines& k, double at) {
       k.closeAt(at + 0.1);
       rig.pressAfter(0.5, keys::function(9));
       k.openAt(at + 1.0);
       rig.pressAfter(2.0, "x");  // ends the pause
     },
     {"0.100 750/200", "2.000 stop", "30.000 stop"}},
};

class KeyingSounds : public ::testing::TestWithParam<SoundCase> {};

TEST_P(KeyingSounds, FollowTheKey) {
  const SoundCase& c = GetParam();
  KeyingRig rig;
  rig.onOpen = [&](FakeModemLines& k, double at) { c.keyPlan(rig, k, at); };
  rig.h.m.bindFunctionKey(9, [&] { pausePractice(rig.t); });
  rig.h.m.enableFunctionKey(9);
  rig.run("", c.toneAnswer);
  EXPECT_EQ(rig.heard(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ManualKeying, KeyingSounds, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(ManualKeying, KeyPortOutOfRangeBecomesPortOne) {
  struct Case {
    float keyPort;
    int port;
    float after;
  };
  for (Case c : {Case{0, 1, 1}, {3, 1, 1}, {-1, 1, 1}, {2, 2, 2}, {1.5f, 2, 1.5f}, {1, 1, 1}}) {
    KeyingRig rig;
    rig.t.profile.keyPort = c.keyPort;
    rig.run();
    EXPECT_EQ(rig.opened, std::vector<int>{c.port}) << c.keyPort;
    EXPECT_EQ(rig.t.profile.keyPort, c.after) << c.keyPort;
    // Request-to-send on, data-terminal-ready off.
    ASSERT_NE(rig.key, nullptr);
    EXPECT_EQ(rig.key->rtsWrites, std::vector<bool>{true});
    EXPECT_EQ(rig.key->dtrWrites, std::vector<bool>{false});
  }
}

TEST(ManualKeying, OnlyTAndtGiveTheTone) {
  struct Case {
    const char* previous;
    const char* answer;
    float clickMode;
  };
  for (Case c : {Case{"T", "T", 0},
                 {"C", "t", 0},
                 {"T", "C", 1},
                 {"T", "x", 1},
                 {"T", "", 0},
                 {"x", "", 1}}) {
    KeyingRig rig;
    rig.t.settings.toneClickAnswer = c.previous;
    rig.t.settings.clickMode = 1 - c.clickMode;
    rig.onOpen = [](FakeModemLines& k, double at) { k.closeAt(at + 0.1); };
    rig.run("", c.answer);
    std::string kept = *c.answer ? c.answer : c.previous;
    EXPECT_EQ(rig.t.settings.toneClickAnswer, kept);
    EXPECT_EQ(rig.t.settings.clickMode, c.clickMode) << c.previous << "/" << c.answer;
    EXPECT_EQ(rig.heard().front(), c.clickMode == 0 ? "0.100 750/200" : "0.100 1000/2");
  }
}

TEST(ManualKeying, ThreeLinesOfSendTextStandOnRows8To10) {
  KeyingRig rig("ONE\r\nTWO\r\nTHREE");
  rig.dir.write("LESSON.TXT", "ONE\r\nTWO\r\n\r\nFOUR\r\n");
  rig.run("LESSON.TXT", "");
  EXPECT_EQ(rig.t.settings.sendFileName, "LESSON.TXT");
  Heard area = rig.textArea();
  EXPECT_EQ(area[0].rfind("ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ? LESSON.TXT", 0), 0u)
      << area[0];
  EXPECT_EQ(area[1], "");
  EXPECT_EQ(area[2].rfind("USE TONE OR CLICK (T/C) [ T ] ?", 0), 0u) << area[2];
  EXPECT_EQ(Heard(area.begin() + 3, area.end()), (Heard{"ONE", "TWO", "", "FOUR", "", "", ""}));
  EXPECT_EQ(rig.h.screen().cursorRow, 12);  // keying starts below the text
  EXPECT_EQ(rig.h.screen().cursorColumn, 1);
}

TEST(ManualKeying, LongSendTextScrollsTheQuestionsAway) {
  std::string text;
  for (int i = 1; i <= 9; ++i) text += "L" + std::to_string(i) + "\r\n";
  text += std::string(90, 'x') + "\r\n";
  KeyingRig rig(text);
  rig.run();
  EXPECT_EQ(rig.textArea(), (Heard{"L3", "L4", "L5", "L6", "L7", "L8", "L9", std::string(80, 'x'),
                                   std::string(10, 'x'), ""}));
  EXPECT_EQ(rig.h.screen().cursorRow, 14);
}

TEST(ManualKeying, EmptySendTextStartsKeyingAtOnce) {
  KeyingRig rig("");
  rig.onOpen = [](FakeModemLines& k, double at) { k.closeAt(at + 0.1); };
  rig.run();
  EXPECT_EQ(rig.h.row(8), "");
  EXPECT_EQ(rig.h.screen().cursorRow, 8);
  EXPECT_EQ(rig.heard().front(), "0.100 750/200");
}

TEST(ManualKeying, MissingSendTextEndsTheProgram) {
  KeyingRig rig;
  rig.t.settings.sendFileName = "NOSUCH.TXT";
  EXPECT_EQ(testing::failureOf([&] { rig.run(); }), "File not found");
  EXPECT_TRUE(rig.opened.empty());
}

// A port that cannot be used is named once; keying goes on, and Esc still leaves.
TEST(ManualKeying, PortFaultIsShownOnceAndEscStillLeaves) {
  KeyingRig rig;
  const std::string fault = "Key port 1: cannot open /dev/ttyUSB0: Permission denied";
  rig.onOpen = [&](FakeModemLines& k, double) { k.faultText = fault; };
  rig.h.terminal.type("\r");
  rig.h.terminal.type("\r");
  rig.h.terminal.type("a");
  rig.h.terminal.type("b");
  runManualKeying(rig.t);
  int shown = 0;
  for (const std::string& row : rig.h.rows()) shown += row == fault;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(rig.h.row(9), fault);
  EXPECT_EQ(rig.heard(), Heard{"30.000 stop"});
}

// Every message keeps to one row of 80 columns: a device path too long for it loses its
// middle, keeping its folder and its name. A device that works again is said to be ready.
TEST(ManualKeying, PortMessagesFitARowAndADeviceBackIsReady) {
  // A key whose device cannot be used until a moment of virtual time.
  struct ComingBack : FakeModemLines {
    ComingBack(VirtualClock& c, std::string f, double at)
        : FakeModemLines(c), clock(c), text(std::move(f)), backAt(at) {}
    std::string fault() override { return clock.now < backAt ? text : ""; }
    double nextCheckSeconds() override {
      return clock.now < backAt ? backAt : FakeModemLines::nextCheckSeconds();
    }
    VirtualClock& clock;
    std::string text;
    double backAt;
  };
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  struct Case {
    std::string fault;
    std::string shown;
  };
  std::string words;
  for (int i = 0; i < 30; ++i) words += "ab ";
  const Case cases[] = {
      {"Key port 1: sim:/tmp/key does not exist (make it with mkfifo)",
       "Key port 1: sim:/tmp/key does not exist (make it with mkfifo)"},
      {"Key port 1: cannot open " + byId + ": No such file or directory",
       "Key port 1: cannot open /dev/serial/b...BI-if00-port0: No such file or directory"},
      {"Key port 1: " + std::string(90, 'x'),
       "Key port 1: " + std::string(32, 'x') + "..." + std::string(33, 'x')},
      // No word long enough to lose its middle: the end goes.
      {"Key port 1: " + words, "Key port 1: " + words.substr(0, 65) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    KeyingRig rig("");
    rig.h.openPort = [&](int) -> std::unique_ptr<ModemLines> {
      rig.openedAt = rig.h.clock.now;
      rig.h.terminal.pressAt(rig.openedAt + 5, keys::kEsc);
      return std::make_unique<ComingBack>(rig.h.clock, c.fault, rig.openedAt + 1);
    };
    rig.run();
    EXPECT_EQ(rig.h.row(8), c.shown);
    EXPECT_LE(c.shown.size(), 80u);
    EXPECT_EQ(rig.h.row(9), "Key port 1 is ready");
    EXPECT_EQ(rig.h.row(10), "");
  }
}

// A device found gone by the read itself (the adapter pulled while the key is still) is
// named at once, not at the next movement or key.
TEST(ManualKeying, DeviceLostInARead) {
  struct LostInARead : FakeModemLines {
    using FakeModemLines::FakeModemLines;
    ModemStatus read() override {
      if (++reads == 1) faultText = "Key port 1: /dev/ttyUSB0 stopped answering: I/O error";
      return {};
    }
  };
  KeyingRig rig;
  LostInARead* lines = nullptr;
  rig.h.openPort = [&](int) -> std::unique_ptr<ModemLines> {
    auto l = std::make_unique<LostInARead>(rig.h.clock);
    lines = l.get();
    rig.h.terminal.pressAt(rig.h.clock.now + 30, keys::kEsc);
    return l;
  };
  rig.run();
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(rig.h.row(9), "Key port 1: /dev/ttyUSB0 stopped answering: I/O error");
}

// The loop sleeps while nothing moves: a still key costs no turns of it.
TEST(ManualKeying, StillKeyDoesNotTurnTheLoop) {
  KeyingRig rig;
  rig.onOpen = [](FakeModemLines& k, double at) {
    k.closeAt(at + 1);
    k.openAt(at + 100);
  };
  rig.run();
  EXPECT_LE(rig.key->reads, 8);  // a few turns, not one per moment
}

// From the menu: choice 6, the live keys act during keying (F2 raises the next tone), and
// Esc goes back to the menu.
TEST(ManualKeying, FromTheMenuWithALiveKeyAndBack) {
  testing::TrainerRig rig;
  rig.dir.write("SEND1.TXT", "CQ\r\n");
  std::unique_ptr<FakeModemLines> key = std::make_unique<FakeModemLines>(rig.h.clock);
  rig.h.openPort = [&](int) -> std::unique_ptr<ModemLines> {
    double at = rig.h.clock.now;
    key->closeAt(at + 0.1);
    key->openAt(at + 0.2);
    rig.h.terminal.pressAt(at + 0.3, keys::function(2));
    key->closeAt(at + 0.5);
    key->openAt(at + 0.6);
    rig.h.terminal.pressAt(at + 1.0, keys::kEsc);
    return std::move(key);
  };
  rig.answer({"6", "", ""});
  EXPECT_EQ(rig.pass(), "back");
  EXPECT_EQ(rig.sounds(), (std::vector<testing::Heard>{{750, 200}, {775, 200}}));
  EXPECT_EQ(rig.t.settings.toneHz, 775);
  EXPECT_EQ(rig.h.row(1).substr(4, 11), "freq:  775 ");
  EXPECT_EQ(rig.h.row(8), "CQ");
}

}  // namespace
}  // namespace landline
