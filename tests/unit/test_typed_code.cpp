#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/speaker.hpp"
#include "sound/sender.hpp"
#include "tools/trainer_rig.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "wire/typed_code.hpp"

namespace landline {
namespace {

// The circuit the practice's sender sounds for one character: each sound's length, from one
// start to the next, the last one's its own; a tone closed, a silence open.
std::vector<CircuitSpan> senderSpans(testing::TrainerRig& r, const std::string& character) {
  r.h.sound.log.clear();
  r.t.practice.currentIndex = static_cast<float>(lookupChar(character).codeIndex);
  sendCode(r.t);
  std::vector<CircuitSpan> out;
  const auto& log = r.h.sound.log;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind != ClockedSink::Entry::Kind::Sound) continue;
    bool closed = log[i].segment.frequencyHz == static_cast<int>(r.t.settings.toneHz);
    double seconds = speaker::periodsForCount(speaker::durationCount(log[i].segment.durationTicks)) *
                     kSpeakerPeriodSeconds;
    if (i + 1 < log.size()) {
      EXPECT_NEAR(log[i + 1].startSeconds - log[i].startSeconds, seconds, 1e-9);
    }
    if (!out.empty() && out.back().closed == closed) {
      out.back().seconds += seconds;
    } else {
      out.push_back({closed, seconds});
    }
  }
  return out;
}

// Typed text goes out as the practices sound it: each mark, element gap, internal space and
// the letter gap, at the status line's speeds (here 15 and a stretched 5 wpm).
TEST(TypedCode, IsTheCodeThePracticesSound) {
  testing::TrainerRig r;
  r.t.settings.clickMode = 0;
  r.t.silentHz = 32767;  // the silence the practices play
  recomputeTiming(r.t);
  r.h.m.setPrintRegion(5, 14);  // the text area of a practice, as sendCode finds it
  for (const std::string c : {"E", "T", "C", "L", "0", "&", "q"}) {
    std::vector<CircuitSpan> typed = typedCode(r.t, c);
    std::vector<CircuitSpan> sounded = senderSpans(r, c);
    ASSERT_FALSE(typed.empty()) << c;
    ASSERT_EQ(typed.size(), sounded.size()) << c;
    for (std::size_t i = 0; i < typed.size(); ++i) {
      EXPECT_EQ(typed[i].closed, sounded[i].closed) << c << i;
      EXPECT_NEAR(typed[i].seconds, sounded[i].seconds, 1e-6) << c << i;
    }
  }
  EXPECT_TRUE(typedCode(r.t, "~").empty());
  EXPECT_GT(typedWordGapSeconds(r.t), 0);
}

}  // namespace
}  // namespace landline
