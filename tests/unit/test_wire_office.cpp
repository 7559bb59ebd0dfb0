#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "console/standins/fake_wire.hpp"
#include "trainer/reader_seed.hpp"
#include "wire/typed_code.hpp"
#include "wire/wire_office.hpp"
#include "tools/hand_sending.hpp"
#include "tools/trainer_rig.hpp"
#include "tools/wire_peer.hpp"

namespace landline {
namespace {

using testing::KeyedEdge;
using testing::TimedPacket;
using testing::TrainerRig;

// A session alone: no screen, no socket, no trainer.
WireSession bareSession() {
  TrainerRig r;
  recomputeTiming(r.t);  // as the practice screen computes it before keying
  return WireSession("LL", 11, "landline", readerCodes(r.t.codes), seedOf(r.t));
}

testing::Fist evenAt(double wpm) {
  testing::Fist f;
  f.wpm = [wpm](double) { return wpm; };
  return f;
}

// Manual keying from the menu as office LL on wire 11 of a fake wire whose server ACKs each
// CON. The key's movements and the peer's datagrams are placed from the moment the key port is
// opened (keying starts then); Esc comes escAfter seconds later.
struct WireRun {
  TrainerRig r;
  FakeWire wire{r.h.clock};
  double openedAt = 0;
  bool opened = false;
  std::vector<KeyedEdge> keyed;
  std::vector<TimedPacket> arriving;
  std::vector<std::pair<double, std::string>> presses;
  double escAfter = 30;
  std::vector<std::vector<std::string>> rowsAt;  // rows 15 to 25 at the moments of `looks`
  std::vector<double> looks;

  WireRun() {
    r.dir.write("SEND1.TXT", "PARIS CQ\r\n");
    r.t.choices.wireNumber = 11;
    r.t.choices.officeId = "LL";
    r.h.m.setWire(&wire);
    testing::answerConnects(wire, r.h.clock);
  }

  void run() {
    r.h.openPort = [this](int) -> std::unique_ptr<ModemLines> {
      auto key = std::make_unique<FakeModemLines>(r.h.clock);
      openedAt = r.h.clock.now;
      opened = true;
      for (const KeyedEdge& e : keyed) {
        if (e.down) {
          key->closeAt(openedAt + e.atSeconds);
        } else {
          key->openAt(openedAt + e.atSeconds);
        }
      }
      for (const TimedPacket& p : arriving) wire.arriveAt(openedAt + p.atSeconds, p.bytes);
      for (const auto& [at, k] : presses) r.h.terminal.pressAt(openedAt + at, k);
      for (double at : looks) r.h.clock.addAlarm(openedAt + at);
      r.h.terminal.pressAt(openedAt + escAfter, keys::kEsc);
      return key;
    };
    r.h.terminal.onDraw = [this](const ScreenState&) {
      while (opened && rowsAt.size() < looks.size() &&
             r.h.clock.now >= openedAt + looks[rowsAt.size()]) {
        std::vector<std::string> rows;
        for (int row = 15; row <= 25; ++row) rows.push_back(r.h.row(row));
        rowsAt.push_back(std::move(rows));
      }
    };
    r.answer({"6", "", ""});
    EXPECT_EQ(r.pass(), "back");
  }

  // The tone starts (seconds after the opening) in the sound log.
  std::vector<double> toneStarts() const {
    std::vector<double> out;
    for (const ClockedSink::Entry& e : r.h.sound.log) {
      if (e.kind == ClockedSink::Entry::Kind::Sound && e.segment.durationTicks > 0) {
        out.push_back(e.startSeconds - openedAt);
      }
    }
    return out;
  }
  std::vector<testing::SentPacket> codeSent() const { return testing::codeSent(wire); }
};

TEST(WireOffice, ConnectsSendsItsIdKeepsAliveAndLeavesOnEsc) {
  WireRun run;
  run.escAfter = 29.5;
  run.run();
  const auto& sent = run.wire.sent;
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0].bytes, wire::shortPacket(wire::kConnect, 11));
  wire::DataPacket id;
  ASSERT_EQ(wire::classify(sent[1].bytes, &id), wire::Received::Data);
  EXPECT_TRUE(id.isId());
  EXPECT_EQ(id.office, "LL");
  EXPECT_EQ(id.text.rfind("landline", 0), 0u);
  EXPECT_EQ(sent.back().bytes, wire::shortPacket(wire::kDisconnect, 0));
  EXPECT_NEAR(sent.back().atSeconds - run.openedAt, 29.5, 1e-9);
  // CON and ID again within 11 s, the ID's number 2 on, until Esc.
  double last = sent[0].atSeconds;
  std::int32_t sequence = id.sequence;
  int connects = 0;
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    if (sent[i].bytes != wire::shortPacket(wire::kConnect, 11)) continue;
    ++connects;
    EXPECT_LE(sent[i].atSeconds - last, 11);
    last = sent[i].atSeconds;
    wire::DataPacket again;
    ASSERT_EQ(wire::classify(sent[i + 1].bytes, &again), wire::Received::Data);
    EXPECT_TRUE(again.isId());
    if (connects > 1) {
      EXPECT_EQ(again.sequence, sequence + 2);
    }
    sequence = again.sequence;
  }
  EXPECT_EQ(connects, 3);  // at 0, 10 and 20 s
  EXPECT_EQ(run.r.h.row(15).rfind("-- Wire 11: 0 heard, closer closed --", 0), 0u)
      << run.r.h.row(15);
}

