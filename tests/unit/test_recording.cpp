#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/standins/fake_modem_lines.hpp"
#include "console/standins/memory_recording_file.hpp"
#include "devices/files/recording_file_device.hpp"
#include "practice/recording_practice.hpp"
#include "morse/code_list.hpp"
#include "morse/recording_format.hpp"
#include "tools/hand_sending.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::TrainerRig;
using Kind = ParsedRecordingLine::Kind;

constexpr double kHalfPeriodMs = kSpeakerPeriodSeconds * 1000 / 2;

TEST(RecordingFormat, ParsesLinesOfTheFormat) {
  struct Case {
    std::string name, text;
    Kind kind;
    std::vector<std::int32_t> code;
    std::string why;  // a part of the reason, for Bad
  };
  const std::string mb(1 << 20, 'x');
  const Case cases[] = {
      {"code line",
       R"({"ts": 1609968482817, "w": 0, "s": "", "o": 1, "t": "", "c": [-14517, 34, -51, 32]})",
       Kind::Line,
       {-14517, 34, -51, 32},
       ""},
      {"text line",
       R"({"ts": 1609968482817, "w": 3, "s": "KB", "o": "", "t": "CQ", "c": []})",
       Kind::Line,
       {},
       ""},
      {"hash comment", "# lesson 1", Kind::Comment, {}, ""},
      {"slash comment", "  // lesson 1", Kind::Comment, {}, ""},
      {"blank", " \t", Kind::Comment, {}, ""},
      {"empty", "", Kind::Comment, {}, ""},
      {"not JSON", "-100, 50", Kind::Bad, {}, "not a JSON object"},
      {"cut short", R"({"c": [-100, 50)", Kind::Bad, {}, "']'"},
      {"more after", R"({"c": [-100, 50]} x)", Kind::Bad, {}, "more after"},
      {"above int32", R"({"c": [-100, 2147483648]})", Kind::Bad, {}, "out of range"},
      {"below int32", R"({"c": [-2147483649, 50]})", Kind::Bad, {}, "out of range"},
      {"far beyond int64", R"({"c": [-100, 99999999999999999999999]})", Kind::Bad, {}, "range"},
      {"not whole", R"({"c": [-100, 50.5]})", Kind::Bad, {}, "not whole"},
      {"every int32 an element",
       R"({"c": [-42431, 30, -32767, -50, 40, -3600000, 0, 60, -2147483648, 2147483647]})",
       Kind::Line,
       {-42431, 30, -32767, -50, 40, -3600000, 0, 60, -2147483647 - 1, 2147483647},
       ""},
      {"missing c", R"({"ts": 1, "w": 0, "s": "", "o": 1, "t": ""})", Kind::Bad, {}, "no code"},
      {"wire out of int32", R"({"w": 4294967296, "c": []})", Kind::Bad, {}, "\"w\""},
      {"a string for c", R"({"c": "-100 50"})", Kind::Bad, {}, "no list"},
      {"other keys skipped",
       R"({"x": {"y": [true, null, "\u00e9"]}, "c": [-5, 5]})",
       Kind::Line,
       {-5, 5},
       ""},
      {"deep nesting",
       "{\"x\": " + std::string(100, '[') + std::string(100, ']') + ", \"c\": []}",
       Kind::Bad,
       {},
       "deep"},
      {"a line of 1 MB", R"({"t": ")" + mb + R"(", "c": [-5, 5]})", Kind::Line, {-5, 5}, ""},
      {"1 MB of garbage", mb, Kind::Bad, {}, "not a JSON object"},
  };
  for (const Case& c : cases) {
    ParsedRecordingLine p = parseRecordingLine(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.name << ": " << p.why;
    EXPECT_EQ(p.line.code, c.code) << c.name;
    if (c.kind == Kind::Bad) {
      EXPECT_NE(p.why.find(c.why), std::string::npos) << c.name << ": " << p.why;
    }
  }
  ParsedRecordingLine text = parseRecordingLine(cases[1].text);
  EXPECT_EQ(text.line.text, "CQ");
  EXPECT_EQ(text.line.office, "KB");
  EXPECT_EQ(text.line.wire, 3);
  EXPECT_EQ(text.line.timeMs, 1609968482817);
}

TEST(RecordingFormat, WritesLinesAsTheFormatDoesAndReadsThemBack) {
  RecordingLine line{1609968482817, 0, "", 1, "", {-14517, 34, -51, 32}};
  std::string written = formatRecordingLine(line);
  EXPECT_EQ(
      written,
      R"({"ts": 1609968482817, "w": 0, "s": "", "o": 1, "t": "", "c": [-14517, 34, -51, 32]})");
  RecordingLine odd{5, 101, "a \"b\"\\\n", 0, "t\x01", {code::kBreak, code::kLatch}};
  ParsedRecordingLine back = parseRecordingLine(formatRecordingLine(odd));
  ASSERT_EQ(back.kind, Kind::Line) << back.why;
  EXPECT_EQ(back.line, odd);
}

TEST(RecordingFormat, RecordingNamesEndInPkrecInAnyCase) {
  for (const char* yes : {"a.pkrec", "LESSON.PKREC", "x/y.PkRec"})
    EXPECT_TRUE(isRecordingName(yes)) << yes;
  for (const char* no : {"MORSE.TXT", "a.pkrec.txt", "pkrec", "a.pkre"})
    EXPECT_FALSE(isRecordingName(no)) << no;
}

// The moments the circuit closes (true) and opens in a sound log, in ms from its first sound:
// a tone closes it where it starts and opens it where it ends; a click-down closes it, the
// end of a click-up opens it.
struct Edge {
  bool down;
  double ms;
};
std::vector<Edge> edgesHeard(const Trainer& t, const ClockedSink& sound) {
  std::vector<Edge> out;
  double origin = -1;
  bool closed = false;
  for (const ClockedSink::Entry& e : sound.log) {
    if (e.kind != ClockedSink::Entry::Kind::Sound) continue;
    if (origin < 0) origin = e.startSeconds;
    double start = (e.startSeconds - origin) * 1000;
    double end = start + e.segment.periods * kSpeakerPeriodSeconds * 1000;
    int hz = e.segment.frequencyHz;
    if (t.settings.clickMode == 0) {
      bool tone = hz == static_cast<int>(t.settings.toneHz);
      if (tone != closed) out.push_back({tone, start});
      closed = tone;
    } else if (hz == static_cast<int>(t.profile.clickDownHz)) {
      out.push_back({true, start});
    } else if (hz == static_cast<int>(t.profile.clickUpHz)) {
      out.push_back({false, end});
    }
  }
  return out;
}

// The practice of a recording written to the scratch folder, at 15 wpm; `presses` are keys
// pressed that many seconds after the answers.
struct RecordingRun {
  TrainerRig r;
  std::string outcome;
  RecordingRun(const std::string& content, std::vector<std::pair<double, std::string>> presses = {},
               int clickMode = 0, const std::string& name = "lesson.pkrec",
               const std::function<void(TrainerRig&)>& before = {}) {
    r.dir.write(name, content);
    if (before) before(r);
    r.t.settings.clickMode = static_cast<float>(clickMode);
    r.answer({"4", name, "15", "15"});
    if (!presses.empty()) r.pressAfterAnswers(presses);
    outcome = r.pass();
  }
  std::vector<Edge> edges() const { return edgesHeard(r.t, r.h.sound); }
};

const std::string kLesson =
    "# a generated lesson\n"
    "// every kind of line\n"
    "\n"
    R"({"ts": 1609968482817, "w": 0, "s": "", "o": 1, "t": "", "c": [-14517, 34, -51, 32]})"
    "\n"
    R"({"ts": 1609968482900, "w": 0, "s": "", "o": 1, "t": "", "c": [-300, 120, -80, 1]})"
    "\r\n"
    R"({"ts": 1609968483000, "w": 0, "s": "", "o": 1, "t": "", "c": [-1500, 2]})"
    "\n"
    R"({"ts": 1609968484000, "w": 0, "s": "", "o": 1, "t": "", "c": [-32767, -200, 60, -40, 180]})"
    "\n"
    R"({"ts": 1609968484500, "w": 0, "s": "", "o": "", "t": "IT", "c": []})"
    "\n";
// Where the circuit closes and opens in it: the first silence capped at 5 s, the latch held
// closed from the key's close for its unlatch's length, the break not waited.
const std::vector<Edge> kLessonEdges = {{true, 5000}, {false, 5034}, {true, 5085}, {false, 5117},
                                        {true, 5417}, {false, 5537}, {true, 5617}, {false, 7117},
                                        {true, 7317}, {false, 7377}, {true, 7417}, {false, 7597}};

void expectEdges(const std::vector<Edge>& got, const std::vector<Edge>& want, double scale,
                 const std::string& name, double toleranceMs = kHalfPeriodMs + 1e-6) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].down, want[i].down) << name << " " << i;
    EXPECT_NEAR(got[i].ms, want[i].ms * scale, toleranceMs) << name << " " << i;
  }
}

