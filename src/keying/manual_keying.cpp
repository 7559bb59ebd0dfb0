#include "keying/manual_keying.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.hpp"
#include "console/number_text.hpp"
#include "console/scope_exit.hpp"
#include "console/speaker.hpp"
#include "console/uart.hpp"
#include "keying/fist_screen.hpp"
#include "keying/read_back.hpp"
#include "screen/practice_screen.hpp"
#include "screen/prompt.hpp"
#include "morse/code_list.hpp"
#include "sound/key_sound.hpp"
#include "trainer/key_office.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// Request-to-send on; data-terminal-ready, OUT1, OUT2, loop off.
constexpr float kRtsOnly = uart::kControlRts;

void askQuestions(Trainer& t) {
  Machine& m = t.m;
  Settings& s = t.settings;
  m.clearRegion();
  drawStatusPanel(t);
  m.moveCursor(5, 1);
  m.printText("ENTER SEND TEXT FILE NAME (???.TXT)", false);
  promptText(t, s.sendFileName);
  m.printText("", true);
  m.printText("USE TONE OR CLICK (T/C)", false);
  promptText(t, s.toneClickAnswer);
  // Only T and t give the tone here; every other answer gives the clicks.
  s.clickMode = 1;
  if (s.toneClickAnswer == "T" || s.toneClickAnswer == "t") s.clickMode = 0;
}

void showSendText(Trainer& t) {
  Machine& m = t.m;
  m.openTextFile(t.settings.sendFileName);
  while (!m.atEndOfFile()) {
    std::string sendLine = m.readFileLine();
    m.printText(sendLine, true);
  }
  m.closeTextFile();
}

void selectKeyPort(Trainer& t) {
  KeyPortState& k = t.port;
  float& keyPort = t.profile.keyPort;
  if (keyPort < 1 || keyPort > 2) keyPort = 1;
  k.uartBase = keyPort == 1 ? uart::kPort1Base : uart::kPort2Base;
  k.modemControlPort = k.uartBase + uart::kModemControlOffset;
  t.m.portOut(k.modemControlPort, kRtsOnly);
  k.modemStatusPort = k.uartBase + uart::kModemStatusOffset;
}

// A device that cannot be used is named once in the text area, each time it goes wrong,
// and said to be ready once it works again.
void reportPortFault(Trainer& t, std::string& shown) {
  const KeyPortState& k = t.port;
  std::string fault = t.m.portFault(k.modemStatusPort);
  if (fault == shown) return;
  bool back = fault.empty();
  shown = fault;
  if (back) {
    t.m.printText("Key port " + std::to_string(roundToInteger(t.profile.keyPort)) + " is ready",
                  true);
  } else {
    t.m.printText(fitToRow(fault), true);
  }
}

// The sounder's line, lost or back, is told as the key port's is.
void reportSounderFault(Trainer& t, std::string& shown) {
  std::string fault = t.m.sounderFault();
  if (fault == shown) return;
  bool back = fault.empty();
  shown = fault;
  t.m.printText(back ? std::string("Sounder is ready") : fitToRow(fault), true);
}

// A length in clock ticks as the speaker plays it, in seconds.
double playedSeconds(double ticks) {
  std::uint32_t count = speaker::durationCount(static_cast<float>(ticks));
  return speaker::periodsForCount(count) * kSpeakerPeriodSeconds;
}

// --keyer bug: the bug's dots are the sender's, at the speeds of the status line as they
// stand now, a dot and an element gap of the profile.
void setBugDots(Trainer& t) {
  const Timing& tm = t.timing;
  t.m.setKeyDots(t.port.modemStatusPort,
                 playedSeconds(static_cast<double>(tm.unit) + tm.markExtra),
                 playedSeconds(static_cast<double>(tm.unit) + tm.gapExtra));
}

// --record: the key's movements packed as a wire packs them, each packet one line of the
// recording; what is still being keyed when the keying ends is the last line.
struct KeyRecording {
  static constexpr std::int32_t kKeySource = 4;
  explicit KeyRecording(Trainer& trainer)
      : t(trainer), key(trainer.m.listenToKey(trainer.port.modemStatusPort)) {}
  // Also while an exception unwinds, so it must not throw.
  ~KeyRecording() {
    try {
      unwinding = true;
      packer.flush();
      write();
    } catch (...) {
    }
  }
  KeyRecording(const KeyRecording&) = delete;
  KeyRecording& operator=(const KeyRecording&) = delete;