TEST(WireOffice, WhatIsKeyedGoesOutAsItsHoldsAndSpaces) {
  WireRun run;
  run.keyed = testing::keyText("HI", evenAt(15));
  run.run();
  std::vector<std::int32_t> elements;
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 2u);  // a packet a character
  for (const auto& s : sent) {
    for (std::int32_t e : s.packet.elements) elements.push_back(e);
    EXPECT_EQ(s.packet.sequence, sent.front().packet.sequence + (&s - &sent.front()));
  }
  // Each hold as +ms and each space between as -ms, the first mark's own.
  std::vector<double> expected;
  for (std::size_t i = 0; i < run.keyed.size(); ++i) {
    if (i == 0) continue;
    double ms = (run.keyed[i].atSeconds - run.keyed[i - 1].atSeconds) * 1000;
    expected.push_back(run.keyed[i].down ? -ms : ms);
  }
  ASSERT_EQ(elements.size(), expected.size() + 1) << ::testing::PrintToString(elements);
  EXPECT_LT(elements[0], 0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(elements[i + 1], expected[i], 5) << i;
  }
  // The text read under this office's ID.
  EXPECT_EQ(run.r.h.row(16), "<LL> HI");
}

TEST(WireOffice, AKeyHeldLatchesTheCircuitAndItsOpeningUnlatchesFromItsClose) {
  WireRun run;
  run.keyed = {{true, 1.0}, {false, 2.5}};
  run.run();
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].packet.elements.size(), 2u);
  EXPECT_EQ(sent[0].packet.elements[1], code::kLatch);
  EXPECT_NEAR(sent[0].atSeconds - run.openedAt, 1.8, 0.011);
  ASSERT_EQ(sent[1].packet.elements.size(), 2u);
  EXPECT_NEAR(sent[1].packet.elements[0], -1500, 11);
  EXPECT_EQ(sent[1].packet.elements[1], code::kUnlatch);
}

// The peer's "PARIS L0" at 15 wpm, its packets arriving as they end on its side.
std::vector<TimedPacket> peerParis(double from, std::int32_t firstSequence = 1) {
  std::vector<TimedPacket> out = {{from - 0.5, testing::idPacket("PEER", firstSequence - 2)}};
  for (TimedPacket& p :
       testing::packetsOf(testing::keyText("PARIS L0", evenAt(15)), "PEER", from, firstSequence)) {
    out.push_back(std::move(p));
  }
  return out;
}

TEST(WireOffice, APeerIsSoundedAfterTheJitterDelayAndReadUnderItsId) {
  WireRun run;
  run.arriving = peerParis(1);
  run.looks = {4};
  run.run();
  EXPECT_EQ(run.r.h.row(16), "<PEER> PARIS L0");
  std::vector<double> tones = run.toneStarts();
  // One tone a mark: P5 A2 R3 I2 S3 L1 01.
  EXPECT_EQ(tones.size(), 17u);
  ASSERT_FALSE(tones.empty());
  // The first mark sounds within half a second of its packet, and each one after it keeps
  // the peer's own spacing (to the millisecond the wire carries).
  EXPECT_GE(tones.front(), run.arriving[1].atSeconds);
  EXPECT_LE(tones.front(), run.arriving[1].atSeconds + 0.5);
  std::vector<KeyedEdge> sent = testing::keyText("PARIS L0", evenAt(15));
  std::vector<double> sentStarts;
  for (const KeyedEdge& e : sent) {
    if (e.down) sentStarts.push_back(1 + e.atSeconds);
  }
  ASSERT_EQ(sentStarts.size(), tones.size());
  for (std::size_t i = 1; i < tones.size(); ++i) {
    EXPECT_NEAR(tones[i] - tones[i - 1], sentStarts[i] - sentStarts[i - 1], 0.005) << i;
  }
  ASSERT_EQ(run.rowsAt.size(), 1u);
  EXPECT_NE(run.rowsAt[0][0].find("1 heard, PEER sending"), std::string::npos) << run.rowsAt[0][0];
  // Rows 1 to 14 are the keying's own.
  EXPECT_EQ(run.r.h.row(8), "PARIS CQ");
}

