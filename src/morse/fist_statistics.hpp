#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "morse/fist_model.hpp"
#include "morse/morse_reader.hpp"

namespace landline {

// The classes of a fist, in FistModel's order: the marks (dot, dash, long dash of L,
// extra-long dash of 0) and the silences (element gap, internal space, letter gap, word gap).
inline constexpr int kFistClasses = FistModel::kKinds;
// The histogram's axis: 0 to kFistAxisDots dots, kFistBinsPerDot cells a dot, each cell
// centred on its length (cell b holds b / kFistBinsPerDot dots, half a cell either way); a
// length beyond the axis counts in the last cell.
inline constexpr int kFistAxisDots = 12;
inline constexpr int kFistBinsPerDot = 5;
inline constexpr int kFistBins = kFistAxisDots * kFistBinsPerDot;
// The speed over the session in at most this many parts.
inline constexpr std::size_t kFistSpeedParts = 60;

// One class as the sending showed it, each length in dots of the sender's speed at the time.
struct FistClassFigures {
  long count = 0;
  double meanDots = 0;
  double spreadPercent = 0;  // the standard deviation, as a share of the mean
  std::array<long, kFistBins> bins{};
};

// A fist, summed up.
struct FistSummary {
  long marks = 0;          // every mark keyed, read or not
  long classified = 0;     // the characters read as a code, whose marks are classed
  double unitSeconds = 0;  // the sender's speed over the whole: the length of a dot unit
  std::array<FistClassFigures, kFistClasses> classes{};
  // The unit over the session, in at most kFistSpeedParts equal parts of what was keyed.
  std::vector<double> speedUnitSeconds;
  // Characters read otherwise than their nearest neighbour would have been, as "C not IE"
  // with how often, most frequent first.
  std::vector<std::pair<std::string, long>> closeCalls;
};

// Takes the same edges as a reader and what that reader settled, and sorts every mark and
// silence into the class the characters read give it: the marks by the read code's symbols,
// a silence inside a character as a gap or its internal space, one before a character as a
// letter gap, or as a word gap after the reader's word space. Marks of no code are counted,
// not classed. What it keeps is bounded, however long the sending.
class FistTally {
 public:
  // profileUnits: the element profile's lengths of the classes, in units, which tell the
  // speed from a dot and the gap after it (a fist's weight moves length between them).
  FistTally(const std::vector<ReaderCode>& codes,
            const std::array<double, kFistClasses>& profileUnits);

  // An edge as the reader was fed it.
  void edge(bool down, double atSeconds);
  // What the reader gave for the edges so far (from feed, advance or flush).
  void read(const std::vector<ReadCharacter>& characters);
  long marks() const { return markCount; }
  FistSummary summary() const;

  // The most elements kept for the summary; beyond, the marks are only counted.
  static constexpr std::size_t kMostElements = 250000;  // an hour and more of keying

 private:
  struct Mark {
    double spaceBefore = -1;  // -1: none (the first mark)
    double seconds = 0;
  };
  struct Classed {
    float seconds;
    unsigned char kind;
  };
  void keep(double seconds, int kind);
  void classify(const std::string& code, const std::vector<Mark>& marks);

  std::map<std::string, std::string> codeOfShown;
  std::array<double, kFistClasses> profile;
  std::vector<Mark> pending;  // marks the reader has not settled yet
  std::vector<Classed> elements;
  std::map<std::string, long> calls;
  long markCount = 0;
  long classifiedCount = 0;
  bool down = false, started = false, markSeen = false;
  double lastEdge = 0, downAt = 0, spaceBefore = -1;
  bool wordBefore = false;  // the reader gave a word space since the last character
};

}  // namespace landline
