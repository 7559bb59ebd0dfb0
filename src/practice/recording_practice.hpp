#pragma once

#include <string>
#include <vector>

namespace landline {

struct Trainer;

// What reads back the code a recording sounds, fed the moments the circuit closes and opens
// as they are heard. Each call gives the text it settles: characters, " " for a word space.
class CodeReader {
 public:
  virtual ~CodeReader() = default;
  virtual std::vector<std::string> feed(bool closed, double atSeconds) = 0;
  virtual std::vector<std::string> advance(double nowSeconds) = 0;
  // When advance could settle something with nothing moving; +inf when nothing waits.
  virtual double nextDeadline() const = 0;
};

// A practice file whose name ends in .pkrec, in any letter case, is a recording.
bool isRecordingName(const std::string& name);

// The practice of a recording (menu choice 4 with a recording, opened as the practice file):
// the whole file is read first, and a line that is not of the format ends the practice with
// a message naming the file and the line, nothing played. Then its code is sounded at its
// own lengths (F3 and F4 scale them), the text the reader makes of it shown as it is heard,
// and with --score the copy is scored against that text.
void recordingPractice(Trainer& t, CodeReader& reader);

}  // namespace landline
