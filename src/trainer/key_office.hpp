#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/modem_lines.hpp"

namespace landline {

struct Trainer;

// An office that manual keying works beside (a wire): it takes what was keyed, hands back the
// changes of a circuit closed from afar to be sounded, and wants a turn by its deadline. It
// connects when made and leaves when destroyed, however the keying ends.
class KeyOffice {
 public:
  virtual ~KeyOffice() = default;
  // One turn of the keying loop: the changes of the circuit to be sounded now, oldest first.
  virtual std::vector<bool> take() = 0;
  // The circuit is closed from afar (or by typed text): the key is not heard meanwhile.
  virtual bool remoteClosed() const = 0;
  // F7.
  virtual void turnCloser() = 0;
  // When take has something to do with no news; +inf when nothing waits.
  virtual double deadline(double nowSeconds) const = 0;
  // A key typed in the keying (not Esc): whether the office took it (F8, text to send, a
  // Backspace).
  virtual bool pressKey(const std::string& key) = 0;
  // The circuit that typed text made during the last take, as a key's movements.
  virtual std::vector<KeyEdge> typedEdges() const = 0;
};

// Makes the office once the key port is chosen; empty, or returning null, where there is none.
using KeyOfficeMaker = std::function<std::unique_ptr<KeyOffice>(Trainer&)>;

}  // namespace landline
