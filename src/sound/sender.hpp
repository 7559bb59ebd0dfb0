#pragma once

namespace landline {

struct Trainer;

// Sounds the code of entry practice.currentIndex and its letter gap; returns once the letter
// gap has been handed to the speaker.
void sendCode(Trainer& t);
// The extra silence between words, on top of the letter gap before it.
void wordGap(Trainer& t);

// The marks, each followed by its element gap; tone or sounder clicks by settings.clickMode.
void playDot(Trainer& t);
void playDash(Trainer& t);
void playLongDash(Trainer& t);
void playExtraLongDash(Trainer& t);

// The silences.
void elementGap(Trainer& t);
void internalSpace(Trainer& t);
void letterGap(Trainer& t);

}  // namespace landline
