#include "practice/recording_practice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.hpp"
#include "console/keyboard.hpp"
#include "console/number_text.hpp"
#include "console/speaker.hpp"
#include "morse/code_list.hpp"
#include "morse/morse_reader.hpp"
#include "morse/recording_format.hpp"
#include "practice/practice_loop.hpp"
#include "practice/score_practice.hpp"
#include "screen/copy_area.hpp"
#include "screen/practice_screen.hpp"
#include "sound/heard_follower.hpp"
#include "sound/key_sound.hpp"
#include "trainer/reader_seed.hpp"
#include "trainer/timing.hpp"
#include "trainer/practice_office.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

constexpr double kPeriodMs = kSpeakerPeriodSeconds * 1000.0;
// Every sound is handed over in pieces of about 30 ms, so that the reader hears each edge,
// the text read is shown and the keys are taken within that time, also in a long mark or
// silence. (The speaker plays n + n/2 periods for a count of n: 3k and 3k + 1 periods can
// be asked for.)
constexpr std::uint64_t kPiecePeriods = 18;
// A piece heard this much after the end of the one before it follows a pause.
constexpr double kPauseSeconds = 0.005;
// After the last code the reader is given this long to settle what it still holds.
constexpr double kClosingSeconds = 10.0;
// While the file is read, the keys are looked at every this many lines.
constexpr std::size_t kLinesBetweenKeys = 256;
// An office's ID as the copy shows it.
constexpr std::size_t kShownOffice = 40;
// A recording naming more offices than this is no wire's (each has a reader of its own).
constexpr std::size_t kMostOffices = 256;

// The code of a recording, kept compactly: a 1 GB file must not take twice that.
struct Recording {
  struct Line {
    std::size_t end = 0;        // in `elements`, where its code ends
    std::uint32_t office = 0;   // in `offices`
  };
  std::vector<std::int32_t> elements;  // every code line's, one after another
  std::vector<Line> lines;
  std::vector<std::string> offices;  // as the lines name them, "" for none
  std::map<std::string, std::uint32_t> officeAt;
  std::string error;    // "" when the whole file is a recording
  std::string warning;  // a last line cut short, played up to
  bool escaped = false;  // Esc while it was read
};

// The office's number in the recording, a new one numbered next.
std::uint32_t officeIndex(Recording& r, const std::string& office) {
  auto [at, added] = r.officeAt.try_emplace(office, static_cast<std::uint32_t>(r.offices.size()));
  if (added) r.offices.push_back(office);
  return at->second;
}

// The whole file, before anything is played: a recording that goes wrong halfway would
// otherwise have been half practised. Only a regular file is read: a device or a pipe may
// never end.
Recording readRecording(Trainer& t) {
  Machine& m = t.m;
  const std::string& name = t.practice.sourceName;
  Recording r;
  if (!m.fileIsRegular()) {
    r.error = name + " is not a regular file: a recording is read whole before it plays";
    return r;
  }
  std::size_t lineNumber = 0;
  std::size_t bytes = 0;
  auto refuse = [&](const std::string& why) {
    r.error = name + " line " + std::to_string(lineNumber) + ": " + why;
    r.elements = {};
    r.lines = {};
    return r;
  };
  while (!m.atEndOfFile()) {
    ++lineNumber;
    if (lineNumber % kLinesBetweenKeys == 0) {
      echoKeys(t);
      if (t.practice.keyText == keys::kEsc) {
        t.practice.keyText.clear();
        r.escaped = true;
        return r;
      }
    }
    bool tooLong = false;
    bool ended = false;
    std::string text = m.readFileLineUpTo(recording::kMaxLineBytes, tooLong, ended);
    if (tooLong)
      return refuse("longer than " + std::to_string(recording::kMaxLineBytes) + " bytes");
    bytes += text.size() + 1;
    if (bytes > recording::kMaxBytes)
      return refuse("more than " + std::to_string(recording::kMaxBytes) + " bytes in all");
    ParsedRecordingLine parsed = parseRecordingLine(text);
    if (parsed.kind == ParsedRecordingLine::Kind::Bad) {
      // A writer stopped in the middle of its last line: what came before it is whole.
      if (parsed.cutShort && !ended && m.atEndOfFile()) {
        r.warning = name + " line " + std::to_string(lineNumber) + " is cut short: played up to it";
        break;
      }
      return refuse(parsed.why);
    }
    if (parsed.kind == ParsedRecordingLine::Kind::Comment || parsed.line.code.empty()) continue;
    if (r.lines.size() == recording::kMaxCodeLines) return refuse("too many code lines");
    if (r.elements.size() + parsed.line.code.size() > recording::kMaxElements)
      return refuse("more than " + std::to_string(recording::kMaxElements) + " elements in all");
    if (r.officeAt.size() == kMostOffices && !r.officeAt.contains(parsed.line.office))
      return refuse("more than " + std::to_string(kMostOffices) + " offices");
    r.elements.insert(r.elements.end(), parsed.line.code.begin(), parsed.line.code.end());
    r.lines.push_back({r.elements.size(), officeIndex(r, parsed.line.office)});
  }
  r.elements.shrink_to_fit();
  r.lines.shrink_to_fit();
  return r;
}

