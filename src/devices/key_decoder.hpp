#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.hpp"

namespace landline {

// Turns the bytes a terminal sends into the key strings of the PC keyboard. Pure: it is fed
// bytes with the time they arrived and told the time when nothing arrives, and never sees a
// descriptor or a clock. It knows the sequences of xterm, vt220, tmux/screen, the Linux
// console and rxvt at once, so no key depends on TERM being right.
class KeyDecoder {
 public:
  // Where terminals disagree on a sequence (CSI 25~ is Shift-F1 on the Linux console and
  // Shift-F3 in rxvt), the terminal type decides.
  enum class Family { Other, LinuxConsole };
  static Family familyOf(std::string_view term);

  KeyDecoder() = default;
  explicit KeyDecoder(Family f) : family(f) {}

  // How long an Esc must stand alone before it is the Esc key and not a sequence's start.
  static constexpr double kEscWaitSeconds = 0.025;

  // Decodes the bytes that arrived at nowSeconds; a sequence cut short waits for the rest.
  std::vector<KeyEvent> feed(std::string_view bytes, double nowSeconds);
  // Settles what waits once its deadline has passed: a lone Esc becomes the Esc key, the
  // start of a sequence that never finished is dropped.
  std::vector<KeyEvent> timeout(double nowSeconds);
  // When timeout must be called if no byte comes; +inf when nothing waits.
  double nextDeadline() const;
  bool waiting() const { return !pending.empty(); }

 private:
  void decode(bool final, std::vector<KeyEvent>& out);

  Family family = Family::Other;
  std::string pending;
  double lastByteSeconds = 0;
};

}  // namespace landline
