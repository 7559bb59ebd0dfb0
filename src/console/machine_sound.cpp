#include "console/machine.hpp"
#include "console/speaker.hpp"

namespace landline {

void Machine::playSound(int frequencyHz, float durationTicks) {
  operation([&] {
    speaker::Plan plan = speaker::plan(frequencyHz, durationTicks);
    switch (plan.action) {
      case speaker::Plan::Action::Stop:
        sound.stop();
        break;
      case speaker::Plan::Action::Illegal:
        fail(kIllegalFunctionCall, "playSound");
      case speaker::Plan::Action::Nothing:
        break;
      case speaker::Plan::Action::Queue:
        // One sound ahead: the new one waits until the one in progress has all but ended.
        waitUntil([this] { return sound.readyForNext(); },
                  [this] { return sound.readyDeadline(); });
        sound.enqueue(plan.segment);
        break;
    }
  });
}

HeardListener Machine::listenToSound() {
  return operation([&] { return HeardListener(sound.heardLog()); });
}

void Machine::keyingSound(bool on) {
  sound.keying(on);
}

}  // namespace landline
