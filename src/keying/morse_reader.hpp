#pragma once

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace landline {

// One code the reader knows: its code string in the code table's symbols (". - = _" and the
// internal space " ") and the text shown for it.
struct ReaderCode {
  std::string codeString;
  std::string shown;
};

// The lengths the reader expects before it has heard anything, in seconds. Every silence is
// counted from the end of the mark before it, as the listener hears it.
struct ReaderSeed {
  double dot = 0, dash = 0, longDash = 0, extraLongDash = 0;
  double elementGap = 0, internalSpace = 0, letterSpace = 0, wordSpace = 0;
};

// What the reader has settled: a character (its shown text, "#" for marks that are no code)
// with one line about how it was read, or a word space (text " ", no line).
struct ReadCharacter {
  std::string text;
  std::string feedback;
};

// Reads American Morse from the moments a key goes down and up. Pure: it is fed the edges
// with their times and told the time when nothing moves, and never sees a device or a clock.
//
// It learns the sender's speed as it goes: one speed, and for each kind of mark and silence
// its own length in units of that speed, learned slowly, so that a heavy fist (long marks,
// short gaps) or Farnsworth-like letter spacing is read right. Marks are dot, dash, long dash
// (L) and extra-long dash (0); silences are the gap inside a letter, the internal space of
// C, O, R, Y, Z and &, the letter space and the word space. A silence between the internal
// space and the letter space is weighed against the letter spaces learned around it, and a
// run of pieces joined by such silences is cut only where the codes need it, so that C is
// not read as IE unless its space inside was as long as a letter space.
class MorseReader {
 public:
  MorseReader(const std::vector<ReaderCode>& codes, const ReaderSeed& seed);

  // The key went down or up at atSeconds (monotonic; an earlier time counts as the last one).
  std::vector<ReadCharacter> feed(bool down, double atSeconds);
  // Nothing has moved up to nowSeconds: settles what a silence that long decides.
  std::vector<ReadCharacter> advance(double nowSeconds);
  // When advance has something to settle if no edge comes first; +inf when nothing waits.
  double nextDeadline() const;
  // The learned speed: the length of one dot unit.
  double unitSeconds() const { return unit; }

  // Where, between the internal space and the letter space (0 and 1 on a log scale), a
  // silence counts as a letter space at the latest.
  static constexpr double kLetterPoint = 0.75;

 private:
  enum Kind { Dot, Dash, LongDash, ExtraLongDash, Gap, Internal, Letter, Word, kKinds };
  struct Element {
    double seconds = 0;
    int kind = Dot;
    double below = 0, above = 0;  // the boundaries it was told by (0: none below, +inf)
    double unit = 0;              // the unit it was measured in
    double typical = 0;           // its kind's length then
  };
  struct Piece {
    std::vector<Element> marks;
    std::vector<Element> gaps;  // between the marks
    std::string symbols() const;
  };
  struct Spaced {
    Element space;  // the silence before the piece
    Piece piece;
  };

  double length(int kind) const { return unit * shape[kind]; }
  double boundary(int lower) const;
  Element measure(double seconds, int first, int last) const;
  void learn(const Element& e);
  void checkSpeed();
  std::vector<std::size_t> cut(const std::vector<std::string>& pieces,
                               const std::vector<double>& cutCost) const;
  void settleGroup(std::vector<ReadCharacter>& out);
  bool regroup(std::vector<ReadCharacter>& out);
  void readGroup(std::vector<ReadCharacter>& out);
  double fittingUnit() const;
  std::string feedbackFor(std::size_t from, std::size_t to, const std::string& code,
                          const std::string& shown) const;
  std::string shownFor(const std::string& code) const;

  std::map<std::string, std::string> codes;
  std::array<double, kKinds> shape{};  // each kind's length in units
  std::array<double, kKinds> seedShape{};
  std::array<int, kKinds> heard{};
  double unit = 0;
  double drift = 0;       // how far off the marks and gaps have come lately, on a log scale
  double lastFit = 0;     // the speed the last odd run fitted better, 0 when none
  double unevenness = 0;  // each element is off by up to this share of its length

  bool down = false;
  bool started = false;
  double lastEdge = 0;
  Spaced current;             // the piece being keyed, and the silence before it
  std::vector<Spaced> group;  // pieces joined by silences that may be internal spaces
  bool spokeSinceWord = false;
  // The last character settled, for a letter space that might have joined it to the next.
  std::string lastCode, lastShown;
};

}  // namespace landline
