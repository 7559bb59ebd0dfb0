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
#include "screen/practice_screen.hpp"
#include "trainer/key_office.hpp"
#include "morse/code_list.hpp"
#include "wire/wire_sequence.hpp"

namespace landline {

struct Trainer;

// Manual keying as an office on a telegraph wire (--wire): what is keyed goes out as code
// packets, what the other offices send is sounded a fixed delay after it arrives (so that
// their packets join without gaps) and read, one reader per office, into the copy area,
// rows 16 to 25; row 15 tells the wire, the offices heard lately, who sends and the closer.
struct WireOffice {
  static constexpr double kKeepAliveSeconds = 10;
  static constexpr double kJitterSeconds = 0.5;
  static constexpr double kLongestSilenceSeconds = 3;  // and the longest mark not latched
  // An office's code is played so long after it began that its longest packet has come by
  // then: about the longest letter or figure (6, 5) at its speed, and a little for the way.
  static constexpr double kLongestCharacterDots = 11;
  static constexpr double kWaySeconds = 0.1;
  static constexpr double kHeardSeconds = 40;      // an office counts this long after its last
  static constexpr double kForgetSeconds = 90;     // and is forgotten after this
  static constexpr double kActiveSeconds = 3;  // code not ending latched holds the wire so long
  static constexpr double kPlayAheadSeconds = 10;  // code beyond this much ahead is dropped
  static constexpr std::size_t kMostStations = 64;
  static constexpr std::size_t kMostChanges = 4096;

  explicit WireOffice(Trainer& t);

  struct Change {
    double atSeconds = 0;
    bool closed = false;
    std::string office;
  };
  struct Station {
    OfficeSequence sequence;
    double heardSeconds = 0;     // its last packet, an ID or code
    double codeSeconds = -1e9;   // its last code
    bool active = false;         // its last code did not end in a latch
    double dotSeconds = 1e9;     // the shortest element of its code heard
    std::optional<MorseReader> reader;
    CircuitPlayer circuit{kLongestSilenceSeconds, kLongestSilenceSeconds};  // its own latch
    bool keyLatched = false;                        // the latch is its key held, not its closer
    double latchCloseSeconds = 0;                   // when the circuit closed under that latch
    std::vector<int> firstCode;  // its first sending, which its reader learns it from
    double laterSeconds = 0;     // its play-out delay beyond the shortest
    // How much of firstCode its reader learns from when its circuit plays that moment, so
    // that it learns as it hears, however long the play-out delay.
    std::deque<std::pair<double, std::size_t>> seedsDue;
  };
  // How much of an office's first sending its reader is seeded from.
  static constexpr std::size_t kSeedElements = 80;

  std::string office;
  int wireNumber = 0;
  KeyListener key;  // movements from before keying are no sending
  CodePacker packer;
  std::optional<MorseReader> ownReader;
  ReaderSeed profile;  // the readers' start
  std::int32_t sequence = 0;
  bool wasUp = false;
  double nextKeepAliveSeconds = 0;
  double lastSentSeconds = -1e9;
  std::map<std::string, Station> stations;
  std::deque<Change> playout;
  double playEndSeconds = 0;
  bool remoteClosed = false;
  std::string sounding;  // the office whose code was sounded last
  bool closerOpen = false;
  std::uint64_t dropped = 0;     // malformed or beyond what is held
  std::uint64_t overflowed = 0;  // more than the link holds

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
  SavedCursor copyCursor{ScreenLayout::keyboardTop, 1};
  float lineCharacters = 0;
  bool lineEndsInBlank = true;
  std::string lastWriter;
  std::string shownStatus;
  std::string shownFault;
  bool faultShown = false;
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
// When takeWire has something to do with no news; +inf when nothing waits.
double wireDeadline(const WireOffice& w, double nowSeconds);
// The offices heard in the last 40 s.
int officesHeard(const WireOffice& w, double nowSeconds);
// Takes one datagram from the server (for takeWire, and tests); what it was to its office,
// or nothing where it was no office's packet or held back.
std::optional<Arrival> takeDatagram(Trainer& t, WireOffice& w, const Datagram& d);

// The wire as the office manual keying works beside: on the wire while it lives.
struct WireKeyOffice : KeyOffice {
  explicit WireKeyOffice(Trainer& trainer) : t(trainer), w(trainer) { startWire(t, w); }
  ~WireKeyOffice() override { stopWire(t, w); }
  WireKeyOffice(const WireKeyOffice&) = delete;
  WireKeyOffice& operator=(const WireKeyOffice&) = delete;
  std::vector<bool> take() override { return takeWire(t, w); }
  bool remoteClosed() const override { return w.remoteClosed; }
  void turnCloser() override { landline::turnCloser(t, w); }
  double deadline(double nowSeconds) const override { return wireDeadline(w, nowSeconds); }

  Trainer& t;
  WireOffice w;
};
// The maker manual keying takes: the wire's office where the trainer works a wire.
KeyOfficeMaker wireOfficeMaker();

}  // namespace landline
