#pragma once

#include <string>

namespace landline {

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