  // The key's movements, and those typed text made on the wire, in the order they came.
  void take(const std::vector<KeyEdge>& typed = {}) {
    std::vector<KeyEdge> keyed = key.take();
    std::vector<KeyEdge> circuit;
    std::merge(keyed.begin(), keyed.end(), typed.begin(), typed.end(), std::back_inserter(circuit),
               [](const KeyEdge& a, const KeyEdge& b) { return a.atSeconds < b.atSeconds; });
    for (const KeyEdge& e : circuit) packer.feed(e);
    packer.advance(t.m.keyClockSeconds());
    write();
  }
  double deadline() const { return packer.nextDeadline(); }
  void write() {
    for (const std::vector<std::int32_t>& packet : packer.take()) {
      std::string why = t.choices.recordCode(0, "", kKeySource, packet);
      // Told once in the text area; the keying goes on, and so do the tries to record.
      if (!why.empty() && why != shownProblem && !unwinding) t.m.printText(fitToRow(why), true);
      if (!why.empty()) shownProblem = why;
    }
  }

  Trainer& t;
  std::string shownProblem;
  bool unwinding = false;  // the way out: nothing more is shown
  KeyListener key;
  CodePacker packer;
};

// Gives the fist of the keying where the fist screen wants it.
std::optional<FistTally> keyingLoop(Trainer& t, const KeyOfficeMaker& makeOffice) {
  KeyPortState& k = t.port;
  Machine& m = t.m;
  const Settings& s = t.settings;
  std::string shownFault, shownSounderFault;
  // The key is watched while the loop runs, and no longer however the loop ends.
  ScopeExit watching{[&m, port = k.modemStatusPort] { m.watchKey(port, false); }};
  m.watchKey(k.modemStatusPort, true);
  const bool bug = t.choices.keyer == Keyer::Bug;
  if (bug) {
    if (std::string note = m.portNote(k.modemStatusPort); !note.empty()) {
      m.printText(fitToRow(note), true);
    }
  }
  std::optional<ReadBack> readBack;
  // On a wire the copy area holds the wire's text, this office's own among it.
  std::unique_ptr<KeyOffice> office = makeOffice ? makeOffice(t) : nullptr;
  if (!office && t.choices.readBack) readBack.emplace(t);
  // On a wire the copy area is the wire's, but the learner's fist is tallied all the same.
  std::optional<ReadBack> fistOnly;
  if (office && t.choices.fistScreen) fistOnly.emplace(t);
  std::optional<KeyRecording> recording;
  if (t.choices.recordCode) recording.emplace(t);
  for (;;) {
    reportPortFault(t, shownFault);
    reportSounderFault(t, shownSounderFault);
    if (bug) setBugDots(t);
    k.modemStatus = m.portIn(k.modemStatusPort);
    k.ctsChanged = static_cast<float>(k.modemStatus & uart::kStatusDeltaCts);
    k.ctsOn = static_cast<float>((k.modemStatus & uart::kStatusCts) / uart::kStatusCts);
    // A circuit closed from afar sounds whatever the key does; the key is heard on an open one.
    bool remoteClosed = office && office->remoteClosed();
    if (k.ctsChanged == 1 && !remoteClosed) soundKeyEdge(t, k.ctsOn == 1);
    if (readBack) takeReadBack(t, *readBack);
    if (fistOnly) tallyReadBack(t, *fistOnly);
    bool wireNews = false;
    if (office) {
      for (bool closed : office->take()) {
        if (k.ctsOn == 0) soundKeyEdge(t, closed);
        wireNews = true;
      }
    }
    if (recording) recording->take(office ? office->typedEdges() : std::vector<KeyEdge>{});
    std::string key = m.pollKey();
    if (key == keys::kEsc) {
      m.playSound(roundToInteger(s.toneHz), 0);
      std::optional<ReadBack>& tallied = readBack ? readBack : fistOnly;
      if (!tallied || !t.choices.fistScreen) return {};
      finishReadBack(*tallied);
      return std::move(tallied->fist);
    }
    if (office && key == keys::function(7)) {
      office->turnCloser();
      continue;
    }
    // On a wire, F8 and typed text are the office's; elsewhere a typed key does nothing.
    if (office && !key.empty() && office->pressKey(key)) continue;
    // Nothing moved, no key came and the device is as it was shown (a read may have found
    // it gone): the next turn could only find the same, so sleep until the key, the
    // keyboard or the device has news, or the read-back has a silence to settle.
    if (k.ctsChanged == 0 && key.empty() && !wireNews &&
        m.portFault(k.modemStatusPort) == shownFault) {
      double until = std::numeric_limits<double>::infinity();
      if (readBack) {
        until = readBackDeadline(*readBack);
      } else if (office) {
        until = office->deadline(m.keyClockSeconds());
      }
      if (recording) until = std::min(until, recording->deadline());
      m.waitForPortOrKey(k.modemStatusPort, until);
    }
  }
}

}  // namespace

void runManualKeying(Trainer& t, const KeyOfficeMaker& makeOffice) {
  askQuestions(t);
  showSendText(t);
  selectKeyPort(t);
  // The key is sounded the moment it moves; the practice's own sounds need no such haste.
  std::optional<FistTally> fist;
  {
    t.m.keyingSound(true);
    ScopeExit back{[&t] { t.m.keyingSound(false); }};
    fist = keyingLoop(t, makeOffice);
  }
  if (fist) showFistScreen(t, *fist);
}

}  // namespace landline
