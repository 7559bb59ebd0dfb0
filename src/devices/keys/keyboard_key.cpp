#include "devices/keys/keyboard_key.hpp"

#include <limits>
#include <vector>

namespace landline {

namespace {

// The keys' numbers in the kitty keyboard protocol.
constexpr int kSpace = 32;
constexpr int kLeftCtrl = 57442;
constexpr int kRightCtrl = 57448;

}  // namespace

KeyboardKeyLines::KeyboardKeyLines(int portNumber, Key which, TerminalDevice& t, TimeSource& c,
                                   Keyer keyer)
    : port(portNumber), key(which), terminal(t), clock(c) {
  if (keyer != Keyer::Bug) return;
  if (key == Key::Ctrl) {
    useBug(clock);
  } else {
    oneSideOnly(keyPortPrefix(port) +
                "keyboard has one side only; it keys straight (a bug: keyboard:ctrl)");
  }
}

KeyboardKeyLines::~KeyboardKeyLines() {
  if (watched) setWatched(false);
}

void KeyboardKeyLines::setWatched(bool on) {
  if (on == watched) return;
  watched = on;
  if (on) {
    std::vector<int> keys =
        key == Key::Space ? std::vector<int>{kSpace} : std::vector<int>{kLeftCtrl, kRightCtrl};
    terminal.watchKeys(keys, [this](int k, bool down, double at) { move(k, down, at); });
    terminal.reportReleases(true);
    return;
  }
  terminal.reportReleases(false);
  terminal.watchKeys({}, {});
  // Nothing reports the key from now on: it reads as open, as an unplugged adapter's does.
  held.clear();
  moveSides(clock.nowSeconds());
}

void KeyboardKeyLines::move(int k, bool down, double atSeconds) {
  if (down) {
    held.insert(k);
  } else {
    held.erase(k);
  }
  moveSides(atSeconds);
}

// Straight, either key is the key; the bug's dot side is left Ctrl, its dash side right Ctrl.
void KeyboardKeyLines::moveSides(double atSeconds) {
  if (!bugOn()) {
    moveLine(!held.empty() && rts, atSeconds);
    return;
  }
  moveDotSide(held.contains(kLeftCtrl) && rts, atSeconds);
  moveLine(held.contains(kRightCtrl) && rts, atSeconds);
}

void KeyboardKeyLines::setRts(bool on) {
  rts = on;
  moveSides(clock.nowSeconds());
}

// While the terminal is asked, the wait must look again when its time to answer is up.
double KeyboardKeyLines::sourceCheckSeconds() {
  if (watched && terminal.releases() == TerminalDevice::Releases::Asking) {
    return terminal.releasesAskedSeconds() + kAnswerSeconds;
  }
  return std::numeric_limits<double>::infinity();
}

std::string KeyboardKeyLines::fault() {
  if (!watched) return "";
  TerminalDevice::Releases r = terminal.releases();
  bool silent = r == TerminalDevice::Releases::Asking &&
                clock.nowSeconds() >= terminal.releasesAskedSeconds() + kAnswerSeconds;
  if (r != TerminalDevice::Releases::Unsupported && !silent) return "";
  return keyPortPrefix(port) +
         "no key releases from this terminal; kitty, foot, WezTerm, Ghostty do";
}

}  // namespace landline