// An office far from this trainer's own lengths (faster, its letter and word spaces stretched
// as recorded lessons stretch them) is read from its own marks and spaces, not the profile's.
TEST(WireOffice, EachOfficesReaderLearnsItsOwnSending) {
  testing::Fist fist = evenAt(22);
  fist.stretch = 1.6;
  fist.jitter = 0.05;
  WireRun run;
  run.arriving = {{0.5, testing::idPacket("FAR", -1)}};
  for (TimedPacket& p :
       testing::packetsOf(testing::keyText("THE QUICK BROWN FOX", fist), "FAR", 1, 1)) {
    run.arriving.push_back(std::move(p));
  }
  run.escAfter = 20;
  run.run();
  // Every character; where its stretched spaces fall between a letter's and a word's is the
  // reader's to judge from them.
  std::string row = run.r.h.row(16);
  row.erase(std::remove(row.begin(), row.end(), ' '), row.end());
  EXPECT_EQ(row, "<FAR>THEQUICKBROWNFOX") << run.r.h.row(16);
}

TEST(WireOffice, ADuplicateIsNotHeardTwice) {
  WireRun once;
  once.arriving = peerParis(1);
  once.run();
  WireRun twice;
  for (const TimedPacket& p : peerParis(1)) {
    twice.arriving.push_back(p);
    twice.arriving.push_back({p.atSeconds + 0.01, p.bytes});
  }
  twice.run();
  EXPECT_EQ(twice.toneStarts(), once.toneStarts());
  EXPECT_EQ(twice.r.h.row(16), "<PEER> PARIS L0");
}

TEST(WireOffice, ABreakIsNeverALongSilenceAndAClosedCloserIsNoMark) {
  WireRun run;
  auto code = [](std::int32_t seq, std::vector<std::int32_t> e) {
    return wire::dataPacket({"PEER", seq, std::move(e), ""});
  };
  // A mark, then a break with the longest open time a packet can carry, then a gap in the
  // numbers with a long silence: each is played within the office's play-out delay (about a
  // second at its speed), not waited out. Then the peer
  // closes its closer: the wire is idle, and the key here is heard and sent.
  run.arriving = {{1.0, code(1, {-100, 60})},
                  {3.0, code(2, {-32767, 60})},
                  {5.0, code(9, {-20000, 60})},
                  {6.0, code(10, {-32767, 1})}};
  run.keyed = {{true, 7.0}, {false, 7.1}};
  run.run();
  std::vector<double> tones = run.toneStarts();
  ASSERT_EQ(tones.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(tones[i], run.arriving[i].atSeconds) << i;
    EXPECT_LE(tones[i], run.arriving[i].atSeconds + 1.0) << i;
  }
  EXPECT_NEAR(tones[3], 7.0, 1e-9);
  EXPECT_EQ(run.codeSent().size(), 1u);
}

TEST(WireOffice, TheLocalKeyIsNotSentWhileThePeerIsActive) {
  WireRun run;
  run.arriving = peerParis(1);
  double peerEnd = run.arriving.back().atSeconds;
  // "E" keyed while the peer sends, "T" once it has been quiet long enough.
  double during = run.arriving[3].atSeconds + 0.1;
  run.keyed = {
      {true, during}, {false, during + 0.08}, {true, peerEnd + 4}, {false, peerEnd + 4.24}};
  run.run();
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GT(sent[0].atSeconds - run.openedAt, peerEnd + 4);
  ASSERT_EQ(sent[0].packet.elements.size(), 2u);
  EXPECT_NEAR(sent[0].packet.elements[1], 240, 1);
}

TEST(WireOffice, AnOfficeNotHeardFor40SecondsLeavesTheCount) {
  WireRun run;
  run.arriving = {{1, testing::idPacket("PEER", 1)}, {2, testing::idPacket("OTHER", 1)}};
  run.looks = {3, 40.5, 41.5, 42.5};
  run.escAfter = 43;
  run.run();
  ASSERT_EQ(run.rowsAt.size(), 4u);
  const char* expected[] = {"2 heard", "2 heard", "1 heard", "0 heard"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(run.rowsAt[i][0].find(expected[i]), std::string::npos) << run.rowsAt[i][0];
  }
}

