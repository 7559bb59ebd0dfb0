#include "practice/recording_practice.hpp"

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.hpp"
#include "console/number_text.hpp"
#include "console/speaker.hpp"
#include "practice/practice_loop.hpp"
#include "practice/score_practice.hpp"
#include "screen/practice_screen.hpp"
#include "morse/code_list.hpp"
#include "morse/recording_format.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

constexpr double kPeriodMs = kSpeakerPeriodSeconds * 1000.0;
// Every sound is handed over in pieces of about 30 ms, so that the reader hears each edge,
// the text read is shown and the keys are taken within that time, also in a long mark or
// silence. (The speaker plays n + n/2 periods for a count of n: 3k and 3k + 1 periods can
// be asked for.)
constexpr std::uint64_t kPiecePeriods = 18;
// A device that has told nothing of a sound this long after it was handed over tells nothing.
constexpr double kSilentDeviceSeconds = 1.0;
// A piece heard this much after the end of the one before it follows a pause.
constexpr double kPauseSeconds = 0.005;
// After the last code the reader is given this long to settle what it still holds.
constexpr double kClosingSeconds = 10.0;

// The clock ticks that make the speaker play exactly this many periods (3k or 3k + 1).
float ticksFor(std::uint64_t periods) {
  std::uint64_t count = periods / 3 * 2 + periods % 3;
  return static_cast<float>(static_cast<double>(count) / 22.0);
}

std::uint64_t periodsOfTicks(float ticks) {
  return speaker::periodsForCount(speaker::durationCount(ticks));
}

struct Code {
  std::vector<std::vector<std::int32_t>> lines;
  std::string error;  // "" when the whole file is a recording
};

// The whole file, before anything is played: a recording that goes wrong halfway would
// otherwise have been half practised.
Code readRecording(Trainer& t) {
  Machine& m = t.m;
  Code code;
  std::size_t lineNumber = 0;
  auto refuse = [&](const std::string& why) {
    code.error = t.practice.sourceName + " line " + std::to_string(lineNumber) + ": " + why;
    code.lines.clear();
    return code;
  };
  while (!m.atEndOfFile()) {
    ++lineNumber;
    bool tooLong = false;
    std::string text = m.readFileLineUpTo(recording::kMaxLineBytes, tooLong);
    if (tooLong)
      return refuse("longer than " + std::to_string(recording::kMaxLineBytes) + " bytes");
    ParsedRecordingLine parsed = parseRecordingLine(text);
    if (parsed.kind == ParsedRecordingLine::Kind::Bad) return refuse(parsed.why);
    if (parsed.kind == ParsedRecordingLine::Kind::Comment || parsed.line.code.empty()) continue;
    if (code.lines.size() == recording::kMaxCodeLines) return refuse("too many code lines");
    code.lines.push_back(std::move(parsed.line.code));
  }
  return code;
}

// Sounds the circuit's spans on the speaker's grid, each boundary at the period nearest its
// place in the recording, and feeds the reader each edge at the moment it is heard.
class Player {
 public:
  Player(Trainer& trainer, CodeReader& codeReader)
      : t(trainer), reader(codeReader), ear(trainer.m.listenToHeard()) {}

  // False once Esc was typed.
  bool span(bool closed, double seconds) {
    targetMs += seconds * 1000.0;
    auto target = static_cast<std::uint64_t>(std::llround(targetMs / kPeriodMs));
    if (target <= periodsOut) return true;  // shorter than the grid holds
    std::uint64_t length = target - periodsOut;
    periodsOut = target;
    Edge edge = closed == closedNow ? Edge::None : (closed ? Edge::Down : Edge::Up);
    closedNow = closed;
    if (!closed) return sound(t.silentHz, length, edge);
    if (t.settings.clickMode == 0) return sound(t.settings.toneHz, length, edge);
    const ElementProfile& p = t.profile;
    std::uint64_t down = periodsOfTicks(p.clickDownTicks);
    std::uint64_t up = periodsOfTicks(p.clickUpTicks);
    if (length < down + up || down == 0 || up == 0) return sound(p.clickDownHz, length, edge);
    return sound(p.clickDownHz, down, edge) && sound(t.silentHz, length - down - up, Edge::None) &&
           sound(p.clickUpHz, up, Edge::None);
  }

  // The circuit opened at the end, and what the reader still holds given the silence it
  // needs to settle it.
  bool close() {
    const double piece = static_cast<double>(kPiecePeriods) * kSpeakerPeriodSeconds;
    double closing = 0;
    do {
      if (!span(false, piece)) return false;
      closing += piece;
    } while (closing < kClosingSeconds &&
             (!handed.empty() || !due.empty() ||
              reader.nextDeadline() < std::numeric_limits<double>::infinity()));
    return true;
  }

 private:
  enum class Edge { None, Down, Up };
  struct Handed {
    Edge edge;
    double handedSeconds;
    double seconds;  // its length
  };

