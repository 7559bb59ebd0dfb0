#pragma once

#include <string>
#include <vector>

#include "console/modem_lines.hpp"
#include "console/screen.hpp"
#include "screen/copy_area.hpp"
#include "screen/practice_screen.hpp"
#include "morse/fist_statistics.hpp"
#include "morse/morse_reader.hpp"
#include "trainer/code_table.hpp"
#include "trainer/reader_seed.hpp"

namespace landline {

struct Trainer;

// The read-back of manual keying (--read-back): what the reader makes of the key is shown
// in the copy area, rows 16 to 25, scrolling as the copy does, and one line about the last
// character in row 15. Rows 1 to 14 are never touched.
struct ReadBack {
  explicit ReadBack(Trainer& t);
  MorseReader reader;
  KeyListener key;  // movements from before keying are no sending
  CopyArea copy{ScreenLayout::keyboardTop, ScreenLayout::keyboardBottom};
  FistTally fist;  // every mark and silence the reader was fed, in its class
};

// Feeds the key's movements since the last call to the reader and shows what it settles.
void takeReadBack(Trainer& t, ReadBack& r);
// Reads the key's movements since the last call into the fist's tally, showing nothing.
void tallyReadBack(Trainer& t, ReadBack& r);
// When the reader could settle something with no key movement (keyClockSeconds); +inf when
// nothing waits.
double readBackDeadline(const ReadBack& r);
// The keying is over: the key's last movements and what the reader still holds go to the
// fist (nothing more is shown).
void finishReadBack(ReadBack& r);

}  // namespace landline
