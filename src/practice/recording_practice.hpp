#pragma once

#include <functional>
#include <memory>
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
  // The sending is over: what is left.
  virtual std::vector<std::string> flush() = 0;
  // The sender's dot unit as learned so far; 0 when it tells none.
  virtual double unitSeconds() const { return 0; }
};
// A new reader, one for each office a recording holds.
using CodeReaderMaker = std::function<std::unique_ptr<CodeReader>()>;

// A practice file whose name ends in .pkrec, in any letter case, is a recording.
bool isRecordingName(const std::string& name);

// The practice of a recording (menu choice 4 with a recording, opened as the practice file):
// the whole file is read first, and a line that is not of the format ends the practice with
// a message naming the file and the line, nothing played (a last line cut short is played up
// to, and said so). Then its code is sounded at its own lengths (F3 and F4 scale them), the
// text the reader makes of it shown as it is heard, with the speed read from it in the status
// line, and with --score the copy is scored against that text. A recording of several offices
// (its lines' "s") has a reader for each, and each change of sender is tagged "<ID>".
void recordingPractice(Trainer& t, const CodeReaderMaker& newReader);

}  // namespace landline
