#include "sound/sender.hpp"

#include <string>

#include "console/number_text.hpp"
#include "screen/practice_screen.hpp"
#include "sound/key_sound.hpp"
#include "trainer/practice_office.hpp"
#include "trainer/trainer.hpp"

namespace landline {

namespace {

// Durations are worked out in double from the stored singles and handed over as singles.
// One that comes out below zero (clicks longer than a mark at high speed, profile factors
// below 1) cannot be played: it is left out rather than ending the practice, and the sound
// in progress plays on. Zero is handed over: the speaker takes it as "stop now".
void sound(Trainer& t, float frequencyHz, double durationTicks, SounderCue cue = SounderCue::None) {
  float duration = static_cast<float>(durationTicks);
  if (duration < 0) return;
  t.m.playSound(roundToInteger(frequencyHz), duration, cue);
  // An office the practice sends on is served between sounds: what has been heard goes out.
  if (t.practiceOffice != nullptr) t.practiceOffice->serve();
}

void silence(Trainer& t, double durationTicks) {
  sound(t, t.silentHz, durationTicks);
}

// Read at every mark, so a change of mode is heard from the next one.
bool toneMode(const Trainer& t) {
  return t.settings.clickMode == 0;
}

void tone(Trainer& t, double durationTicks) {
  sound(t, t.settings.toneHz, durationTicks, SounderCue::Mark);
}
// The clicks of a mark are the key's edges.
void click(Trainer& t, bool down) {
  KeyEdgeSound s = clickEdgeSound(t, down);
  sound(t, s.frequencyHz, s.durationTicks, s.cue);
}

double clicksTicks(const Trainer& t) {
  return static_cast<double>(t.profile.clickDownTicks) + t.profile.clickUpTicks;
}

// A mark of the given length, plus the mark extra where it has one, as one tone or as the
// sounder's click-down, silence and click-up adding up to the same length. Each duration is
// read from the records just before its sound is handed over: a live key serviced after one
// sound changes every later one, even inside a mark.
void playMark(Trainer& t, float Timing::*length, bool withMarkExtra) {
  auto extra = [&]() -> double { return withMarkExtra ? t.timing.markExtra : 0.0; };
  if (toneMode(t)) {
    tone(t, static_cast<double>(t.timing.*length) + extra());
  } else {
    click(t, true);
    silence(t, (t.timing.*length - clicksTicks(t)) + extra());
    click(t, false);
  }
  elementGap(t);
}

}  // namespace

void playDot(Trainer& t) {
  playMark(t, &Timing::unit, true);
}
void playDash(Trainer& t) {
  playMark(t, &Timing::dashLength, true);
}
// The long dashes carry no mark extra.
void playLongDash(Trainer& t) {
  playMark(t, &Timing::longDashLength, false);
}
void playExtraLongDash(Trainer& t) {
  playMark(t, &Timing::extraLongDashLength, false);
}

void elementGap(Trainer& t) {
  silence(t, static_cast<double>(t.timing.unit) + t.timing.gapExtra);
}

void internalSpace(Trainer& t) {
  const double unit = t.timing.unit;
  silence(t, t.profile.internalSpaceUnits * unit - unit);
}

void letterGap(Trainer& t) {
  const double unit = t.timing.unit;
  const double spacingUnit = t.timing.spacingUnit;
  silence(t, (spacingUnit - unit) + (t.profile.letterGapUnits - 1.0) * spacingUnit);
}

void wordGap(Trainer& t) {
  silence(t, (static_cast<double>(t.profile.wordGapUnits) - t.profile.letterGapUnits) *
                 t.timing.spacingUnit);
}

void sendCode(Trainer& t) {
  showElapsedTime(t);
  const int index = roundToInteger(t.practice.currentIndex);
  if (index < 0 || index >= CodeTable::kEntries) fail(kIllegalFunctionCall, "sendCode");
  const std::string code = t.codes.entries[index].codeString;
  const std::size_t n = code.size();
  for (std::size_t i = 0; i < n; ++i) {
    switch (code[i]) {
      case '.':
        playDot(t);
        break;
      case '-':
        playDash(t);
        break;
      case '=':
        playLongDash(t);
        break;
      case '_':
        playExtraLongDash(t);
        break;
      case ' ':
        internalSpace(t);
        break;
      default:
        break;  // not a code symbol: nothing sounds
    }
  }
  letterGap(t);
}

}  // namespace landline
