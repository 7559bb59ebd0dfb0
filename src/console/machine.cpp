#include "console/machine.hpp"

#include <algorithm>

namespace landline {

namespace {
constexpr double kFrameSeconds = 0.05;  // work that never waits still shows this often
}  // namespace

Machine::Machine(Terminal& t, SoundSink& s, TimeSource& c, FileSystem& f, PortOpener opener)
    : file(f), terminal(t), sound(s), clock(c), openPort(std::move(opener)) {}

Machine::~Machine() = default;

// ---- waiting and step boundaries

void Machine::pumpInput() {
  for (const KeyEvent& e : terminal.takeEvents(clock.nowSeconds())) {
    if (!keyboard.accept(e)) terminal.bell();  // type-ahead full: the key is lost
  }
}

void Machine::waitUntil(const std::function<bool()>& ready, const std::function<double()>& deadline,
                        bool breakEnds) {
  for (;;) {
    pumpInput();
    if (breakEnds && keyboard.breakPending) throw BreakRequest{};
    if (ready()) return;
    drawScreen();
    clock.waitUntil(std::min(deadline(), terminal.nextDeadline()));
  }
}

// The screen is drawn before every wait; a stretch of work without one (a practice file of
// bytes that sound nothing) is drawn from the key polls it makes, a frame now and then, never
// in the middle of a screen excursion.
void Machine::drawScreen() {
  terminal.draw(screen);
  nextDrawSeconds = clock.nowSeconds() + kFrameSeconds;
}

void Machine::stepBoundary() {
  if (sounder != nullptr) sounder->pump(clock.nowSeconds());
  if (opDepth > 0) return;
  if (keyboard.breakPending) throw BreakRequest{};
  if (holdDepth > 0) return;
  keyboard.markBoundary();
  while (keyboard.serviceKeyEvents()) {
    if (keyboard.breakPending) throw BreakRequest{};
    keyboard.markBoundary();
  }
}

void Machine::serviceKeyEvents() {
  stepBoundary();
}

void Machine::soundPendingBells() {
  while (screen.bellRequests > 0) {
    --screen.bellRequests;
    waitUntil([this] { return sound.idle(); }, [this] { return sound.idleDeadline(); });
    terminal.bell();
  }
}

}  // namespace landline
