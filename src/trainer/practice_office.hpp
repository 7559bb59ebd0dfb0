#pragma once

#include <functional>
#include <memory>

namespace landline {

struct Trainer;

// An office a practice sends on (a wire): what the practice sounds goes out as its code, as
// it is heard. It connects and opens its closer when made, and finishes when destroyed,
// however the practice ends.
class PracticeOffice {
 public:
  virtual ~PracticeOffice() = default;
  // Takes in what came, sends what is due and what of the practice's sound has been heard;
  // called after each sound handed over.
  virtual void serve() = 0;
  // Between characters: while another office holds the wire (a break), the practice waits
  // until the wire has been free for a while, and the screen says so. False where an Esc
  // typed meanwhile ends the wait (and the practice).
  virtual bool waitForFreeWire() = 0;
  // Waits for a key (the keyboard practice), serving the office meanwhile.
  virtual void waitForKey() = 0;
  // The practice is over (before its result is shown): what is left goes out, the closer
  // closes and the office leaves. Called again, or on destruction, it does nothing more.
  virtual void finish() = 0;
};

// Makes the office as a practice starts; empty, or returning null, where there is none.
using PracticeOfficeMaker = std::function<std::unique_ptr<PracticeOffice>(Trainer&)>;

}  // namespace landline