TEST(RecordingPractice, EveryBoundaryIsHeardAtItsRecordedMillisecond) {
  for (int clickMode : {0, 1}) {
    RecordingRun run(kLesson, {}, clickMode);
    EXPECT_EQ(run.outcome, "back");
    expectEdges(run.edges(), kLessonEdges, 1.0, clickMode == 0 ? "tone" : "clicks");
  }
}

TEST(RecordingPractice, F3AndF4ScaleTheLengthsByTheNewOverallSpeed) {
  const std::string lesson = R"({"c": [-3000, 100]})"
                             "\n"
                             R"({"c": [-200, 100, -200, 100]})"
                             "\n";
  struct Case {
    int key;
    double wpm;
  };
  for (Case c : {Case{3, 14}, Case{4, 16}}) {
    RecordingRun run(lesson, {{1.0, keys::function(c.key)}});
    EXPECT_EQ(run.r.t.settings.overallWpm, c.wpm);
    const double s = 15 / c.wpm;
    expectEdges(run.edges(),
                {{true, 3000},
                 {false, 3100},
                 {true, 3100 + 200 * s},
                 {false, 3100 + 300 * s},
                 {true, 3100 + 500 * s},
                 {false, 3100 + 600 * s}},
                1.0, "F" + std::to_string(c.key));
  }
}

