#pragma once

#include <functional>
#include <string>
#include <vector>

namespace landline {

struct Trainer;

// Each edge as the readers are fed it: the circuit closed or not, and when it was heard (the
// tests' look at what the reader hears, and when).
using ReaderTap = std::function<void(bool closed, double atSeconds)>;

// A practice file whose name ends in .pkrec, in any letter case, is a recording.
bool isRecordingName(const std::string& name);

// The practice of a recording (menu choice 4 with a recording, opened as the practice file):
// the whole file is read first, and a line that is not of the format ends the practice with
// a message naming the file and the line, nothing played (a last line cut short is played up
// to, and said so). Then its code is sounded at its own lengths (F3 and F4 scale them), the
// text the reader makes of it shown as it is heard, with the speed read from it in the status
// line, and with --score the copy is scored against that text. A recording of several offices
// (its lines' "s") has a reader for each, and each change of sender is tagged "<ID>".
void recordingPractice(Trainer& t, const ReaderTap& tap = {});

}  // namespace landline
