#pragma once

#include <bit>
#include <string>

namespace landline {

// The main menu's choices, as Settings::menuChoice holds them.
namespace menu {
inline constexpr int kRandom = 1;
inline constexpr int kUserCharacters = 2;
inline constexpr int kKeyboard = 3;
inline constexpr int kFile = 4;
inline constexpr int kKoch = 5;
inline constexpr int kManualKeying = 6;
inline constexpr int kEndProgram = 7;

// The practices whose copy can be scored: not the keyboard's, whose text is the copy.
inline constexpr bool isScored(float choice) {
  return choice == kRandom || choice == kUserCharacters || choice == kFile || choice == kKoch;
}
}  // namespace menu

// The standard speed: a speed adjust of 1 stands for this factor.
inline constexpr float kStandardSpeedFactor = std::bit_cast<float>(0x3F9D5555u);  // 1.229167

// Every choice of the run; the last answer to each question is its next default.
struct Settings {
  float speedFactor = 0;
  std::string toneClickAnswer;
  float clickMode = 0;
  float overallWpm = 0;
  float charWpm = 0;
  float toneHz = 0;
  std::string userStringAnswer;
  std::string repeatAnswer;
  std::string practiceFileName;
  float menuChoice = 0;
  float kochCount = 0;
  float charSetChoice = 0;
  std::string sendFileName;
};

}  // namespace landline