TEST(WireOffice, WhatIsMalformedIsNeitherSoundedNorShown) {
  WireRun run;
  std::vector<std::uint8_t> good = wire::dataPacket({"PEER", 1, {-100, 60}, ""});
  std::vector<std::uint8_t> bigCount = good;
  bigCount[356] = 51;
  run.arriving = {{1, {0x03}},
                  {1.1, std::vector<std::uint8_t>(496, 0xFF)},
                  {1.2, wire::shortPacket(wire::kData, 11)},
                  {1.3, bigCount},
                  {1.5, std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
                  {1.6, wire::dataPacket({"", 1, {-100, 60}, ""})}};
  run.run();
  EXPECT_TRUE(run.toneStarts().empty());
  EXPECT_EQ(run.r.h.row(16), "");
  EXPECT_EQ(run.r.h.row(15).rfind("-- Wire 11: 0 heard, 6 dropped, closer closed --", 0), 0u)
      << run.r.h.row(15);
}

TEST(WireOffice, AnOfficeIdIsShownAsGlyphsOnly) {
  WireRun run;
  // Latin-1 "é" is code page 437's 130; a control byte is no cursor movement.
  std::string id = "J\xE9\r\n\x07K";
  run.arriving = {{1, testing::idPacket(id, 1)}, {1.5, wire::dataPacket({id, 3, {-100, 99}, ""})}};
  run.run();
  EXPECT_EQ(run.r.h.row(16), "<J\x82???K> E");
  EXPECT_EQ(run.r.h.terminal.bells, 0);
}

TEST(WireOffice, F7OpensAndClosesTheVirtualCloser) {
  WireRun run;
  run.presses = {{1, keys::function(7)}, {2, keys::function(7)}};
  run.looks = {1.5};
  run.run();
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].packet.elements, (std::vector<std::int32_t>{code::kBreak, code::kUnlatch}));
  EXPECT_EQ(sent[1].packet.elements, (std::vector<std::int32_t>{code::kBreak, code::kLatch}));
  ASSERT_EQ(run.rowsAt.size(), 1u);
  EXPECT_NE(run.rowsAt[0][0].find("closer open"), std::string::npos) << run.rowsAt[0][0];
  EXPECT_NE(run.r.h.row(15).find("closer closed"), std::string::npos);
}

TEST(WireOffice, AFloodIsHeldWithinBounds) {
  WireSession w = bareSession();
  std::vector<std::int32_t> code(50, 0);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = i % 2 ? 3000 : -3000;
  // Five seconds of 10,000 packets a second from a thousand offices.
  for (int i = 0; i < 50000; ++i) {
    double at = i / 10000.0;
    wire::DataPacket p{"F" + std::to_string(i % 1000), i / 1000 + 1, code, ""};
    takeDatagram(w, {wire::dataPacket(p), at});
    ASSERT_LE(w.stations.size(), WireSession::kMostStations);
    ASSERT_LE(w.playout.size(), WireSession::kMostChanges);
  }
  EXPECT_LE(w.playEndSeconds, 5 + WireSession::kPlayAheadSeconds + 200);
  EXPECT_GT(w.dropped, 40000u);
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

std::vector<std::uint8_t> codePacket(const std::string& office, std::int32_t sequence,
                                     std::vector<std::int32_t> elements) {
  return wire::dataPacket({office, sequence, std::move(elements), ""});
}

// What this office sends across its keep-alives, received by PyKOB's rules (one count: an
// ID moves it only at + 2; code not at + 1 is a break, code at the count a duplicate).
TEST(WireOffice, ItsOwnSendingCrossesAKeepAliveWithNoBreakByPyKobsRules) {
  WireRun run;
  run.keyed = testing::keyText("PARIS PARIS PARIS", evenAt(15));
  for (KeyedEdge& e : run.keyed) e.atSeconds += 7;  // the keep-alive at 10 s falls inside
  run.run();
  std::int32_t last = 0;
  int breaks = 0, dropped = 0, code = 0, ids = 0;
  bool crossed = false;
  for (const testing::SentPacket& s : testing::sentData(run.wire)) {
    if (s.packet.isId()) {
      ++ids;
      if (s.packet.sequence == last + 2) last = s.packet.sequence;
      crossed = crossed || code > 0;
      continue;
    }
    if (s.packet.sequence == last) {
      ++dropped;
      continue;
    }
    if (code > 0 && s.packet.sequence != last + 1) ++breaks;
    last = s.packet.sequence;
    ++code;
  }
  EXPECT_TRUE(crossed);
  EXPECT_GE(ids, 2);
  EXPECT_GT(code, 10);
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(dropped, 0);
}

// The peer's IDs (every 0.05 s, numbered + 1 as irmc does, or every 10 s, + 2) x its last
// code ending in a latch or a mark x the learner keying 1 s or 5 s after that code: only code
// not ending latched holds the wire, and only for 3 s.
TEST(WireOffice, OnlyCodeHoldsTheWire) {
  struct Case {
    double idEverySeconds;
    bool endsLatched;
    double keyAfterSeconds;
    bool sent;
  };
  const Case cases[] = {
      {0.05, true, 1, true}, {0.05, true, 5, true}, {0.05, false, 1, false},
      {0.05, false, 5, true}, {10, true, 1, true},  {10, true, 5, true},
      {10, false, 1, false},  {10, false, 5, true},
  };
  for (const Case& c : cases) {
    WireRun run;
    const double lastCode = 1.5;
    run.arriving.push_back({1.0, codePacket("PEER", 1, {-100, 60})});
    run.arriving.push_back(
        {lastCode, codePacket("PEER", 2, c.endsLatched ? std::vector<std::int32_t>{-32767, 1}
                                                       : std::vector<std::int32_t>{-100, 60})});
    std::int32_t sequence = 2;
    for (double at = lastCode + 0.01; at < lastCode + 8; at += c.idEverySeconds) {
      sequence += c.idEverySeconds < 1 ? 1 : 2;
      run.arriving.push_back({at, testing::idPacket("PEER", sequence)});
    }
    double key = lastCode + c.keyAfterSeconds;
    run.keyed = {{true, key}, {false, key + 0.08}};
    run.escAfter = 12;
    run.run();
    EXPECT_EQ(run.codeSent().size(), c.sent ? 1u : 0u)
        << "IDs every " << c.idEverySeconds << " s, " << (c.endsLatched ? "latched" : "a mark")
        << ", keyed " << c.keyAfterSeconds << " s after";
  }
}

// Golden elements on the wire: a long idle and an hour's silence are silences, cut to 3 s; a
// break is no wait; a 0 adds nothing. The second packet comes right after the first's mark.
TEST(WireOffice, EveryInt32ElementIsPlayed) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> elements;
    double gapSeconds;  // from the first mark's end to the next mark; < 0: no wait (a break)
  };
  const Case cases[] = {
      {"a long idle", {-40000, 60}, 3.0},
      {"an hour's silence", {-3600000, 60}, 3.0},
      {"a break", {-32767, 60}, -1},
      {"0 adds nothing", {0, -200, 0, 60}, 0.2},
  };
  for (const Case& c : cases) {
    WireRun run;
    run.arriving = {{1.0, codePacket("PEER", 1, {-100, 60})},
                    {1.1, codePacket("PEER", 2, c.elements)}};
    run.escAfter = 10;
    run.run();
    std::vector<double> tones = run.toneStarts();
    ASSERT_EQ(tones.size(), 2u) << c.name;
    double gap = tones[1] - tones[0] - 0.060;
    if (c.gapSeconds < 0) {
      EXPECT_LT(gap, 0.5) << c.name;
    } else {
      EXPECT_NEAR(gap, c.gapSeconds, 0.002) << c.name;
    }
  }
}

