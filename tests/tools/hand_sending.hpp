#pragma once

// Generated hand sending for the Morse reader: texts of the code table's characters keyed
// with the timing model's element lengths, a jitter on every element, a speed that drifts,
// and a fist that weights its dots; and a score of what was read against what was sent.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/sound_sink.hpp"
#include "morse/morse_reader.hpp"

namespace landline::testing {

// The shipped code table, index order, as the reader is given it (52 and 53 both show ").
inline const std::vector<ReaderCode>& readerCodes() {
  static const std::vector<ReaderCode> codes = [] {
    static const char* const strings[] = {
        ".-",        "-...",     ".. .",        "-..",     ".",        ".-.",     "--.",
        "....",      "..",       "-.-.",        "-.-",     "=",        "--",      "-.",
        ". .",       ".....",    "..-.",        ". ..",    "...",      "-",       "..-",
        "...-",      ".--",      ".-..",        ".. ..",   "... .",    "_",       ".--.",
        "..-..",     "...-.",    "....-",       "---",     "......",   "--..",    "-....",
        "-..-",      "..--..",   ".-.-",        "-..-.",   "..- -",    "-.- . .", "..-. .-..",
        ".... .-..", "..... -.", "..... .. ..", "... ..",  ". ...",    "---.",    "----",
        "... .-..",  ".-.-.",    "...-.-",      "..-. -.", "..-. -.-."};
    static const char shown[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/:'-();&!=$+*\"\"";
    std::vector<ReaderCode> out;
    for (int i = 0; i < 54; ++i) out.push_back({strings[i], std::string(1, shown[i])});
    return out;
  }();
  return codes;
}

// The character classes of the score.
enum class CharClass { Letter, SpacedLetter, L, Zero, Digit, Punctuation };
inline constexpr std::array<const char*, 6> kClassNames = {"letters", "spaced letters", "L", "0",
                                                           "digits",  "punctuation"};
inline CharClass classOf(char c) {
  if (c == 'L') return CharClass::L;
  if (c == '0') return CharClass::Zero;
  if (std::string_view("CORYZ").find(c) != std::string_view::npos) return CharClass::SpacedLetter;
  if (c >= 'A' && c <= 'Z') return CharClass::Letter;
  if (c >= '1' && c <= '9') return CharClass::Digit;
  return CharClass::Punctuation;
}

inline const std::string& codeOf(char c) {
  for (const ReaderCode& code : readerCodes()) {
    if (code.shown[0] == c) return code.codeString;
  }
  static const std::string none;
  return none;
}

// The timing model's unit at a character speed, in seconds: 21.25 ticks of the standard
// speed adjust per wpm, a tick as the speaker plays it.
inline double unitSeconds(double wpm) {
  constexpr double kTickSeconds = 33 * kSpeakerPeriodSeconds;
  return 21.25 * 1.229167 / wpm * kTickSeconds;
}

// The reader's start as the trainer gives it: the shipped profile at one speed.
inline ReaderSeed seedAt(double wpm) {
  double u = unitSeconds(wpm);
  return {u, 3 * u, 6 * u, 9 * u, u, 3 * u, 4 * u, 8 * u};
}

struct Fist {
  // The speed at a point of the text (0 at its start, 1 at its end), in wpm.
  std::function<double(double)> wpm = [](double) { return 15.0; };
  double jitter = 0;   // every element's length times 1 + jitter * uniform(-1, 1)
  double weight = 0;   // marks longer by this many units, silences shorter by as much
  double stretch = 1;  // letter and word spaces in units times this
  double scale = 1;    // every mark times this, every silence divided by it (a light fist < 1)
  double longDash = 6;  // the long dash of L, in units
  unsigned seed = 1;
};

struct KeyedEdge {
  bool down;
  double atSeconds;
};

// The edges of a text (words of the table's characters separated by blanks) keyed by a fist.
inline std::vector<KeyedEdge> keyText(const std::string& text, const Fist& fist) {
  std::mt19937 random(fist.seed);
  std::uniform_real_distribution<double> spread(-1, 1);
  std::vector<KeyedEdge> edges;
  double now = 1;
  auto jittered = [&](double units, double u) {
    return std::max(0.002, units * u * (1 + fist.jitter * spread(random)));
  };
  const double w = fist.weight;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    double u = unitSeconds(fist.wpm(text.size() > 1 ? double(i) / (text.size() - 1) : 0));
    if (c == ' ') continue;
    const std::string& code = codeOf(c);
    for (std::size_t s = 0; s < code.size(); ++s) {
      char symbol = code[s];
      if (symbol == ' ') continue;
      double units = (symbol == '.' ? 1 : symbol == '-' ? 3 : symbol == '=' ? fist.longDash : 9) + w;
      edges.push_back({true, now});
      now += jittered(units * fist.scale, u);
      edges.push_back({false, now});
      // The silence after the mark, counted from its end: a gap, an internal space, or the
      // letter or word space after the character.
      double after;
      if (s + 1 < code.size()) {
        after = code[s + 1] == ' ' ? 3 - w : 1 - w;
      } else {
        bool wordEnds = i + 1 < text.size() && text[i + 1] == ' ';
        after = (wordEnds ? 8 : 4) * fist.stretch - w;
      }
      now += jittered(after / fist.scale, u);
    }
  }
  return edges;
}

// A sender's lengths in ms, each element drawn evenly from its range, as a recorded tape
// shows them: nothing like the profile's proportions.
struct Tape {
  double dot[2], dash[2], gap[2], internal[2], letter[2], word[2];
  double heldDashMs = 0;  // where above 0, the first dash of each longer code held this long
  unsigned seed = 1;
};

// The edges of a text keyed with a tape's lengths (long dashes twice and three times a dash).
inline std::vector<KeyedEdge> keyTape(const std::string& text, const Tape& tape) {
  std::mt19937 random(tape.seed);
  auto pick = [&random](const double (&range)[2]) {
    return std::uniform_real_distribution<double>(range[0], range[1])(random) / 1000;
  };
  std::vector<KeyedEdge> edges;
  double now = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    const std::string& code = codeOf(text[i]);
    // A mark alone held long is a long dash: only a dash among other marks is held.
    bool held = tape.heldDashMs > 0 && code.size() > 1;
    for (std::size_t s = 0; s < code.size(); ++s) {
      char symbol = code[s];
      if (symbol == ' ') continue;
      double mark = symbol == '.' ? pick(tape.dot) : pick(tape.dash);
      if (symbol == '=') mark *= 2;
      if (symbol == '_') mark *= 3;
      if (symbol == '-' && held) mark = tape.heldDashMs / 1000, held = false;
      edges.push_back({true, now});
      now += mark;
      edges.push_back({false, now});
      if (s + 1 < code.size()) {
        now += code[s + 1] == ' ' ? pick(tape.internal) : pick(tape.gap);
      } else {
        now += i + 1 < text.size() && text[i + 1] == ' ' ? pick(tape.word) : pick(tape.letter);
      }
    }
  }
  return edges;
}