TEST(RecordingPractice, EscAndF9WorkAsInAnyPractice) {
  RecordingRun esc(kLesson, {{2.0, keys::kEsc}});
  EXPECT_EQ(esc.outcome, "back");
  EXPECT_TRUE(esc.edges().empty());  // back in the first silence
  EXPECT_LT(esc.r.h.sound.endSeconds() - esc.r.h.sound.log.front().startSeconds, 2.1);
  // Paused for two seconds in the first silence: the rest comes that much later, as it was.
  RecordingRun paused(kLesson, {{1.0, keys::function(9)}, {3.0, "x"}});
  EXPECT_EQ(paused.outcome, "back");
  std::vector<Edge> edges = paused.edges();
  ASSERT_EQ(edges.size(), kLessonEdges.size());
  EXPECT_NEAR(edges[0].ms, 7000, 100);
  // Counted from the first edge, whose own rounding comes on top.
  const double shift = kLessonEdges[0].ms - edges[0].ms;
  for (Edge& e : edges) e.ms += shift;
  expectEdges(edges, kLessonEdges, 1.0, "paused", 2 * kHalfPeriodMs + 1e-6);
}

TEST(RecordingPractice, ALineNotOfTheFormatEndsThePracticeNamingItsNumber) {
  struct Case {
    std::string name, content, message;
  };
  const std::string good = R"({"c": [-100, 50]})"
                           "\n";
  const Case cases[] = {
      {"not JSON", "# c\n" + good + "{\"c\": [-100, 50\n", "bad.pkrec line 3: "},
      {"a line of 1 MB", good + std::string(1 << 20, '{') + "\n" + good,
       "bad.pkrec line 2: longer"},
      {"no code list",
       R"({"t": "CQ"})"
       "\n" +
           good,
       "bad.pkrec line 1: no code list"},
      {"out of range", good + good + R"({"c": [-100, 4294967296]})", "bad.pkrec line 3: \"c\""},
  };
  for (const Case& c : cases) {
    RecordingRun run(c.content, {{1.0, "x"}}, 0, "bad.pkrec");
    EXPECT_EQ(run.outcome, "back") << c.name;
    EXPECT_EQ(run.r.h.row(5).substr(0, c.message.size()), c.message) << c.name;
    EXPECT_TRUE(run.r.sounds().empty()) << c.name;
  }
}