  // Hands over one length in pieces; a repeated tone joins its predecessor in phase, so the
  // pieces sound as one. False once Esc was typed.
  bool sound(float frequencyHz, std::uint64_t periods, Edge edge) {
    while (periods > 0) {
      std::uint64_t piece = std::min(periods, kPiecePeriods);
      if (piece % 3 == 2) piece -= 1;
      handed.push_back({edge, 0, static_cast<double>(piece) * kSpeakerPeriodSeconds});
      edge = Edge::None;
      t.m.playSound(roundToInteger(frequencyHz), ticksFor(piece));
      // Once the sound before it has all but ended: when it starts, give or take a piece.
      handed.back().handedSeconds = t.m.keyClockSeconds();
      periods -= piece;
      if (!keepUp()) return false;
    }
    return true;
  }

  void hear() {
    for (const HeardSound& h : ear.take()) {
      if (h.stop || handed.empty()) continue;
      heardAny = true;
      Handed piece = handed.front();
      handed.pop_front();
      place(piece, h.startSeconds);
    }
    // A sound device that never says when it plays what: the moment of the hand-over
    // stands in for it, a sound ahead of the ear.
    if (!heardAny && !handed.empty() &&
        t.m.keyClockSeconds() - handed.front().handedSeconds > kSilentDeviceSeconds) {
      heardAny = true;
      handOverOnly = true;
    }
    while (handOverOnly && !handed.empty()) {
      Handed piece = handed.front();
      handed.pop_front();
      place(piece, piece.handedSeconds);
    }
  }

  // The pieces play back to back: one heard later than the end of the one before comes after
  // a pause (F9), which is no part of the code, so the reader's time leaves it out.
  void place(const Handed& piece, double startSeconds) {
    if (placedAny && startSeconds > heardEndSeconds + kPauseSeconds) {
      pausedSeconds += startSeconds - heardEndSeconds;
    }
    placedAny = true;
    heardEndSeconds = startSeconds + piece.seconds;
    if (piece.edge != Edge::None) {
      due.emplace_back(startSeconds - pausedSeconds, piece.edge == Edge::Down);
    }
  }

  // The reader brought up to now, what it settles shown, the copy taken: false on Esc.
  bool keepUp() {
    hear();
    // Never beyond what is known to be heard: a pause shows only once the sound after it is.
    double now = std::min(t.m.keyClockSeconds(), heardEndSeconds) - pausedSeconds;
    std::vector<std::string> read;
    auto add = [&read](std::vector<std::string> more) {
      read.insert(read.end(), more.begin(), more.end());
    };
    while (!due.empty() && due.front().first <= now) {
      add(reader.feed(due.front().second, due.front().first));
      due.pop_front();
    }
    add(reader.advance(due.empty() ? now : std::min(now, due.front().first)));
    for (const std::string& text : read) show(text);
    PracticeState& p = t.practice;
    echoKeys(t);
    if (p.keyText == keys::kEsc) {
      p.keyText.clear();
      return false;
    }
    return true;
  }

  void show(const std::string& text) {
    Machine& m = t.m;
    if (text == " ") {
      if (m.readCursorColumn() > 1) m.printText(" ", false);
      return;
    }
    m.printText(text, false);
    // Marks that are no code ("#") cannot be copied, so they are not scored.
    if (t.choices.scoreOn && text != "#") noteSent(t.practice.copyRecord, text);
  }

  Trainer& t;
  CodeReader& reader;
  HeardListener ear;
  std::deque<Handed> handed;  // per sound handed over and not yet heard
  bool heardAny = false;
  bool handOverOnly = false;
  std::deque<std::pair<double, bool>> due;  // edges heard ahead of now, pauses left out
  bool placedAny = false;
  double heardEndSeconds = 0;  // where the last piece heard ends
  double pausedSeconds = 0;    // of pauses so far
  double targetMs = 0;
  std::uint64_t periodsOut = 0;
  bool closedNow = false;
};

}  // namespace

bool isRecordingName(const std::string& name) {
  constexpr std::string_view kEnd = ".pkrec";
  if (name.size() < kEnd.size()) return false;
  std::string_view end = std::string_view(name).substr(name.size() - kEnd.size());
  for (std::size_t i = 0; i < kEnd.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEnd[i]) return false;
  }
  return true;
}

void recordingPractice(Trainer& t, CodeReader& reader) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  p.startTime = m.secondsSinceMidnight();
  p.copyRecord = CopyRecord{};
  Code code = readRecording(t);
  if (!code.error.empty()) {
    m.printText(code.error, true);
    m.printText("Hit any key to return to the menu", false);
    m.waitKey();
    return;
  }
  // The speed asked at set-up is the recording's own; F3 and F4 scale it from there.
  const float askedWpm = t.settings.overallWpm;
  CircuitPlayer circuit;
  Player player(t, reader);
  bool going = true;
  for (const std::vector<std::int32_t>& line : code.lines) {
    showElapsedTime(t);
    double scale = static_cast<double>(askedWpm) / t.settings.overallWpm;
    for (const CircuitSpan& s : circuit.play(line, scale)) {
      going = player.span(s.closed, s.seconds);
      if (!going) break;
    }
    if (!going) break;
  }
  if (going) player.close();
  if (t.choices.scoreOn) showPracticeResult(t);
}

}  // namespace landline
