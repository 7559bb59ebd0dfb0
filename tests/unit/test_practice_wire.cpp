#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/clocked_sink.hpp"
#include "console/speaker.hpp"
#include "console/standins/fake_wire.hpp"
#include "morse/code_list.hpp"
#include "tools/hand_sending.hpp"
#include "tools/trainer_rig.hpp"
#include "tools/wire_peer.hpp"

namespace landline {
namespace {

using testing::KeyedEdge;
using testing::TimedPacket;
using testing::TrainerRig;

// A file practice (menu 4) at 20 wpm as office LL on wire 11 of a fake wire whose server ACKs
// each CON; the peer's datagrams and the looks at row 15 are placed from the first CON (the
// practice starts then).
struct PracticeRun {
  TrainerRig r;
  FakeWire wire{r.h.clock};
  std::vector<TimedPacket> arriving;
  std::vector<double> looks;
  std::vector<std::string> row15At;  // at the moments of `looks`
  double connectedAt = -1;
  std::vector<std::string> answers = {"4", "", "20", "20"};
  std::vector<std::pair<double, std::string>> presses;  // once the answers are taken
  double upAt = 0;                                      // the server is reached from then on

  explicit PracticeRun(const std::string& text, bool onWire = true) {
    r.dir.write("MORSE.TXT", text);
    if (onWire) {
      r.t.choices.wireNumber = 11;
      r.t.choices.officeId = "LL";
      r.h.m.setWire(&wire);
    }
    wire.onSent = [this](const std::vector<std::uint8_t>& b) {
      if (!testing::isConnect(b)) return;
      testing::answerConnect(wire, r.h.clock.now);
      if (connectedAt >= 0) return;
      connectedAt = r.h.clock.now;
      for (const TimedPacket& p : arriving) wire.arriveAt(connectedAt + p.atSeconds, p.bytes);
      for (double at : looks) r.h.clock.addAlarm(connectedAt + at);
    };
  }

  void run() {
    if (upAt > 0) wire.faultText = "not yet";
    r.h.terminal.onDraw = [this](const ScreenState&) {
      if (r.h.clock.now >= upAt) wire.faultText.clear();
      while (connectedAt >= 0 && row15At.size() < looks.size() &&
             r.h.clock.now >= connectedAt + looks[row15At.size()]) {
        row15At.push_back(r.h.row(15));
      }
    };
    for (const std::string& a : answers) r.answer({a});
    if (!presses.empty()) r.pressAfterAnswers(presses);
    EXPECT_EQ(r.pass(), "back");
  }