// Generated sending recorded as the key packs it, one line a packet.
std::string recordingOf(const std::vector<testing::KeyedEdge>& edges, double startSeconds = 0) {
  CodePacker packer;
  MemoryRecordingFile file;
  Recorder recorder(file, [] { return std::int64_t{1609968482817}; });
  for (const testing::KeyedEdge& e : edges) {
    packer.advance(startSeconds + e.atSeconds);
    for (const auto& p : packer.take()) recorder.record(0, "", recording::kSourceKey, p);
    packer.feed({e.down, startSeconds + e.atSeconds});
  }
  packer.advance(startSeconds + edges.back().atSeconds + 1);
  packer.flush();
  for (const auto& p : packer.take()) recorder.record(0, "", recording::kSourceKey, p);
  return file.text;
}

TEST(RecordingPractice, TheTextReadIsShownAndScored) {
  testing::Fist fist;
  fist.jitter = 0.05;
  const std::string content = recordingOf(testing::keyText("PARIS CQ", fist));
  RecordingRun run(content, {{30, "x"}}, 0, "lesson.pkrec",
                   [](TrainerRig& r) { r.t.choices.scoreOn = true; });
  EXPECT_EQ(run.outcome, "back");
  EXPECT_EQ(run.r.t.practice.copyRecord.sent, "PARISCQ");
  EXPECT_EQ(run.r.t.practice.copyRecord.closed, false);
}

// The speed read is shown in the status line as it changes, and the elapsed time beside it
// stays there all the while.
TEST(RecordingPractice, TheElapsedTimeStaysWhileTheSpeedReadChanges) {
  testing::Fist fist;
  fist.wpm = [](double at) { return 12 + 16 * at; };
  const std::string content = recordingOf(testing::keyText("PARIS CQ DE W1AW PARIS", fist));
  int framesWithout = 0;
  int frames = 0;
  RecordingRun run(content, {{40, "x"}}, 0, "lesson.pkrec", [&](TrainerRig& r) {
    r.h.terminal.onDraw = [&](const ScreenState&) {
      if (r.h.row(4).rfind("-----", 0) == 0 && !r.h.row(5).empty()) {  // the practice plays
        ++frames;
        if (r.h.row(3).find("MIN:SEC") == std::string::npos) ++framesWithout;
      }
    };
  });
  EXPECT_GT(frames, 10);
  EXPECT_EQ(framesWithout, 0);
}

// A pause in the middle of a character is no part of the code: the reader reads on as if
// there had been none, wherever F9 falls (here in marks and spaces of each character).
TEST(RecordingPractice, APauseInACharacterLeavesItsReadingWhole) {
  testing::Fist fist;
  const std::string content = recordingOf(testing::keyText("PARIS CQ", fist));
  for (double pauseAt : {0.35, 0.9, 1.6, 2.2}) {
    RecordingRun run(content, {{pauseAt, keys::function(9)}, {pauseAt + 2, "x"}, {40, "x"}}, 0,
                     "lesson.pkrec", [](TrainerRig& r) { r.t.choices.scoreOn = true; });
    EXPECT_EQ(run.r.t.practice.copyRecord.sent, "PARISCQ") << pauseAt;
  }
}