// A packet of 49 marks of 32767 ms, or of 3 s marks and silences, cannot hold the circuit:
// a mark is cut to 3 s, and what one packet adds is bounded against the play-ahead.
TEST(WireOffice, OnePacketCannotHoldTheCircuit) {
  WireSession w = bareSession();
  std::vector<std::int32_t> marks(50, 32767);
  marks[0] = -100;
  takeDatagram(w, {codePacket("A", 1, marks), 1.0});
  double closedSince = -1;
  for (const WireSession::Change& c : w.playout) {
    if (c.closed) closedSince = c.atSeconds;
    if (!c.closed && closedSince >= 0) {
      EXPECT_LE(c.atSeconds - closedSince, 3.0 + 1e-9);
    }
  }
  std::vector<std::int32_t> long_(50, 3000);
  for (std::size_t i = 0; i < long_.size(); i += 2) long_[i] = -3000;
  std::size_t before = w.playout.size();
  takeDatagram(w, {codePacket("B", 1, long_), 1.0});
  EXPECT_EQ(w.playout.size(), before);
  EXPECT_LE(w.playEndSeconds, 1.0 + WireSession::kPlayAheadSeconds);
  EXPECT_EQ(w.dropped, 1u);
}

// Each office's code keeps its own spacing from its first character, however long its
// packets at its speed: every mark starts within 5 ms of where it was sent.
// A key sends a character's packet as it ends, a keyboard sender (MKOB's, PyKOB's) as it
// starts, its lead silence first: either keeps its spacing.
TEST(WireOffice, PlayOutKeepsEachOfficesSpacing) {
  struct Case {
    double wpm;
    const char* text;
    bool keyboard;
  };
  for (const Case& c : {Case{20, "CQ", false}, Case{10, "EQ", false}, Case{15, "W1AW", false},
                        Case{18, "CQ CQ DE", true}, Case{10, "EQ", true}, Case{25, "W1AW", true}}) {
    WireRun run;
    std::vector<KeyedEdge> sent = testing::keyText(c.text, evenAt(c.wpm));
    run.arriving = testing::packetsOf(sent, "PEER", 1, 1);
    if (c.keyboard) {
      for (testing::TimedPacket& p : run.arriving) {
        wire::DataPacket d;
        wire::classify(p.bytes, &d);
        double lasting = 0;
        for (std::int32_t e : d.elements) lasting += std::abs(e) / 1000.0;
        p.atSeconds -= CodePacker::kPacketEndSeconds + lasting;
      }
    }
    run.escAfter = 15;
    run.run();
    std::vector<double> tones = run.toneStarts();
    std::vector<double> starts;
    for (const KeyedEdge& e : sent) {
      if (e.down) starts.push_back(e.atSeconds);
    }
    ASSERT_EQ(tones.size(), starts.size()) << c.text;
    for (std::size_t i = 1; i < tones.size(); ++i) {
      EXPECT_NEAR(tones[i] - tones[0], starts[i] - starts[0], 0.005)
          << c.text << (c.keyboard ? " from a keyboard " : " from a key ") << i;
    }
  }
}

