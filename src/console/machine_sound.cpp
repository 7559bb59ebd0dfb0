#include "console/machine.hpp"
#include "console/speaker.hpp"

namespace landline {

void Machine::playSound(int frequencyHz, float durationTicks, SounderCue cue) {
  operation([&] {
    speaker::Plan plan = speaker::plan(frequencyHz, durationTicks);
    plan.segment.cue = cue;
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

void Machine::keyingSound(bool on) {
  sound.keying(on);
}

void Machine::releaseSounder() {
  if (sounder != nullptr) sounder->release(clock.nowSeconds());
}

std::string Machine::sounderFault() {
  return sounder != nullptr ? sounder->fault() : std::string();
}

}  // namespace landline