  // The marks the practice sounded, as a key's movements.
  std::vector<KeyedEdge> marks() const {
    std::vector<KeyedEdge> out;
    for (const ClockedSink::Entry& e : r.h.sound.log) {
      if (e.kind != ClockedSink::Entry::Kind::Sound || e.segment.cue != SounderCue::Mark) continue;
      double at = e.startSeconds - connectedAt;
      out.push_back({true, at});
      out.push_back({false, at + static_cast<double>(e.segment.periods) * kSpeakerPeriodSeconds});
    }
    return out;
  }
  std::vector<testing::SentPacket> codeSent() const { return testing::codeSent(wire); }
};

bool closerPacket(const testing::SentPacket& s, std::int32_t latch) {
  return s.packet.elements == std::vector<std::int32_t>{code::kBreak, latch};
}

// The circuit the code packets make, as a listener replays it.
std::vector<KeyedEdge> circuitOf(const std::vector<testing::SentPacket>& sent) {
  std::vector<KeyedEdge> out;
  double at = 0;
  for (const testing::SentPacket& s : sent) {
    for (std::int32_t e : s.packet.elements) {
      if (e == code::kBreak || e == code::kLatch || e == code::kUnlatch) continue;
      if (e > 0) out.push_back({true, at});
      at += std::abs(e) / 1000.0;
      if (e > 0) out.push_back({false, at});
    }
  }
  return out;
}

TEST(PracticeWire, APracticeGoesOutAsItSoundsBetweenTheClosersOpeningAndClosing) {
  for (double upAt : {0.0, 1.0}) {  // the server reached at once, or a second after the start
    SCOPED_TRACE(upAt);
    PracticeRun run("PARIS CQ");
    run.upAt = upAt;
    run.run();
    auto sent = run.codeSent();
    ASSERT_GE(sent.size(), 9u);
    EXPECT_TRUE(closerPacket(sent.front(), code::kUnlatch));
    EXPECT_TRUE(closerPacket(sent.back(), code::kLatch));
    std::vector<testing::SentPacket> code(sent.begin() + 1, sent.end() - 1);
    EXPECT_EQ(code.size(), 9u);  // a packet a character, R (. ..) and C (.. .) two
    // Each mark as long as it sounded, each space as long as the silence it was.
    std::vector<KeyedEdge> heard = run.marks();
    std::vector<KeyedEdge> wired = circuitOf(code);
    ASSERT_EQ(wired.size(), heard.size());
    for (std::size_t i = 1; i < heard.size(); ++i) {
      EXPECT_NEAR(wired[i].atSeconds - wired[i - 1].atSeconds,
                  heard[i].atSeconds - heard[i - 1].atSeconds, 0.0015)
          << i;
    }
    // A listener reads what the practice sent; each packet went out soon after its character.
    EXPECT_EQ(testing::readEdges(wired, testing::seedAt(20)), "PARIS CQ");
    for (const testing::SentPacket& s : code) {
      EXPECT_GE(s.atSeconds - run.connectedAt, heard.front().atSeconds);
    }
    EXPECT_EQ(testing::sentData(run.wire).front().packet.office, "LL");
    EXPECT_EQ(run.wire.sent.back().bytes, wire::shortPacket(wire::kDisconnect, 0));
    // The practice screen is the practice's own.
    EXPECT_EQ(run.r.h.row(5), "PARIS CQ");
    EXPECT_EQ(run.r.h.row(15), std::string(80, '-'));
  }
}

TEST(PracticeWire, ABreakHoldsThePracticeUntilTheWireHasBeenFreeForTwoSeconds) {
  PracticeRun run("PARIS PARIS PARIS PARIS PARIS PARIS");
  testing::Fist fist;
  fist.wpm = [](double) { return 20.0; };
  constexpr double kBreakAt = 3;
  run.arriving = {{kBreakAt - 0.5, testing::idPacket("PEER", -1)}};
  for (TimedPacket& p : testing::packetsOf(testing::keyText("BK", fist), "PEER", kBreakAt, 1)) {
    run.arriving.push_back(std::move(p));
  }
  double firstCode = run.arriving[1].atSeconds;
  double lastCode = run.arriving.back().atSeconds;
  // The wire is held by the peer's code not ending in a latch for 3 s after it, then free.
  double freeAt = lastCode + 3;
  run.looks = {freeAt + 1};
  run.run();
  ASSERT_EQ(run.row15At.size(), 1u);
  EXPECT_EQ(run.row15At[0].rfind("-- Wire 11: another office sends, the practice waits", 0), 0u)
      << run.row15At[0];
  EXPECT_EQ(run.r.h.row(15), std::string(80, '-'));
  // No mark starts from the character after the one the break came in until 2 s of a free
  // wire (a character at 20 wpm lasts less than a second).
  std::vector<KeyedEdge> heard = run.marks();
  double resumed = 0;
  for (const KeyedEdge& e : heard) {
    if (e.down && e.atSeconds > firstCode + 1 && e.atSeconds < freeAt + 2 - 1e-6) {
      ADD_FAILURE() << "a mark at " << e.atSeconds;
    }
    if (e.down && resumed == 0 && e.atSeconds >= freeAt + 2 - 1e-6) resumed = e.atSeconds;
  }
  EXPECT_NEAR(resumed, freeAt + 2, 0.001);
  // What was sounded before the break went out; the A sounding as it came met the peer's code
  // and was not sent; all after it went out once the wire was free, the hold read as a space.
  auto sent = run.codeSent();
  ASSERT_GE(sent.size(), 2u);
  std::vector<testing::SentPacket> code(sent.begin() + 1, sent.end() - 1);
  EXPECT_EQ(testing::readEdges(circuitOf(code), testing::seedAt(20)),
            "PARIS P RIS PARIS PARIS PARIS PARIS");
}

// A peer's key held down holds the wire until news; an Esc still ends the practice at once.
TEST(PracticeWire, AnEscEndsAPracticeHeldByTheWire) {
  PracticeRun run("PARIS PARIS PARIS PARIS PARIS PARIS");
  wire::DataPacket held;
  held.office = "PEER";
  held.sequence = 1;
  held.elements = {-500, 800, code::kLatch};
  run.arriving = {{2.5, testing::idPacket("PEER", -1)}, {3, wire::dataPacket(held)}};
  run.presses = {{12, keys::kEsc}};  // from the answers taken, about when the wire opens
  run.looks = {8};
  run.run();
  ASSERT_EQ(run.row15At.size(), 1u);
  EXPECT_EQ(run.row15At[0].rfind("-- Wire 11: another office sends", 0), 0u) << run.row15At[0];
  // The menu is back at once: nothing sounded after the Esc, the closer closed then.
  std::vector<KeyedEdge> heard = run.marks();
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(heard.back().atSeconds, 5);
  auto sent = run.codeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(closerPacket(sent.back(), code::kLatch));
  EXPECT_NEAR(sent.back().atSeconds - run.connectedAt, 12, 0.2);
}

// A recording goes out as recorded: each mark and space its own length, to the speaker
// period; and with --record, what went out is recorded as keyed here.
TEST(PracticeWire, ARecordingGoesOutAsRecordedAndIsRecordedAsSent) {
  testing::Fist fist;
  fist.wpm = [](double) { return 18.0; };
  fist.jitter = 0.1;
  std::vector<testing::SentPacket> tape;
  std::string lines;
  for (const TimedPacket& p : testing::packetsOf(testing::keyText("CQ DE LL", fist), "", 0)) {
    testing::SentPacket s{p.atSeconds, {}};
    ASSERT_EQ(wire::classify(p.bytes, &s.packet), wire::Received::Data);
    std::string code;
    for (std::int32_t e : s.packet.elements) code += (code.empty() ? "" : ", ") + std::to_string(e);
    lines += "{\"ts\": 1767268801352, \"o\": 4, \"c\": [" + code + "]}\n";
    tape.push_back(std::move(s));
  }
  PracticeRun run("");
  run.r.dir.write("TAPE.PKREC", lines);
  run.answers = {"4", "TAPE.PKREC", "", ""};
  std::vector<std::vector<std::int32_t>> recorded;
  run.r.t.choices.recordCode = [&](std::int32_t, const std::string&, std::int32_t source,
                                   const std::vector<std::int32_t>& code) {
    EXPECT_EQ(source, 4);
    recorded.push_back(code);
    return std::string();
  };
  run.run();
  auto sent = run.codeSent();
  ASSERT_GE(sent.size(), 3u);
  std::vector<testing::SentPacket> code(sent.begin() + 1, sent.end() - 1);
  std::vector<KeyedEdge> wired = circuitOf(code);
  std::vector<KeyedEdge> taped = circuitOf(tape);
  ASSERT_EQ(wired.size(), taped.size());
  for (std::size_t i = 1; i < taped.size(); ++i) {
    EXPECT_NEAR(wired[i].atSeconds - wired[i - 1].atSeconds,
                taped[i].atSeconds - taped[i - 1].atSeconds, 0.0025)
        << i;
  }
  ASSERT_EQ(recorded.size(), code.size());
  for (std::size_t i = 0; i < code.size(); ++i)
    EXPECT_EQ(recorded[i], code[i].packet.elements) << i;
}

// The wire is kept through a pause (F9): CON and ID every 10 s, in the pause too. The pause comes
// where F9 is pressed, inside a character as the practice makes it.
TEST(PracticeWire, APauseKeepsTheWire) {
  PracticeRun run("PARIS PARIS");
  run.presses = {{1, keys::function(9)}, {26, " "}};
  run.run();
  std::vector<double> connects;
  for (const FakeWire::Sent& s : run.wire.sent) {
    if (s.bytes == wire::shortPacket(wire::kConnect, 11)) connects.push_back(s.atSeconds);
  }
  ASSERT_GE(connects.size(), 3u);
  for (std::size_t i = 1; i < connects.size(); ++i) {
    EXPECT_LE(connects[i] - connects[i - 1], 10.5) << i;  // within a sound of when due
  }
  std::string read = testing::readEdges(circuitOf(run.codeSent()), testing::seedAt(20));
  EXPECT_EQ(read.substr(read.size() - 9), "RIS PARIS") << read;
}

// The keyboard practice waits for its keys on the wire: kept alive, each key sent as sounded.
TEST(PracticeWire, TheKeyboardPracticeKeepsTheWireWhileItWaitsForAKey) {
  PracticeRun run("");
  run.answers = {"3", "20", "20"};
  run.presses = {{1, "E"}, {25, "T"}, {26, keys::kEsc}};
  run.run();
  int connects = 0;
  double last = run.connectedAt;
  for (const FakeWire::Sent& s : run.wire.sent) {
    if (s.bytes != wire::shortPacket(wire::kConnect, 11)) continue;
    ++connects;
    EXPECT_LE(s.atSeconds - last, 10.001);
    last = s.atSeconds;
  }
  EXPECT_EQ(connects, 3);  // at 0, 10 and 20 s
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(closerPacket(sent[0], code::kUnlatch));
  EXPECT_TRUE(closerPacket(sent[3], code::kLatch));
  EXPECT_EQ(sent[1].packet.elements.size(), 2u);  // E: its space before, one mark
  EXPECT_LT(sent[1].atSeconds - run.connectedAt, 2);
  EXPECT_EQ(sent[2].packet.elements.size(), 2u);  // T
  EXPECT_GT(sent[2].atSeconds - run.connectedAt, 25);
}

TEST(PracticeWire, WithoutAWireThePracticeSoundsAsBefore) {
  PracticeRun on("PARIS CQ");
  on.run();
  PracticeRun off("PARIS CQ", false);
  off.run();
  EXPECT_TRUE(off.wire.sent.empty());
  EXPECT_EQ(on.r.sounds(), off.r.sounds());
}

}  // namespace
}  // namespace landline