// A 40-byte office ID is cut on row 15 so that the count and the closer's state stay whole.
TEST(WireOffice, ALongOfficeIdLeavesRow15Whole) {
  WireRun run;
  std::string id = std::string(32, 'A') + " BBBBBBB";
  ASSERT_EQ(id.size(), 40u);
  run.arriving = {{1, testing::idPacket(id, 1)}, {1.5, codePacket(id, 3, {-100, 600, -50, 600})}};
  run.looks = {2.5};
  run.run();
  ASSERT_EQ(run.rowsAt.size(), 1u);
  const std::string& row = run.rowsAt[0][0];
  EXPECT_EQ(row.size(), 80u) << row;
  EXPECT_EQ(row, "-- Wire 11: 1 heard, " + std::string(32, 'A') +
                     " sending, closer closed ---")
      << row;
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// What an office's tags head in the copy area, its tags and blanks taken out.
std::string readOf(const TrainerRig& r, const std::string& office) {
  std::string all;
  for (int row = 16; row <= 25; ++row) all += r.h.row(row) + " ";
  std::string tag = "<" + office + ">", out;
  for (std::size_t at = all.find(tag); at != std::string::npos; at = all.find(tag, at)) {
    at += tag.size();
    std::size_t end = std::min(all.find('<', at), all.size());
    for (char c : all.substr(at, end - at)) {
      if (c != ' ') out += c;
    }
  }
  return out;
}

// Two offices at once: each change of sender goes on in the line, tagged, not a line each.
TEST(WireOffice, TwoOfficesAtOnceShareTheLine) {
  WireRun run;
  run.arriving = testing::packetsOf(testing::keyText("PARIS PARIS", evenAt(15)), "A", 1, 1);
  for (TimedPacket& p : testing::packetsOf(testing::keyText("HI HI", evenAt(15)), "B", 1.3, 1)) {
    run.arriving.push_back(std::move(p));
  }
  std::stable_sort(run.arriving.begin(), run.arriving.end(),
                   [](const TimedPacket& a, const TimedPacket& b) { return a.atSeconds < b.atSeconds; });
  run.escAfter = 20;
  run.run();
  EXPECT_EQ(readOf(run.r, "A"), "PARISPARIS");
  EXPECT_EQ(readOf(run.r, "B"), "HIHI");
  EXPECT_NE(run.r.h.row(16).find("<B>"), std::string::npos) << run.r.h.row(16);
  EXPECT_EQ(run.r.h.row(18), "") << run.r.h.row(17);
}

// Each office's reader hears only that office: the learner keying meanwhile changes nothing
// in the peer's reading.
TEST(WireOffice, TheLearnersKeyingLeavesAnOfficesReadingAlone) {
  WireRun alone;
  alone.arriving = peerParis(1);
  alone.run();
  WireRun keying;
  keying.arriving = peerParis(1);
  keying.keyed = testing::keyText("EEE", evenAt(15));
  for (KeyedEdge& e : keying.keyed) e.atSeconds += keying.arriving[3].atSeconds;
  keying.run();
  EXPECT_EQ(readOf(alone.r, "PEER"), "PARISL0");
  EXPECT_EQ(readOf(keying.r, "PEER"), readOf(alone.r, "PEER"));
  EXPECT_EQ(readOf(keying.r, "LL"), "EEE");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// A peer's key held 1.5 s (its latch 0.8 s after the close, its unlatch counting the hold from
// the close) is a mark of 1.5 s here.
TEST(WireOffice, APeersHoldIsHeardItsFullLength) {
  WireRun run;
  run.arriving = {{1.8, codePacket("PEER", 1, {-100, code::kLatch})},
                  {2.5, codePacket("PEER", 2, {-1500, code::kUnlatch})}};
  run.escAfter = 6;
  run.run();
  // The tone from its start to whatever ends it (a cut, or the silence after it).
  const auto& log = run.r.h.sound.log;
  std::vector<double> marks;
  for (std::size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i].kind == ClockedSink::Entry::Kind::Sound && log[i].segment.squareHz > 0) {
      marks.push_back(log[i + 1].startSeconds - log[i].startSeconds);
    }
  }
  ASSERT_EQ(marks.size(), 1u);
  double heard = marks[0];
  EXPECT_NEAR(heard, 1.5, 0.01);
}

