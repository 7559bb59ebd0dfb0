#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/modem_lines.hpp"
#include "console/screen.hpp"
#include "console/sound_sink.hpp"
#include "console/wire_link.hpp"
#include "morse/morse_reader.hpp"
#include "morse/wire_packet.hpp"
#include "screen/copy_area.hpp"
#include "screen/practice_screen.hpp"
#include "trainer/key_office.hpp"
#include "morse/code_list.hpp"
#include "wire/wire_session.hpp"

namespace landline {

struct Trainer;

// Manual keying as an office on a telegraph wire (--wire): the session (what is keyed goes
// out as code packets, what the other offices send is played late enough to keep its own
// spacing, and read, one reader per office), with the socket, the sink and the screen: the
// copy area, rows 16 to 25; row 15 tells the wire, the offices heard lately, what was dropped,
// who sends and the closer.
struct WireOffice {
  explicit WireOffice(Trainer& t);

  WireSession session;
  KeyListener key;  // movements from before keying are no sending
  bool wasUp = false;
  std::uint64_t overflowed = 0;  // datagrams more than the link holds

  // Text read waits until the sound it was read from is heard: a sink that tells when
  // (heardSounds) is waited for, up to kHeardWaitSeconds.
  static constexpr double kHeardWaitSeconds = 1;
  struct Pending {
    std::string writer, text;
    double handedSeconds = 0;  // when the last sound it was read from was handed over
    double settledSeconds = 0;
  };
  HeardListener heardSounds;
  bool sinkTells = false;  // the sink has told when something was heard
  std::deque<double> heardStarts;
  std::deque<Pending> pending;
  double lastHandedSeconds = -1e9;

  // The copy area and row 15 as last shown.
  CopyArea copy{ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom};
  CopyArea mirror{ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom};  // into copyArea
  std::string shownStatus;
  std::string shownFault;
  bool faultShown = false;

  // Typed text onto the wire: the characters waiting, the movements still to come of the one
  // going out (shown once its code is out), and when the next may start, after its letter gap.
  static constexpr std::size_t kMostTyped = 200;
  std::string typedWaiting;
  std::deque<KeyEdge> typedAhead;
  std::string typedGoing;
  bool typedClosed = false;  // the typed text's own circuit
  double typedFreeSeconds = -1e9;
  std::vector<KeyEdge> typedTaken;  // during the last turn

  // F8: the office list over rows 16 to 25; the copy area is written meanwhile into a screen
  // of its own, and drawn back from it.
  bool listShown = false;
  std::vector<std::string> shownList;
  ScreenState copyArea;
};

// Starts reaching the wire; the office connects (CON and its ID) once the server is known.
void startWire(Trainer& t, WireOffice& w);
// Disconnects (DIS) and stops; called on every way out of keying, also while unwinding.
void stopWire(Trainer& t, WireOffice& w);
// One turn of the keying loop: takes in what came and what was keyed, sends what is due, and
// returns the changes of the wire's circuit to be sounded now, oldest first.
std::vector<bool> takeWire(Trainer& t, WireOffice& w);
// What one turn took, before anything is shown: the circuit's changes to sound now, and the
// text read whose sound has been heard.
struct WireTaken {
  std::vector<bool> changes;
  std::vector<WireOffice::Pending> due;
};
// The wire's own part of a turn: the server, the key, the offices, the play-out, the readers.
WireTaken takeSession(Trainer& t, WireOffice& w, double nowSeconds);
// The wire's screen part: row 15, the copy area, and a line for each fault of the server.
void showWire(Trainer& t, WireOffice& w, const std::vector<WireOffice::Pending>& due,
              double nowSeconds);
// F7: opens or closes the virtual closer.
void turnCloser(Trainer& t, WireOffice& w);
// A key typed in the keying: F8, a character to send, Backspace. Whether the wire took it.
bool pressWireKey(Trainer& t, WireOffice& w, const std::string& key);
// The office list as rows 16 to 25 show it: a heading, then each office heard in the last 40 s
// (its ID, the seconds since it was last heard, whether it sends now, the speed its reader
// reads), those sending first, then the most recent.
std::vector<std::string> officeList(const Trainer& t, const WireSession& s, double nowSeconds);
// When takeWire has something to do with no news; +inf when nothing waits.
double wireDeadline(const WireOffice& w, double nowSeconds);

// The wire as the office manual keying works beside: on the wire while it lives.
struct WireKeyOffice : KeyOffice {
  explicit WireKeyOffice(Trainer& trainer) : t(trainer), w(trainer) { startWire(t, w); }
  ~WireKeyOffice() override { stopWire(t, w); }
  WireKeyOffice(const WireKeyOffice&) = delete;
  WireKeyOffice& operator=(const WireKeyOffice&) = delete;
  std::vector<bool> take() override { return takeWire(t, w); }
  bool remoteClosed() const override { return w.session.remoteClosed || w.typedClosed; }
  void turnCloser() override { landline::turnCloser(t, w); }
  double deadline(double nowSeconds) const override { return wireDeadline(w, nowSeconds); }
  bool pressKey(const std::string& key) override { return pressWireKey(t, w, key); }
  std::vector<KeyEdge> typedEdges() const override { return w.typedTaken; }

  Trainer& t;
  WireOffice w;
};
// The maker manual keying takes: the wire's office where the trainer works a wire.
KeyOfficeMaker wireOfficeMaker();

}  // namespace landline