// Notes each edge the readers are fed, and when.
struct FedEdges {
  struct Fed {
    bool closed;
    double atSeconds, nowSeconds;
  };
  ReaderTap tap(VirtualClock& clock) {
    return [this, &clock](bool closed, double atSeconds) {
      fed.push_back({closed, atSeconds, clock.now});
    };
  }
  std::vector<Fed> fed;
};

// The reader hears each edge when the listener does, never before: the text follows the
// sound, not the hand-over a sound ahead.
TEST(RecordingPractice, TheReaderIsFedEachEdgeAsItIsHeard) {
  TrainerRig r;
  r.dir.write("lesson.pkrec", kLesson);
  r.t.settings.menuChoice = menu::kFile;
  r.t.practice.sourceName = "lesson.pkrec";
  r.h.m.openTextFile("lesson.pkrec");
  setUpPracticeScreen(r.t);
  FedEdges reader;
  recordingPractice(r.t, reader.tap(r.h.clock));
  std::vector<Edge> heard = edgesHeard(r.t, r.h.sound);
  ASSERT_EQ(reader.fed.size(), heard.size());
  const double origin = r.h.sound.log.front().startSeconds;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const FedEdges::Fed& f = reader.fed[i];
    EXPECT_EQ(f.closed, heard[i].down) << i;
    EXPECT_NEAR(f.atSeconds, origin + heard[i].ms / 1000, 1e-9) << i;
    EXPECT_GE(f.nowSeconds, f.atSeconds) << i;
    EXPECT_LE(f.nowSeconds, f.atSeconds + 0.05) << i;
  }
}

// A sound device that never says when it plays what: the text follows the hand-over.
struct QuietSink : SoundSink {
  explicit QuietSink(ClockedSink& s) : inner(s) {}
  void enqueue(const SoundSegment& segment) override { inner.enqueue(segment); }
  void stop() override { inner.stop(); }
  bool readyForNext() override { return inner.readyForNext(); }
  bool idle() override { return inner.idle(); }
  double readyDeadline() override { return inner.readyDeadline(); }
  double idleDeadline() override { return inner.idleDeadline(); }
  ClockedSink& inner;
};

TEST(RecordingPractice, WithADeviceThatTellsNothingTheReaderFollowsTheHandOver) {
  testing::ScratchDir dir;
  dir.write("lesson.pkrec", kLesson);
  VirtualClock clock;
  HeadlessTerminal terminal{clock};
  ClockedSink heard{clock, true};
  QuietSink quiet{heard};
  PosixFileSystem files;
  Machine m{terminal, quiet, clock, files};
  Trainer t{m};
  testing::standardSetUp(t);
  t.silentHz = speaker::kSilentHz;
  t.settings.menuChoice = menu::kFile;
  t.practice.sourceName = "lesson.pkrec";
  m.openTextFile("lesson.pkrec");
  setUpPracticeScreen(t);
  FedEdges reader;
  recordingPractice(t, reader.tap(clock));
  std::vector<Edge> edges = edgesHeard(t, heard);
  ASSERT_EQ(reader.fed.size(), edges.size());
  const double origin = heard.log.front().startSeconds;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    double at = origin + edges[i].ms / 1000;
    EXPECT_LE(reader.fed[i].atSeconds, at + 1e-9) << i;
    EXPECT_GE(reader.fed[i].atSeconds, at - 0.035) << i;
  }
}