// F8: the offices heard in the last 40 s over rows 16 to 25, those sending first, then the
// most recent, each with the seconds since it was heard and the speed its reader reads; F8
// again brings back the wire's text, written meanwhile, as it stands.
TEST(WireOffice, F8ListsTheOfficesHeardAndBringsTheTextBack) {
  auto withPeers = [](WireRun& run) {
    run.arriving = {{1, testing::idPacket("OLD", 1)}};
    for (TimedPacket& p : peerParis(5)) run.arriving.push_back(std::move(p));
    run.arriving.push_back({20, testing::idPacket("NEW", 1)});
    run.escAfter = 45;
  };
  WireRun plain;
  withPeers(plain);
  plain.run();
  WireRun run;
  withPeers(run);
  run.presses = {{2, keys::function(8)}, {43, keys::function(8)}};
  double firstCode = run.arriving[2].atSeconds;
  double lastCode = run.arriving[run.arriving.size() - 2].atSeconds;  // before NEW's ID
  ASSERT_LT(lastCode, 20);
  run.looks = {2.5, firstCode + 0.1, 25, 40.9, 41.1, 44};
  run.run();
  auto ago = [](double seconds) { return std::to_string(static_cast<int>(seconds)) + " s"; };
  ASSERT_EQ(run.rowsAt.size(), 6u);
  auto rowsAt = [&](std::size_t look) {
    std::vector<std::string> rows(run.rowsAt[look].begin() + 1, run.rowsAt[look].end());
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  };
  const std::string heading = "Office" + std::string(34, ' ') + "   Heard  Sending    Speed";
  auto office = [](const std::string& id, const std::string& heard, bool sending,
                   const std::string& speed) {
    std::string row = id + std::string(40 - id.size(), ' ') + "  " +
                      std::string(6 - heard.size(), ' ') + heard + "  " +
                      (sending ? "sending" : "       ") + "  " +
                      std::string(7 - speed.size(), ' ') + speed;
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  };
  using Rows = std::vector<std::string>;
  EXPECT_EQ(rowsAt(0), (Rows{heading, office("OLD", "1 s", false, "--")}));
  ASSERT_EQ(rowsAt(1).size(), 3u);
  EXPECT_EQ(rowsAt(1)[1].rfind(office("PEER", "0 s", true, ""), 0), 0u) << rowsAt(1)[1];
  EXPECT_EQ(rowsAt(1)[2], office("OLD", ago(firstCode + 0.1 - 1), false, "--"));
  // The peer sent PARIS L0 at 15 wpm.
  Rows later = rowsAt(2);
  ASSERT_EQ(later.size(), 4u);
  EXPECT_EQ(later[1], office("NEW", "5 s", false, "--"));
  EXPECT_EQ(later[2], office("PEER", ago(25 - lastCode), false, "15 wpm"));
  EXPECT_EQ(later[3], office("OLD", "24 s", false, "--"));
  EXPECT_EQ(rowsAt(3).back(), office("OLD", "39 s", false, "--"));
  ASSERT_EQ(rowsAt(4).size(), 3u);  // OLD has not been heard for 40 s
  EXPECT_EQ(rowsAt(4)[2].substr(0, 4), "PEER");
  // The text back as it stands, the peer's sending, which came while the list was shown,
  // in it; the same rows as where the list was never shown.
  EXPECT_EQ(rowsAt(5), (Rows{"<PEER> PARIS L0"}));
  for (int row = 16; row <= 25; ++row) EXPECT_EQ(run.r.h.row(row), plain.r.h.row(row)) << row;
}

TEST(WireOffice, F8AndTypedKeysOffAWireChangeNothing) {
  auto screen = [](const std::vector<std::pair<double, std::string>>& presses) {
    WireRun run;
    run.r.h.m.setWire(nullptr);
    run.r.t.choices.wireNumber = 0;
    run.keyed = testing::keyText("E", evenAt(15));
    run.presses = presses;
    run.escAfter = 3;
    run.run();
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(run.r.h.row(row));
    return std::make_pair(rows, run.toneStarts());
  };
  EXPECT_EQ(screen({{0.5, keys::function(8)}, {1, "C"}, {1.1, "Q"}, {1.2, keys::kBackspace}}),
            screen({}));
}

