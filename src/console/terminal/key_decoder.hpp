#pragma once

#include <limits>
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
  // The terminal owes an answer to a query until untilSeconds (-inf: none is owed). An Esc
  // that comes meanwhile may begin that answer and waits for what follows until then; an
  // answer begun waits for its end however slowly it comes. So none of it is ever typed.
  void expectAnswer(double untilSeconds) { answerUntil = untilSeconds; }
  // How long the start of an answer waits for its next byte.
  static constexpr double kAnswerByteSeconds = 1.0;

 private:
  void decode(bool final, std::vector<KeyEvent>& out);

  Family family = Family::Other;
  std::string pending;
  double lastByteSeconds = 0;
  double answerUntil = -std::numeric_limits<double>::infinity();
  bool pendingOwed = false;  // the pending bytes began while an answer was owed
};

}  // namespace landline
