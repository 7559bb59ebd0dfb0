#pragma once

#include <string>

#include "app/element_profile.hpp"
#include "app/settings.hpp"
#include "console/machine.hpp"
#include "keying/key_port_state.hpp"
#include "practice/code_table.hpp"
#include "practice/practice_state.hpp"
#include "sound/timing.hpp"

namespace landline {

// The trainer's records, together, with the machine they run on.
struct Trainer {
  explicit Trainer(Machine& machine) : m(machine) {}
  Machine& m;
  Settings settings;
  ElementProfile profile;
  Timing timing;
  CodeTable codes;
  PracticeState practice;
  KeyPortState port;
  float silentHz = 0;
  // A practice or manual-sending run is on the screen: the live keys act.
  bool liveKeysOn = false;
  // The sound output in use, named on the start-up screen ("" names none).
  std::string soundInUse;
  // --score: practices are scored against the copy and recorded.
  bool scoreOn = false;
  // Manual keying reads back what is keyed (--read-back).
  bool readBack = false;
};

}  // namespace landline
