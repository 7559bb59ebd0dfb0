#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "morse/fist_model.hpp"
#include "morse/reader_feedback.hpp"

namespace landline {

// What the reader has settled: a character (its shown text, "#" for marks that are no code)
// with one line about how it was read, or a word space (text " ", no line).
struct ReadCharacter {
  std::string text;
  std::string feedback;
};

// Reads American Morse from the moments a key goes down and up. Pure: it is fed the edges
// with their times and told the time when nothing moves, and never sees a device or a clock,
// so one reader serves any key: the trainer's, a recording's, an office on a wire.
//
//   feed(down, at)   an edge; gives what it settled (characters and word spaces)
//   advance(now)     nothing moved up to now; gives what the silence settled
//   nextDeadline()   when advance would settle something
//   flush()          the sending is over: gives what is left
//
// The sender's fist is learned as it goes (FistModel). A silence between the internal space
// and the letter space is weighed against the letter spaces learned around it, and a run of
// pieces joined by such silences is cut only where the codes need it, so that C is not read
// as IE unless its space inside was as long as a letter space. A dash held far longer than
// any code's element, in a code that is then no code, reads as the code its other marks and
// their order make.
//
// A new sender (the first edges, and those after flush) is held back until its marks show
// its own lengths (about a word, at most 40 marks or a pause), and then read again from
// what they showed: its speed, its weight, its letter and word spaces. So the first word
// reads as well as the rest; after that, what settles is given at once.
//
// Its work per edge is bounded, whatever it is fed: a character holds at most a few more
// marks than the longest code (the rest are only counted), a run of pieces is settled at a
// fixed length, and edges with no length, or with times that run backwards or are no
// number, teach it nothing.
class MorseReader {
 public:
  MorseReader(const std::vector<ReaderCode>& codes, const ReaderSeed& seed);

  // Learns the sender anew from a code list of its own sending (-n open for n ms, +n closed
  // for n ms, +1 latch, +2 unlatch, -32767 a break): its speed, its weight, and its letter
  // and word spaces, which a recorded sender often stretches far from the profile's.
  void seedFromElements(const std::vector<int>& codeMs);

  // The key went down or up at atSeconds (monotonic; an earlier time counts as the last one).
  std::vector<ReadCharacter> feed(bool down, double atSeconds);
  // Nothing has moved up to nowSeconds: settles what a silence that long decides.
  std::vector<ReadCharacter> advance(double nowSeconds);
  // The same, adding what is settled to out (which, once grown, allocates nothing).
  void feed(bool down, double atSeconds, std::vector<ReadCharacter>& out);
  void advance(double nowSeconds, std::vector<ReadCharacter>& out);
  // When advance has something to settle if no edge comes first; +inf when nothing waits.
  double nextDeadline() const;
  // Nothing more will come: settles everything still held, as an endless silence would
  // (a mark still held is no character).
  std::vector<ReadCharacter> flush();
  // Another sender has taken the circuit: a new sender's first marks, held back to be read
  // with what follows, are read now from what they show, and their text given; what is still
  // being keyed stays to be read as it goes on.
  void endHold(std::vector<ReadCharacter>& out);
  // Whether each character comes with its line of feedback (off: the line is left empty,
  // and no time goes into it).
  void setFeedback(bool on) { feedbackWanted = on; }
  // The learned speed: the length of one dot unit.
  double unitSeconds() const { return model.unit(); }

  // Where, between the internal space and the letter space (0 and 1 on a log scale), a
  // silence counts as a letter space at the latest.
  static constexpr double kLetterPoint = FistModel::kLetterPoint;