// An office's ID (UTF-8 in the file) as screen text: code page 437, a '?' for what it lacks
// and for controls, cut to fit a row.
std::string shownOffice(const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < id.size() && out.size() < kShownOffice;) {
    auto b = static_cast<unsigned char>(id[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
    bool whole = length == 1 ? b < 0x80 : i + length <= id.size();
    for (int k = 1; whole && k < length; ++k) {
      auto next = static_cast<unsigned char>(id[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    int code = !whole || c < 0x20 || c == 0x7F ? -1 : c < 0x80 ? static_cast<int>(c)
                                                               : cp437::fromUnicode(c);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
    i += whole ? static_cast<std::size_t>(length) : 1;
  }
  return out;
}

// Sounds the circuit's spans on the speaker's grid, each boundary at the period nearest its
// place in the recording, and feeds the office's reader each edge at the moment it is heard.
class Player {
 public:
  Player(Trainer& trainer, const ReaderTap& readerTap, std::size_t offices, bool tagged)
      : t(trainer), heard(trainer.m.listenToHeard()), tap(readerTap), tagSenders(tagged) {
    for (std::size_t i = 0; i < offices; ++i) {
      readers.push_back(std::make_unique<MorseReader>(readerCodes(t.codes), seedOf(t)));
    }
  }

  // The office whose code comes next.
  void sender(std::uint32_t office) { sending = office; }

  // False once Esc was typed.
  bool span(bool closed, double seconds) {
    targetMs += seconds * 1000.0;
    auto target = static_cast<std::uint64_t>(std::llround(targetMs / kPeriodMs));
    if (target <= periodsOut) return true;  // shorter than the grid holds
    std::uint64_t length = target - periodsOut;
    periodsOut = target;
    Edge edge = closed == closedNow ? Edge::None : (closed ? Edge::Down : Edge::Up);
    closedNow = closed;
    // A mark's end is its sender's, whoever sends after it.
    if (edge == Edge::Down) markOffice = sending;
    if (!closed) return sound(t.silentHz, length, edge, SounderCue::None);
    // What a mark sounds like is the key's: a tone, or the sounder's clicks.
    if (t.settings.clickMode == 0) {
      KeyEdgeSound tone = toneEdgeSound(t, true);
      return sound(tone.frequencyHz, length, edge, tone.cue);
    }
    KeyEdgeSound closing = clickEdgeSound(t, true);
    KeyEdgeSound opening = clickEdgeSound(t, false);
    std::uint64_t down = speaker::periodsOfTicks(closing.durationTicks);
    std::uint64_t up = speaker::periodsOfTicks(opening.durationTicks);
    if (length < down + up || down == 0 || up == 0)
      return sound(closing.frequencyHz, length, edge, closing.cue);
    return sound(closing.frequencyHz, down, edge, closing.cue) &&
           sound(t.silentHz, length - down - up, Edge::None, SounderCue::None) &&
           sound(opening.frequencyHz, up, Edge::None, opening.cue);
  }

  // The circuit opened at the end, and what the readers still hold given the silence they
  // need to settle it.
  bool close() {
    const double piece = static_cast<double>(kPiecePeriods) * kSpeakerPeriodSeconds;
    double closing = 0;
    do {
      if (!span(false, piece)) return false;
      closing += piece;
    } while (closing < kClosingSeconds && (heard.waiting() || !due.empty() || readersWait()));
    return true;
  }

  // The copy ends where the text written last does.
  void finish() {
    if (tagSenders && copy.rowCharacters() > 0) copy.newLine(t.m);
  }

 private:
  enum class Edge { None, Down, Up };
  struct Piece {
    Edge edge;
    double seconds;  // its length
    std::uint32_t office;
  };
  struct Due {
    double atSeconds;
    bool closed;
    std::uint32_t office;
  };

  bool readersWait() const {
    return std::any_of(readers.begin(), readers.end(), [](const auto& r) {
      return r->nextDeadline() < std::numeric_limits<double>::infinity();
    });
  }

  // Hands over one length in pieces; a repeated tone joins its predecessor in phase, so the
  // pieces sound as one. False once Esc was typed.
  bool sound(float frequencyHz, std::uint64_t periods, Edge edge, SounderCue cue) {
    while (periods > 0) {
      std::uint64_t piece = std::min(periods, kPiecePeriods);
      if (piece % 3 == 2) piece -= 1;
      t.m.playSound(roundToInteger(frequencyHz), speaker::ticksForPeriods(piece), cue);
      if (t.practiceOffice != nullptr) t.practiceOffice->serve();
      // Once the sound before it has all but ended: when it starts, give or take a piece.
      heard.handOver(t.m.keyClockSeconds(),
                     {edge, static_cast<double>(piece) * kSpeakerPeriodSeconds, markOffice});
      edge = Edge::None;
      periods -= piece;
      if (!keepUp()) return false;
    }
    return true;
  }

  // The pieces play back to back: one heard later than the end of the one before comes after
  // a pause (F9), which is no part of the code, so the reader's time leaves it out.
  void place(const Piece& piece, double startSeconds) {
    if (placedAny && startSeconds > heardEndSeconds + kPauseSeconds) {
      pausedSeconds += startSeconds - heardEndSeconds;
    }
    placedAny = true;
    heardEndSeconds = startSeconds + piece.seconds;
    if (piece.edge == Edge::Down && !started) {
      started = true;
      firstSeconds = startSeconds - pausedSeconds;
    }
    if (piece.edge != Edge::None) {
      due.push_back({startSeconds - pausedSeconds, piece.edge == Edge::Down, piece.office});
    }
  }

  // The readers brought up to now, what they settle shown, the copy taken: false on Esc.
  bool keepUp() {
    for (const auto& h : heard.take(t.m.keyClockSeconds())) place(h.carried, h.heardSeconds);
    // Never beyond what is known to be heard: a pause shows only once the sound after it is.
    double now = std::min(t.m.keyClockSeconds(), heardEndSeconds) - pausedSeconds;
    std::vector<std::pair<std::uint32_t, std::string>> read;
    auto add = [&read](std::uint32_t office, const std::vector<ReadCharacter>& more) {
      for (const ReadCharacter& c : more) read.emplace_back(office, c.text);
    };
    while (!due.empty() && due.front().atSeconds <= now) {
      const Due& d = due.front();
      // Another office takes the circuit: the first marks the last one's reader holds back are
      // read now, so that its text stands before the new sender's; what it is still keying
      // (two offices may send at once) is read as it goes on.
      if (d.office != fedOffice) {
        std::vector<ReadCharacter> held;
        readers[fedOffice]->endHold(held);
        add(fedOffice, held);
        fedOffice = d.office;
      }
      if (tap) tap(d.closed, d.atSeconds);
      add(d.office, readers[d.office]->feed(d.closed, d.atSeconds));
      due.pop_front();
    }
    double until = due.empty() ? now : std::min(now, due.front().atSeconds);
    for (std::uint32_t i = 0; i < readers.size(); ++i) add(i, readers[i]->advance(until));
    for (const auto& [office, text] : read) show(office, text);
    PracticeState& p = t.practice;
    echoKeys(t);
    if (p.keyText == keys::kEsc) {
      p.keyText.clear();
      return false;
    }
    return true;
  }

  void show(std::uint32_t office, const std::string& text) {
    Machine& m = t.m;
    if (tagSenders) {
      copy.write(m, text, officeIds[office]);
    } else if (text == " ") {
      if (m.readCursorColumn() > 1) m.printText(" ", false);
      return;
    } else {
      m.printText(text, false);
    }
    if (text == " ") return;
    // Marks that are no code ("#") cannot be copied, so they are not scored.
    if (t.choices.scoreOn && text != "#") noteSent(t.practice.copyRecord, text);
    if (text != "#") showSpeed(office);
  }

  // The speed of the sending as read: the reader's character speed, and the characters read
  // (five to a word) over the time heard.
  void showSpeed(std::uint32_t office) {
    ++charactersRead;
    PracticeState& p = t.practice;
    double unit = readers[office]->unitSeconds();
    if (unit <= 0) return;
    auto whole = [](double wpm) { return static_cast<float>(std::clamp(std::round(wpm), 1.0, 99.0)); };
    float charWpm = whole(charWpmOfUnit(t, unit));
    double heardSeconds = heardEndSeconds - pausedSeconds - firstSeconds;
    float overallWpm = heardSeconds > 1 ? whole(charactersRead / 5.0 * 60.0 / heardSeconds) : charWpm;
    overallWpm = std::min(overallWpm, charWpm);
    if (charWpm == p.readCharWpm && overallWpm == p.readOverallWpm) return;
    p.readCharWpm = charWpm;
    p.readOverallWpm = overallWpm;
    drawStatusPanel(t);
    showElapsedTime(t);  // the panel drawn anew has none until the next line would show it
  }

 public:
  std::vector<std::string> officeIds;

 private:
  Trainer& t;
  HeardFollower<Piece> heard;
  std::vector<std::unique_ptr<MorseReader>> readers;  // one an office
  ReaderTap tap;
  bool tagSenders;
  CopyArea copy{ScreenLayout::textTop, ScreenLayout::textBottom};
  std::uint32_t sending = 0;
  std::uint32_t markOffice = 0;  // the sender of the mark sounding or sounded last
  std::uint32_t fedOffice = 0;   // the office whose reader was fed last
  std::deque<Due> due;  // edges heard ahead of now, pauses left out
  bool placedAny = false;
  double heardEndSeconds = 0;  // where the last piece heard ends
  double pausedSeconds = 0;    // of pauses so far
  double targetMs = 0;
  std::uint64_t periodsOut = 0;
  bool closedNow = false;
  long charactersRead = 0;
  bool started = false;       // a mark has been heard
  double firstSeconds = 0;    // where the first began, pauses left out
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

void recordingPractice(Trainer& t, const ReaderTap& tap) {
  Machine& m = t.m;
  PracticeState& p = t.practice;
  p.startTime = m.secondsSinceMidnight();
  p.copyRecord = CopyRecord{};
  p.readOverallWpm = 0;
  p.readCharWpm = 0;
  Recording code = readRecording(t);
  if (code.escaped) return;
  if (!code.error.empty()) {
    m.printText(code.error, true);
    m.printText("Hit any key to return to the menu", false);
    m.waitKey();
    return;
  }
  if (!code.warning.empty()) m.printText(code.warning, true);
  // The speed asked at set-up is the recording's own; F3 and F4 scale it from there.
  const float askedWpm = t.settings.overallWpm;
  const bool severalOffices = code.offices.size() > 1;
  CircuitPlayer circuit;
  Player player(t, tap, std::max<std::size_t>(code.offices.size(), 1), severalOffices);
  for (const std::string& id : code.offices) player.officeIds.push_back(shownOffice(id));
  bool going = true;
  std::size_t from = 0;
  std::vector<std::int32_t> line;
  for (const Recording::Line& l : code.lines) {
    // A break from another office on the wire holds the recording between its packets; an
    // Esc typed meanwhile ends it at the next sound, as always.
    if (t.practiceOffice != nullptr) t.practiceOffice->waitForFreeWire();
    showElapsedTime(t);
    double scale = static_cast<double>(askedWpm) / t.settings.overallWpm;
    line.assign(code.elements.begin() + static_cast<std::ptrdiff_t>(from),
                code.elements.begin() + static_cast<std::ptrdiff_t>(l.end));
    from = l.end;
    player.sender(l.office);
    for (const CircuitSpan& s : circuit.play(line, scale)) {
      going = player.span(s.closed, s.seconds);
      if (!going) break;
    }
    if (!going) break;
  }
  if (going) player.close();
  player.finish();
  if (t.practiceOffice != nullptr) t.practiceOffice->finish();
  p.readOverallWpm = 0;
  p.readCharWpm = 0;
  if (t.choices.scoreOn) showPracticeResult(t);
}

}  // namespace landline