// However long the sending, the recording keeps every edge within half a millisecond (no
// mark held long enough to latch).
TEST(RecordingPractice, TheRecordingKeepsEveryEdgeWithinHalfAMillisecond) {
  testing::Fist fist;
  fist.wpm = [](double) { return 25.0; };
  fist.jitter = 0.2;
  std::vector<testing::KeyedEdge> edges = testing::keyText(testing::randomText(200, 3), fist);
  std::vector<double> placed;  // where the recording puts each edge, from the first
  double ms = 0;
  const std::string text = recordingOf(edges, 7.0);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    ParsedRecordingLine p = parseRecordingLine(text.substr(at, end - at));
    ASSERT_EQ(p.kind, Kind::Line) << p.why;
    for (std::int32_t e : p.line.code) {
      if (!placed.empty() || e > 0) placed.push_back(ms);
      ms += std::abs(e);
    }
    at = end + 1;
  }
  placed.push_back(ms);
  ASSERT_EQ(placed.size(), edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    double want = (edges[i].atSeconds - edges[0].atSeconds) * 1000;
    EXPECT_NEAR(placed[i] - placed[0], want, 0.5 + 1e-6) << i;
  }
}

// Manual keying with --record: the fake key's edges, recorded, then played back as a practice.
TEST(RecordingPractice, WhatIsKeyedIsRecordedAndPlaysBackWithinAMillisecond) {
  testing::Fist fist;
  fist.wpm = [](double) { return 20.0; };
  fist.jitter = 0.1;
  std::vector<testing::KeyedEdge> edges = testing::keyText("PARIS CQ 0L", fist);
  for (testing::KeyedEdge& e : edges) e.atSeconds = std::round(e.atSeconds * 1000) / 1000;
  MemoryRecordingFile file;
  {
    TrainerRig r;
    r.dir.write("SEND1.TXT", "PARIS CQ\r\n");
    Recorder recorder(file, [] { return std::int64_t{1609968482817}; });
    r.t.choices.recordCode = [&recorder](std::int32_t wire, const std::string& office, std::int32_t source,
                                 const std::vector<std::int32_t>& elements) {
      return recorder.record(wire, office, source, elements);
    };
    r.keyOnOpen(edges);
    r.answer({"6", "", ""});
    EXPECT_EQ(r.pass(), "back");
  }
  // Every line is one JSON object of the format, from the key.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < file.text.size(); ++lines) {
    std::size_t end = file.text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ParsedRecordingLine p = parseRecordingLine(file.text.substr(at, end - at));
    ASSERT_EQ(p.kind, Kind::Line) << p.why;
    EXPECT_EQ(p.line.source, recording::kSourceKey);
    EXPECT_EQ(p.line.timeMs, 1609968482817);
    EXPECT_LE(p.line.code.size(), code::kMostPerPacket);
    at = end + 1;
  }
  EXPECT_GE(lines, 10u);  // a packet is about a character

  RecordingRun run(file.text, {{60, keys::kEsc}});
  std::vector<Edge> played = run.edges();
  ASSERT_EQ(played.size(), edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(played[i].down, edges[i].down) << i;
    EXPECT_NEAR(played[i].ms - played[0].ms, (edges[i].atSeconds - edges[0].atSeconds) * 1000, 1.0)
        << i;
  }
  EXPECT_EQ(run.r.textArea(), "PARIS CQ 0L");
}

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --record's file: made 0644 whatever the umask, appended to and never truncated, a line
// cut short kept apart from the next; a symbolic link and anything but a plain file refused.
TEST(DiskRecordingFile, AppendsWholeLinesAndRefusesALink) {
  testing::ScratchDir dir;
  mode_t before = ::umask(077);
  {
    DiskRecordingFile made("new.pkrec");
    EXPECT_EQ(made.openProblem(), "");
    EXPECT_EQ(made.append("{\"c\": [-5, 5]}"), "");
  }
  ::umask(before);
  struct stat st {};
  ASSERT_EQ(::stat("new.pkrec", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  {
    DiskRecordingFile again("new.pkrec");
    EXPECT_EQ(again.append("second"), "");
  }
  EXPECT_EQ(contentOf(dir.path / "new.pkrec"), "{\"c\": [-5, 5]}\nsecond\n");

  dir.write("cut.pkrec", "{\"c\": [-5,");
  {
    DiskRecordingFile cut("cut.pkrec");
    EXPECT_EQ(cut.append("next"), "");
    EXPECT_EQ(cut.append("last"), "");
  }
  EXPECT_EQ(contentOf(dir.path / "cut.pkrec"), "{\"c\": [-5,\nnext\nlast\n");

  std::filesystem::create_symlink("elsewhere.pkrec", dir.path / "link.pkrec");
  DiskRecordingFile link("link.pkrec");
  EXPECT_NE(link.openProblem().find("link.pkrec: a symbolic link"), std::string::npos)
      << link.openProblem();
  EXPECT_FALSE(std::filesystem::exists(dir.path / "elsewhere.pkrec"));
  EXPECT_NE(link.append("x"), "");
  ASSERT_EQ(::mkfifo("fifo.pkrec", 0644), 0);
  DiskRecordingFile fifo("fifo.pkrec");
  EXPECT_NE(fifo.openProblem(), "");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// What cannot be read whole is refused in one line before anything plays: a device, a pipe
// whose writer never writes, a link to either.
TEST(RecordingFaults, AFileThatIsNotRegularIsRefusedInOneLine) {
  struct Case {
    std::string name;
    std::function<void(TrainerRig&)> make;
  };
  const Case cases[] = {
      {"a link to /dev/zero",
       [](TrainerRig&) { std::filesystem::create_symlink("/dev/zero", "x.pkrec"); }},
      {"a pipe with no writer",
       [](TrainerRig&) { ASSERT_EQ(::mkfifo("x.pkrec", 0600), 0); }},
  };
  for (const Case& c : cases) {
    TrainerRig r;
    c.make(r);
    r.answer({"4", "x.pkrec", "15", "15", "x"});
    EXPECT_EQ(r.pass(), "back") << c.name;
    EXPECT_EQ(r.h.row(5), "x.pkrec is not a regular file: a recording is read whole before it plays")
        << c.name;
    EXPECT_EQ(r.h.row(6), "Hit any key to return to the menu") << c.name;
    EXPECT_TRUE(r.sounds().empty()) << c.name;
  }
}

// A line too long is given up at once: the rest of it is never read.
TEST(RecordingFaults, ALineTooLongIsGivenUpAtOnce) {
  testing::HeadlessMachine h;
  testing::ScratchDir dir;
  dir.write("long.pkrec", std::string(100000, '[') + "X\n{}\n");
  h.m.openTextFile("long.pkrec");
  bool tooLong = false, ended = false;
  EXPECT_EQ(h.m.readFileLineUpTo(1000, tooLong, ended).size(), 1000u);
  EXPECT_TRUE(tooLong);
  EXPECT_FALSE(ended);
  EXPECT_EQ(h.m.readFileChar(), "[");  // the 1001st byte, not the next line
}

// A recording whose writer stopped in its last line plays up to it and says so; a last line
// that is whole but wrong still refuses the file.
TEST(RecordingFaults, ALastLineCutShortIsPlayedUpTo) {
  const std::string good = R"({"ts": 1, "w": 0, "s": "", "o": 4, "t": "", "c": [-100, 60]})"
                           "\n";
  RecordingRun cut(good + good + R"({"ts": 2, "w": 0, "s": "", "o": 4, "t": "", "c": [-10)", {},
                   0, "cut.pkrec");
  EXPECT_EQ(cut.outcome, "back");
  EXPECT_EQ(cut.r.h.row(5), "cut.pkrec line 3 is cut short: played up to it");
  EXPECT_EQ(cut.edges().size(), 4u);
  RecordingRun ended(good + R"({"c": [-10)" "\n", {{1.0, "x"}}, 0, "bad.pkrec");
  EXPECT_EQ(ended.r.h.row(5).substr(0, 17), "bad.pkrec line 2:");
  EXPECT_TRUE(ended.edges().empty());
}

// Esc acts while a long file is read, before anything plays.
TEST(RecordingFaults, EscActsWhileTheFileIsRead) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "# a comment line\n";
  content += R"({"c": [-100, 60]})"
             "\n";
  TrainerRig r;
  r.dir.write("big.pkrec", content);
  // Typed with the last answer: it waits in the type-ahead when the reading starts.
  r.answer({"4", "big.pkrec", "15", "15" + std::string("\r") + keys::kEsc});
  EXPECT_EQ(r.pass(), "back");
  EXPECT_TRUE(r.sounds().empty()) << r.sounds().size() << r.h.screenText();
}

// Offices of a wire's traffic: one reader each, each change of sender tagged in the same row.
TEST(RecordingPractice, ARecordingOfSeveralOfficesTagsEachChangeOfSender) {
  auto lineOf = [](const std::string& office, const std::string& text) {
    testing::Fist fist;
    fist.wpm = [](double) { return 18.0; };
    std::string out;
    for (const std::string& l : [&] {
           std::vector<std::string> lines;
           std::string rec = recordingOf(testing::keyText(text, fist));
           for (std::size_t at = 0; at < rec.size();) {
             std::size_t end = rec.find('\n', at);
             lines.push_back(rec.substr(at, end - at));
             at = end + 1;
           }
           return lines;
         }()) {
      std::string withOffice = l;
      withOffice.replace(withOffice.find("\"s\": \"\""), 7, "\"s\": \"" + office + "\"");
      out += withOffice + "\n";
    }
    return out;
  };
  RecordingRun run(lineOf("KB", "CQ CQ") + lineOf("PA", "DE PA") + lineOf("KB", "GM"));
  EXPECT_EQ(run.outcome, "back");
  EXPECT_EQ(run.r.h.row(5), "<KB> CQ CQ <PA> DE PA <KB> GM");
  // One office alone shows its text as it always has.
  RecordingRun one(lineOf("KB", "CQ CQ"));
  EXPECT_EQ(one.r.h.row(5), "CQ CQ");
}

// The status line shows the speed read from the recording, not the speeds asked.
TEST(RecordingPractice, TheStatusLineShowsTheSpeedRead) {
  testing::Fist fist;
  fist.wpm = [](double) { return 25.0; };
  TrainerRig r;
  r.dir.write("fast.pkrec", recordingOf(testing::keyText("PARIS PARIS PARIS PARIS", fist)));
  std::string during;
  r.h.terminal.onDraw = [&](const ScreenState&) {
    if (r.h.row(5).starts_with("PARIS PARIS PARIS")) during = r.h.row(1);
  };
  r.answer({"4", "fast.pkrec", "10", "10"});
  EXPECT_EQ(r.pass(), "back");
  EXPECT_NE(during.find("cwpm: 25"), std::string::npos) << during;
  EXPECT_EQ(during.find("wpm:  10"), std::string::npos) << during;
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// Under a file-size limit the program is not ended (SIGXFSZ); a line that does not fit is
// cut back to its start and told, and the recording holds whole lines only.
TEST(DiskRecordingFile, ALineThatDoesNotFitIsCutBackAndTold) {
  testing::ScratchDir dir;
  DiskRecordingFile file("full.pkrec");
  ASSERT_EQ(file.append("{\"c\": [-5, 5]}"), "");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = 30;  // the first line's 15 bytes and half of the next
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string shortWrite = file.append("{\"c\": [-100, 60, -60, 180]}");
  std::string noRoom = file.append("{\"c\": [-100, 60, -60, 180]}");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(shortWrite.find("full.pkrec: "), std::string::npos) << shortWrite;
  EXPECT_NE(noRoom.find("full.pkrec: "), std::string::npos) << noRoom;
  EXPECT_EQ(contentOf(dir.path / "full.pkrec"), "{\"c\": [-5, 5]}\n");
  EXPECT_EQ(file.append("{\"c\": [-7, 7]}"), "");
  EXPECT_EQ(contentOf(dir.path / "full.pkrec"), "{\"c\": [-5, 5]}\n{\"c\": [-7, 7]}\n");
}

}  // namespace
}  // namespace landline