// Typed text goes onto the wire as its code at the status line's speeds, a packet a
// character as the key's, is sounded here, shown under this office's ID and recorded as the
// learner's own.
TEST(WireOffice, TypedTextGoesOutAsItsCode) {
  WireRun run;
  std::vector<std::vector<std::int32_t>> recorded;
  run.r.t.choices.recordCode = [&](std::int32_t, const std::string&, std::int32_t source,
                                   const std::vector<std::int32_t>& elements) {
    EXPECT_EQ(source, 4);
    recorded.push_back(elements);
    return std::string();
  };
  run.presses = {{1, "h"}, {1.01, "I"}};
  run.escAfter = 5;
  run.run();
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(run.r.h.row(16), "<LL> HI");
  EXPECT_EQ(run.toneStarts().size(), 6u);  // H ...., I ..
  ASSERT_FALSE(run.toneStarts().empty());
  EXPECT_NEAR(run.toneStarts().front(), 1, 0.001);
  // Each mark and space as the code of H and I at these speeds, to the millisecond.
  std::vector<CircuitSpan> code = typedCode(run.r.t, "H");
  std::vector<CircuitSpan> i = typedCode(run.r.t, "I");
  code.insert(code.end(), i.begin(), i.end());
  code.pop_back();  // the last letter gap is no element
  // The first packet's leading silence is no part of the sending; the second's is the letter gap.
  std::vector<std::int32_t> elements(sent[0].packet.elements.begin() + 1,
                                     sent[0].packet.elements.end());
  elements.insert(elements.end(), sent[1].packet.elements.begin(), sent[1].packet.elements.end());
  ASSERT_EQ(elements.size(), code.size()) << ::testing::PrintToString(elements);
  for (std::size_t k = 0; k < code.size(); ++k) {
    EXPECT_NEAR(std::abs(elements[k]), code[k].seconds * 1000, 1) << k;
    EXPECT_EQ(elements[k] > 0, code[k].closed) << k;
  }
  EXPECT_EQ(recorded.size(), 2u);
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded[0], sent[0].packet.elements);
}

// While another office sends, typed text waits, shown on row 15, and Backspace takes back
// what has not gone out; it goes once the wire is free.
TEST(WireOffice, TypedTextWaitsForAFreeWire) {
  WireRun run;
  run.arriving = peerParis(1);
  double firstCode = run.arriving[1].atSeconds;
  double lastCode = run.arriving.back().atSeconds;
  run.presses = {{firstCode + 0.1, "E"},
                 {firstCode + 0.2, "T"},
                 {firstCode + 0.3, keys::kBackspace},
                 {firstCode + 0.4, "I"}};
  run.looks = {firstCode + 0.5, lastCode + 2.5};
  run.escAfter = lastCode + 8;
  run.run();
  ASSERT_EQ(run.rowsAt.size(), 2u);
  EXPECT_NE(run.rowsAt[0][0].find(", closer closed - to send: EI -"), std::string::npos)
      << run.rowsAt[0][0];
  EXPECT_NE(run.rowsAt[1][0].find("to send: EI"), std::string::npos) << run.rowsAt[1][0];
  auto sent = run.codeSent();
  ASSERT_EQ(sent.size(), 2u);
  // Code not ending latched holds the wire 3 s.
  EXPECT_GE(sent[0].atSeconds - run.openedAt, lastCode + 3);
  EXPECT_LE(sent[0].atSeconds - run.openedAt, lastCode + 3.5);
  EXPECT_EQ(run.r.h.row(16), "<PEER> PARIS L0 <LL> EI");
  EXPECT_EQ(run.r.h.row(15).find("to send"), std::string::npos) << run.r.h.row(15);
  EXPECT_EQ(run.toneStarts().size(), 17u + 3u);
}

// A character waiting for its letter gap, or begun, when another office begins goes again
// whole once the wire is free: what of it went out meanwhile is no packet, and the circuit
// sounded here is the typed one's and the other office's together.
TEST(WireOffice, TypedTextCrossedByAnotherOfficeGoesAgainWhole) {
  // E at 0.5 s, then a word space: L starts at about 4.98 s. The peer's first code comes
  // before it, or 30 ms into it (its tone cut there).
  struct Case {
    double peerFrom;
    std::size_t tones;
  };
  for (const Case& c : {Case{2.5, 1 + 17 + 2}, Case{3, 1 + 1 + 17 + 2}}) {
    WireRun run;
    run.arriving = peerParis(c.peerFrom);
    double firstCode = run.arriving[1].atSeconds;
    double lastCode = run.arriving.back().atSeconds;
    run.presses = {{0.5, "E"}, {0.6, " "}, {0.7, "L"}, {0.8, "L"}};
    run.escAfter = 25;
    run.run();
    auto sent = run.codeSent();
    ASSERT_EQ(sent.size(), 3u) << c.peerFrom;
    EXPECT_LT(sent[0].atSeconds - run.openedAt, firstCode);
    for (std::size_t k = 1; k < 3; ++k) {
      EXPECT_GT(sent[k].atSeconds - run.openedAt, lastCode + 3) << k;
      ASSERT_EQ(sent[k].packet.elements.size(), 2u) << k;
      EXPECT_GT(sent[k].packet.elements[1], 500) << k;  // the long dash of L
    }
    EXPECT_EQ(run.r.h.row(16), "<LL> E <PEER> PARIS L0 <LL> LL");
    // Each peer's mark sounds at its time, none held up behind a mark of the typed text.
    EXPECT_EQ(run.toneStarts().size(), c.tones) << c.peerFrom;
    std::vector<double> tones = run.toneStarts();
    ASSERT_FALSE(tones.empty());
    EXPECT_LT(tones.back(), lastCode + 3 + 3);
  }
}

}  // namespace
}  // namespace landline