 private:
  using Element = FistModel::Element;
  // A piece keeps this many marks, a few more than the longest code has; the rest of a longer
  // one (a key rattling, a flood of edges) are only counted.
  static constexpr std::size_t kMostMarks = 12;
  // Up to N elements in place: a piece is copied and cleared as often as characters come,
  // and only the elements it holds are copied.
  template <std::size_t N>
  struct Few {
    union Storage {
      Storage() {}  // left unset: only what is pushed is ever read
      Element items[N];
    } storage;
    std::size_t count = 0;
    Few() = default;
    Few(const Few& o) : count(o.count) { std::copy_n(o.storage.items, count, storage.items); }
    Few& operator=(const Few& o) {
      count = o.count;
      std::copy_n(o.storage.items, count, storage.items);
      return *this;
    }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void push_back(const Element& e) { storage.items[count++] = e; }
    void clear() { count = 0; }
    Element& operator[](std::size_t i) { return storage.items[i]; }
    const Element& operator[](std::size_t i) const { return storage.items[i]; }
    Element* begin() { return storage.items; }
    Element* end() { return storage.items + count; }
    const Element* begin() const { return storage.items; }
    const Element* end() const { return storage.items + count; }
  };
  struct Piece {
    Few<kMostMarks> marks;
    Few<kMostMarks - 1> gaps;  // between the marks
    long extraMarks = 0;       // beyond the most a piece keeps: no code
    // Of the marks that can be keyed by hand, kept as they come for checkSpeed: the first
    // shortest and longest, their sum and number, and whether one is a long dash or longer.
    std::size_t shortest = 0, longest = 0, measured = 0;
    double sum = 0;
    bool longAmong = false;
    CodeKey key() const;
    void addMark(const Element& e, const Element* gapBefore);
    void clear() {
      marks.clear();
      gaps.clear();
      extraMarks = 0;
      shortest = longest = measured = 0;
      sum = 0;
      longAmong = false;
    }
  };
  struct Spaced {
    Element space;  // the silence before the piece
    Piece piece;
    void clear() {
      space = Element{};
      piece.clear();
    }
  };

  void feedLive(bool down, double atSeconds, std::vector<ReadCharacter>& out);
  void advanceLive(double nowSeconds, std::vector<ReadCharacter>& out);
  double liveDeadline() const;
  void flushLive(std::vector<ReadCharacter>& out);
  double holdSilence() const;
  void release(std::vector<ReadCharacter>& out);
  static int readingCost(const std::vector<ReadCharacter>& read, const MorseReader& state);
  void heldCode(std::vector<int>& codeMs) const;
  bool heldTells() const;
  CodeKey heldNearest(const CodeKey& code) const;
  void noteSpace(double seconds);
  void checkSpeed();
  void checkHeldLong(const Element& mark);
  void settleGroup(std::vector<ReadCharacter>& out);
  bool regroup(std::vector<ReadCharacter>& out);
  // Reads the run of pieces; keysKnown: pieceKeys already hold their codes.
  void readGroup(std::vector<ReadCharacter>& out, bool keysKnown);

  // A new sender's text is held back until this many marks have come and show its lengths
  // (or until the most edges held), or a silence of this many word spaces (within these
  // bounds) has come, and then read again from their own lengths.
  static constexpr std::size_t kHoldMarks = 16, kHoldMostEdges = 80;
  static constexpr double kHoldWordSpaces = 1.5, kShortestHold = 1.2, kLongestHold = 2.5;
  struct HeldEdge {
    bool down;
    double atSeconds;
  };

  CodeBook book;
  ReaderSeed seed;
  ReaderSeed fallbackSeed;  // the seed, or what a code list of the sender's own showed
  FistModel model;
  double lastFit = 0;  // the speed the last odd run fitted better, 0 when none
  std::array<double, 8> recentMarks{};  // the last marks held long, in turn
  std::size_t heldLong = 0;             // how many in a row

  bool feedbackWanted = false;
  // The last letter and word spaces (their logs), and the word space they show (0: none
  // shown), looked at again every few spaces.
  static constexpr std::size_t kRecentSpaces = 16, kSpacesPerSplit = 4, kFewestInGroup = 3;
  static constexpr double kLongestSpace = 5.0;
  static constexpr double kLetterAtLeast = 0.7;  // of the learned letter space
  std::array<double, kRecentSpaces> recentSpaces{};
  std::size_t spacesNoted = 0;
  double wordSplit = 0;
  bool holding = true;  // a new sender: its first marks are held back
  std::vector<HeldEdge> heldEdges;
  std::vector<ReadCharacter> discarded;  // read from the start given while held
  // Dots within this share of the start's are those of a sender the start was given for.
  static constexpr double kSameDotShare = 0.25;
  bool startGiven = true;  // the start is the one given, not one taken from elements
  std::size_t heldMarks = 0;
  bool down = false;
  bool started = false;
  double lastEdge = 0;
  Spaced current;             // the piece being keyed, and the silence before it
  std::optional<Element> pendingGap;  // the gap before the mark being keyed
  std::vector<Spaced> group;  // pieces joined by silences that may be internal spaces
  bool spokeSinceWord = false;
  // The last character settled, for a letter space that might have joined it to the next.
  CodeKey lastCode;
  std::string lastShown;
  // Room kept between settlings, so that reading allocates nothing once it has grown.
  std::vector<CodeKey> pieceKeys;
  std::vector<double> cutCosts, gapCosts;
  CodeBook::Cut cutRoom;
  std::vector<ReadToken> tokens;
  std::vector<double> fitMarks, fitSilences;
};

}  // namespace landline
