#pragma once

#include "console/machine.hpp"
#include "trainer/code_table.hpp"
#include "trainer/element_profile.hpp"
#include "trainer/key_port_state.hpp"
#include "trainer/practice_state.hpp"
#include "trainer/run_choices.hpp"
#include "trainer/settings.hpp"
#include "trainer/timing.hpp"

namespace landline {

class PracticeOffice;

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
  // What the command line chose.
  RunChoices choices;
  // The office the running practice sends on; null where there is none.
  PracticeOffice* practiceOffice = nullptr;
};

}  // namespace landline
