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
  Keyer keyer = Keyer::Straight;
  // --record: appends one code list to the recording (wire, sending office, source as the
  // format numbers it, the elements); empty when nothing is recorded.
  std::function<void(std::int32_t wire, const std::string& office, std::int32_t source,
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
