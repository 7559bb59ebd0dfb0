/*
 * Turns a key edge into a frequency, a duration and a cue, as a tone or a click, and plays it.
 */
#include "sound/key_sound.hpp"

#include "console/number_text.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// A held key's tone: longer than any hold, the release stops it.
constexpr float kHeldToneTicks = 200;

}  // namespace

KeyEdgeSound toneEdgeSound(const Trainer& t, bool down) {
  return {t.settings.toneHz, down ? kHeldToneTicks : 0.0f,
          down ? SounderCue::Mark : SounderCue::None};
}

KeyEdgeSound clickEdgeSound(const Trainer& t, bool down) {
  const ElementProfile& p = t.profile;
  // Each click has its own set length, so the release has no held sound to stop.
  if (down) return {p.clickDownHz, p.clickDownTicks, SounderCue::Close};
  return {p.clickUpHz, p.clickUpTicks, SounderCue::Open};
}

KeyEdgeSound keyEdgeSound(const Trainer& t, bool down) {
  // The mode is read at each edge: if it changes while the key is held, the release already
  // follows the new one.
  return t.settings.clickMode == 0 ? toneEdgeSound(t, down) : clickEdgeSound(t, down);
}

void soundKeyEdge(Trainer& t, bool down) {
  KeyEdgeSound s = keyEdgeSound(t, down);
  t.m.playSound(roundToInteger(s.frequencyHz), s.durationTicks, s.cue);
}

}  // namespace landline
