#pragma once

#include "console/sound_sink.hpp"

namespace landline {

struct Trainer;

// The sound of the key moving, by settings.clickMode: down starts the tone (long enough for
// any hold: the key's release stops it) or is the sounder's click-down; up stops the tone or
// is the click-up. The one place that says what a key edge sounds like, for a hand key and
// for the sender's clicks alike; each sound tells a sounder what it is.
struct KeyEdgeSound {
  float frequencyHz = 0;
  float durationTicks = 0;  // 0: the speaker stops
  SounderCue cue = SounderCue::None;
};
KeyEdgeSound toneEdgeSound(const Trainer& t, bool down);
KeyEdgeSound clickEdgeSound(const Trainer& t, bool down);
KeyEdgeSound keyEdgeSound(const Trainer& t, bool down);

// Plays the sound of a hand key's edge.
void soundKeyEdge(Trainer& t, bool down);

}  // namespace landline
