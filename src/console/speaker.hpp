#pragma once

#include <cstdint>

#include "console/sound_sink.hpp"

namespace landline {

// The PC speaker as the trainer knows it: a sound of (frequency, clock ticks) becomes an exact
// length in speaker periods and the square wave the timer's divisor really produces.
namespace speaker {

inline constexpr int kSilentHz = 32767;             // inaudible: the program's silence
inline constexpr double kDivisorClockHz = 1193180;  // the timer clock the divisor is taken from
inline constexpr std::uint32_t kMaxCount = 65535;
// A clock tick as the speaker plays it: 22 timer interrupts of one and a half speaker periods.
inline constexpr double kTickSeconds = 33 * kSpeakerPeriodSeconds;

// What a call of playSound amounts to.
struct Plan {
  enum class Action { Stop, Nothing, Queue, Illegal } action = Action::Nothing;
  SoundSegment segment;  // for Queue
};

Plan plan(int frequencyHz, float durationTicks);

// 22 periods of the timer interrupt per clock tick, rounded to even and capped.
std::uint32_t durationCount(float durationTicks);
// The speaker plays n + n/2 periods for a count of n.
std::uint32_t periodsForCount(std::uint32_t count);
// The clock ticks that make the speaker play exactly this many periods: 3k and 3k + 1 periods
// can be asked for (3k + 2 plays 3k + 1).
float ticksForPeriods(std::uint64_t periods);
// The periods a sound of so many clock ticks plays.
std::uint64_t periodsOfTicks(float durationTicks);
// The square wave for a frequency: 0 (silence) for 0 and kSilentHz.
double squareHz(int frequencyHz);

}  // namespace speaker
}  // namespace landline