// A text of random words (1 to 6 characters) drawn evenly from the table's characters.
inline std::string randomText(
    std::size_t characters, unsigned seed,
    const std::string& alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/:'-();&!=$+*\"") {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> wordLength(1, 6);
  std::string text;
  std::size_t count = 0;
  while (count < characters) {
    if (!text.empty()) text += ' ';
    for (int n = wordLength(random); n > 0 && count < characters; --n, ++count) {
      text += alphabet[pick(random)];
    }
  }
  return text;
}

// What the reader makes of the edges, with the time running on after the last one.
inline std::string readEdges(const std::vector<KeyedEdge>& edges, const ReaderSeed& seed,
                             std::vector<std::string>* feedback = nullptr) {
  MorseReader reader(readerCodes(), seed);
  reader.setFeedback(feedback != nullptr);
  std::string out;
  auto take = [&](const std::vector<ReadCharacter>& read) {
    for (const ReadCharacter& c : read) {
      out += c.text;
      if (feedback && !c.feedback.empty()) feedback->push_back(c.feedback);
    }
  };
  for (const KeyedEdge& e : edges) take(reader.feed(e.down, e.atSeconds));
  if (!edges.empty()) take(reader.advance(edges.back().atSeconds + 60));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// How many of the sent characters of each class were read right: the read text aligned to
// the sent one by the fewest edits (a character read as two is one wrong).
struct Score {
  std::array<long, 6> sent{}, right{};
  // Word spaces sent and read where they were, and read where none was.
  long spacesSent = 0, spacesRight = 0, spacesExtra = 0;
  void add(const Score& o) {
    for (int i = 0; i < 6; ++i) sent[i] += o.sent[i], right[i] += o.right[i];
    spacesSent += o.spacesSent, spacesRight += o.spacesRight, spacesExtra += o.spacesExtra;
  }
  double spaceShare() const {
    return spacesSent == 0 ? 1.0 : double(spacesRight) / double(spacesSent);
  }
  double share(CharClass c) const {
    auto i = static_cast<int>(c);
    return sent[i] == 0 ? 1.0 : double(right[i]) / double(sent[i]);
  }
};

inline Score score(const std::string& sent, const std::string& read) {
  // A banded alignment: the two stay within a few characters of each other.
  const long n = static_cast<long>(sent.size()), m = static_cast<long>(read.size());
  const long band = 64 + std::abs(n - m);
  const long width = 2 * band + 1;
  constexpr int kFar = 1 << 29;
  std::vector<int> cost((n + 1) * width, kFar);
  auto at = [&](long i, long j) -> int& { return cost[i * width + (j - i + band)]; };
  auto inBand = [&](long i, long j) { return j >= 0 && j <= m && std::abs(j - i) <= band; };
  at(0, 0) = 0;
  for (long j = 1; inBand(0, j); ++j) at(0, j) = static_cast<int>(j);
  for (long i = 1; i <= n; ++i) {
    for (long j = std::max(0L, i - band); j <= std::min(m, i + band); ++j) {
      int best = kFar;
      if (inBand(i - 1, j)) best = at(i - 1, j) + 1;
      if (j > 0 && inBand(i, j - 1)) best = std::min(best, at(i, j - 1) + 1);
      if (j > 0 && inBand(i - 1, j - 1)) {
        best = std::min(best, at(i - 1, j - 1) + (sent[i - 1] == read[j - 1] ? 0 : 1));
      }
      at(i, j) = best;
    }
  }
  Score s;
  long i = n, j = m;
  while (i > 0) {
    bool match =
        j > 0 && inBand(i - 1, j - 1) && sent[i - 1] == read[j - 1] && at(i, j) == at(i - 1, j - 1);
    if (sent[i - 1] != ' ') {
      auto k = static_cast<int>(classOf(sent[i - 1]));
      ++s.sent[k];
      if (match) ++s.right[k];
    } else {
      ++s.spacesSent;
      if (match) ++s.spacesRight;
    }
    if (match) {
      --i, --j;
    } else if (j > 0 && inBand(i - 1, j - 1) && at(i, j) == at(i - 1, j - 1) + 1) {
      if (read[j - 1] == ' ') ++s.spacesExtra;
      --i, --j;
    } else if (inBand(i - 1, j) && at(i, j) == at(i - 1, j) + 1) {
      --i;
    } else {
      if (read[j - 1] == ' ') ++s.spacesExtra;
      --j;
    }
  }
  for (; j > 0; --j) s.spacesExtra += read[j - 1] == ' ';
  return s;
}

}  // namespace landline::testing
