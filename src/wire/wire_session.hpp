#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/modem_lines.hpp"
#include "console/wire_link.hpp"
#include "morse/code_list.hpp"
#include "morse/fist_model.hpp"
#include "morse/morse_reader.hpp"
#include "morse/reader_feedback.hpp"
#include "wire/wire_sequence.hpp"

namespace landline {

// An office on a telegraph wire, apart from any screen, socket or trainer: the offices heard
// and their numbers, what is keyed packed into code and numbered, the play-out of what the
// others send (late enough to keep each office's own spacing, within bounds), and one reader
// an office. It is handed what came and what was keyed, with the time; it hands back the
// datagrams to send, the changes of the circuit to sound and what was read.
struct WireSession {
  static constexpr double kKeepAliveSeconds = 10;
  static constexpr double kJitterSeconds = 0.5;
  static constexpr double kLongestSilenceSeconds = 3;  // and the longest mark not latched
  // An office's code is played so long after it began that its longest packet has come by
  // then: about the longest letter or figure (6, 5) at its speed, and a little for the way.
  static constexpr double kLongestCharacterDots = 11;
  static constexpr double kWaySeconds = 0.1;
  static constexpr double kHeardSeconds = 40;   // an office counts this long after its last
  static constexpr double kForgetSeconds = 90;  // and is forgotten after this
  static constexpr double kActiveSeconds = 3;   // code not ending latched holds the wire so long
  static constexpr double kPlayAheadSeconds = 10;  // code beyond this much ahead is dropped
  static constexpr std::size_t kMostStations = 64;
  static constexpr std::size_t kMostChanges = 4096;
  // How much of an office's first sending its reader is seeded from.
  static constexpr std::size_t kSeedElements = 80;

  WireSession(std::string officeId, int wire, std::string program,
              const std::vector<ReaderCode>& readerCodes, const ReaderSeed& readerStart);

  struct Change {
    double atSeconds = 0;
    bool closed = false;
    std::string office;
  };
  struct Station {
    OfficeSequence sequence;
    double heardSeconds = 0;    // its last packet, an ID or code
    double codeSeconds = -1e9;  // its last code
    bool active = false;        // its last code did not end in a latch
    double dotSeconds = 1e9;    // the shortest element of its code heard
    std::optional<MorseReader> reader;
    CircuitPlayer circuit{kLongestSilenceSeconds, kLongestSilenceSeconds};  // its own latch
    bool keyLatched = false;       // the latch is its key held, not its closer
    double latchCloseSeconds = 0;  // when the circuit closed under that latch
    std::vector<int> firstCode;    // its first sending, which its reader learns it from
    double laterSeconds = 0;       // its play-out delay beyond the shortest
    // How much of firstCode its reader learns from, from when: as long before the sound as
    // under the shortest delay, however long its own.
    std::deque<std::pair<double, std::size_t>> seedsDue;
  };

  std::string office;
  int wireNumber = 0;
  std::string programName;
  std::vector<ReaderCode> codes;
  ReaderSeed profile;  // the readers' start
  CodePacker packer;
  std::optional<MorseReader> ownReader;
  std::int32_t sequence = 0;  // the last number sent
  double nextKeepAliveSeconds = 0;
  double lastSentSeconds = -1e9;
  std::map<std::string, Station> stations;
  std::deque<Change> playout;
  double playEndSeconds = 0;
  bool remoteClosed = false;
  std::string sounding;  // the office whose code was sounded last
  bool closerOpen = false;
  std::uint64_t dropped = 0;                     // malformed or beyond what is held
  std::vector<std::vector<std::uint8_t>> outgoing;  // to send, oldest first
  // Each code packet heard, as the wire's clients hand it on (a break its first element).
  std::function<void(const std::string& office, const std::vector<std::int32_t>& code)> onCode;
};

// CON and this office's ID: on connecting, and as each keep-alive falls due.
void connectSession(WireSession& s, double nowSeconds);
bool keepAliveDue(const WireSession& s, double nowSeconds);
// Takes one datagram from the server; what it was to its office, or nothing where it was no
// office's packet or was dropped.
std::optional<Arrival> takeDatagram(WireSession& s, const Datagram& d);
// What was keyed: read under this office's ID, and sent (if `up`) unless another office holds
// the wire, with the circuit of typed text (sent alike, not read). Gives what this office's
// reader read.
std::vector<ReadCharacter> takeKey(WireSession& s, const std::vector<KeyEdge>& edges, bool up,
                                   double nowSeconds, const std::vector<KeyEdge>& typed = {});
// F7: the virtual closer opened or closed.
void turnCloser(WireSession& s, double nowSeconds);
// The circuit's changes due by now, oldest first, and what each office's reader read of them.
struct WirePlayed {
  std::vector<bool> changes;
  std::map<std::string, std::vector<ReadCharacter>> read;
};
WirePlayed playDue(WireSession& s, double nowSeconds);
// Only code holds the wire: another office's code not ending latched, for 3 s.
bool othersActive(const WireSession& s, double nowSeconds);
// The offices heard in the last 40 s.
int officesHeard(const WireSession& s, double nowSeconds);
// When the session has something to do with no news; +inf when nothing waits.
double sessionDeadline(const WireSession& s, double nowSeconds, bool up);

}  // namespace landline
