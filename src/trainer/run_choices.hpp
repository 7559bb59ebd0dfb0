#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/bug_keyer.hpp"

namespace landline {

// What the command line chose for the run, as the trainer's modes ask it, with the hooks of
// the devices that were opened for it.
struct RunChoices {
  // The sound output in use, named on the start-up screen ("" names none).
  std::string soundInUse;
  // --score: practices are scored against the copy and recorded.
  bool scoreOn = false;
  // Manual keying reads back what is keyed (--read-back).
  bool readBack = false;
  // After manual keying with the read-back, the fist of the keying is shown and recorded
  // (--fist-screen).
  bool fistScreen = false;
  // The terminal shows block glyphs (a UTF-8 locale); "#" and ASCII stand in otherwise.
  bool blockGlyphs = true;
  Keyer keyer = Keyer::Straight;
  // --record: appends one code list to the recording (wire, sending office, source as the
  // format numbers it, the elements); empty when nothing is recorded. Gives "" or why the
  // line could not be written.
  std::function<std::string(std::int32_t wire, const std::string& office, std::int32_t source,
                            const std::vector<std::int32_t>& elements)>
      recordCode;
  // Manual keying works a telegraph wire (--wire): its number (0: none), this office's ID
  // and the program's name and version for the ID packets.
  int wireNumber = 0;
  std::string officeId;
  std::string programName = "landline";
  // Every code packet taken from the wire, as it arrives (a recorder listens here).
  std::function<void(int wire, const std::string& office, const std::vector<std::int32_t>& code)>
      onWireCode;
};

}  // namespace landline
