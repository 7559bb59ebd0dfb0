#pragma once

#include "console/sound_sink.hpp"
#include "console/sounder.hpp"
#include "morse/code_list.hpp"
#include "trainer/practice_office.hpp"
#include "wire/wire_session.hpp"

namespace landline {

struct Trainer;

// A practice sent onto a telegraph wire (--wire) as this office: each mark the practice
// sounds closes the circuit from the moment its start is heard to the moment its end is,
// packed into code as a key's movements would be. The closer is open while the practice runs.
// What the other offices send is not sounded; it holds the practice (a break) until the wire
// has been free for kFreeSeconds.
struct PracticeWire : PracticeOffice {
  static constexpr double kFreeSeconds = 2;
  // How often a held practice looks at the wire: its news wakes no wait of the practice.
  static constexpr double kLookSeconds = 0.05;
  // The practice starts once its office is on the wire (its closer open), or after this long
  // (the server's name is looked up meanwhile, bounded to 2 s) without it.
  static constexpr double kUpWaitSeconds = 2.5;
  // How often a practice waiting for a key takes in what came.
  static constexpr double kKeyLookSeconds = 1;

  explicit PracticeWire(Trainer& trainer);
  ~PracticeWire() override;
  PracticeWire(const PracticeWire&) = delete;
  PracticeWire& operator=(const PracticeWire&) = delete;

  void serve() override;
  bool waitForFreeWire() override;
  void waitForKey() override;
  void finish() override;

  Trainer& t;
  WireSession session;
  HeardListener heard;
  SounderTrack circuit;  // the practice's sound as a circuit
  CodePacker recorded;   // the same packed again for --record
  bool wasUp = false;
  bool started = false;
  bool finished = false;
  double busySeconds = -1e9;  // until when the wire is held by another office, as last known
};

// Whether another office holds the wire: its code, or the play-out of it.
bool wireHeld(const WireSession& s, double nowSeconds);
// When a held wire is free again if nothing more comes (now for one latched from afar).
double heldUntil(const WireSession& s, double nowSeconds);

// The maker a practice takes: the wire's office where the trainer works a wire.
PracticeOfficeMaker practiceWireMaker();

}  // namespace landline
