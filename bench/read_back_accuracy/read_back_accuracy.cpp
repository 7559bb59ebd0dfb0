// How well the reader reads hand sending: a generated corpus of random words keyed with the
// timing model's element lengths, a jitter on every element, the speed drifting from 12 to
// 25 wpm and back within each text, American spacing, and five fists: even, light (marks
// 0.85 of their length, silences 1/0.85), heavy (the other way), and two that add or take a
// quarter unit to the marks and from the gaps; the reader starts at the trainer's default
// 15 wpm. Prints the share of characters read right per class for each fist and jitter, and
// "figure" lines for bench/table.sh. Then senders far from the start (speeds drifting 5 to 40
// wpm, light and heavy fists, letter and word spaces unlike the profile's, a recorded tape's
// lengths), a new reader for each text: characters per class, word spaces, and the first
// word alone. Then the reader's pace under floods of edges.
//
//   read_back_accuracy [CHARACTERS-PER-TEXT] [TEXTS-PER-FIST]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tools/hand_sending.hpp"

using namespace landline::testing;

namespace {

std::string shares(const Score& s, double* lowest = nullptr, std::string* worst = nullptr) {
  std::string out;
  for (int c = 0; c < 6; ++c) {
    double share = s.share(static_cast<CharClass>(c));
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.1f %%", c ? ", " : "", kClassNames[c], 100 * share);
    out += part;
    if (lowest && share < *lowest) *lowest = share, *worst = kClassNames[c];
  }
  return out;
}

// The reader's pace under floods of 200,000 edges: the edges a second it keeps up with, each flood
// fed in turns of 4096 edges (the most one turn of the keying loop takes from the key), and
// the longest turn. The worst flood sets the figure.
int floods() {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kEdges = 200000, kTurn = 4096;
  struct Flood {
    const char* name;
    std::vector<KeyedEdge> edges;
  };
  std::vector<Flood> all;
  auto add = [&](const char* name, auto at) {
    Flood f{name, {}};
    for (std::size_t i = 0; i < kEdges; ++i) f.edges.push_back({i % 2 == 0, at(i)});
    all.push_back(std::move(f));
  };
  add("one moment", [](std::size_t) { return 1.0; });
  add("0.1 ms apart", [](std::size_t i) { return 1 + 1e-4 * static_cast<double>(i); });
  add("batches of 64", [](std::size_t i) { return 1 + 0.004 * static_cast<double>(i / 64); });
  add("batches of 4000, 150 ms apart",
      [](std::size_t i) { return 1 + 0.15 * static_cast<double>(i / 4000); });
  add("5 ms apart", [](std::size_t i) { return 1 + 0.005 * static_cast<double>(i); });
  std::mt19937 random(5);
  std::uniform_real_distribution<double> step(0, 0.3);
  double now = 1;
  add("random 0 to 300 ms", [&](std::size_t) { return now += step(random); });
  std::string text = randomText(kEdges / 8, 9);
  Flood sending{"hand sending", keyText(text, Fist{})};
  sending.edges.resize(std::min(sending.edges.size(), kEdges));
  all.push_back(std::move(sending));
  double worstRate = std::numeric_limits<double>::infinity(), longestTurn = 0;
  const char* worst = "";
  for (const Flood& f : all) {
    landline::MorseReader reader(readerCodes(), seedAt(15));
    std::size_t characters = 0;
    double turnMost = 0;
    Clock::time_point start = Clock::now();
    for (std::size_t from = 0; from < f.edges.size(); from += kTurn) {
      Clock::time_point turn = Clock::now();
      std::size_t to = std::min(f.edges.size(), from + kTurn);
      for (std::size_t i = from; i < to; ++i) {
        characters += reader.feed(f.edges[i].down, f.edges[i].atSeconds).size();
      }
      characters += reader.advance(f.edges[to - 1].atSeconds).size();
      turnMost = std::max(turnMost, std::chrono::duration<double>(Clock::now() - turn).count());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double rate = static_cast<double>(f.edges.size()) / seconds;
    std::printf("reader flood: %-30s %9.0f edges/s, longest turn %.3f ms, %zu read\n", f.name,
                rate, turnMost * 1000, characters);
    if (rate < worstRate) worstRate = rate, worst = f.name;
    longestTurn = std::max(longestTurn, turnMost);
  }
  std::printf("figure reader_edges_per_s %.0f worst flood: %s\n", worstRate, worst);
  std::printf("figure reader_longest_turn_ms %.3f of 4096 edges, against 100 ms\n",
              longestTurn * 1000);
  return longestTurn < 0.1 ? 0 : 1;
}

// Senders unlike the trainer's start, each text a new sender read by a new reader that
// starts at 15 wpm: the share of characters read right per class, of word spaces read where
// they were sent (and how many were read where none was), and over each text's first word
// alone (its characters, and the share of texts whose first word was read exactly, its word
// space included).
struct Unlike {
  const char* name;
  std::function<std::vector<KeyedEdge>(const std::string&, unsigned)> key;
};

void unlikeFists(std::size_t characters, int texts) {
  auto fist = [](double from, double to, double scale, double weight, double stretch) {
    return [=](const std::string& text, unsigned seed) {
      Fist f;
      f.wpm = [from, to](double at) { return from * std::pow(to / from, at); };
      f.jitter = 0.1;
      f.scale = scale;
      f.weight = weight;
      f.stretch = stretch;
      f.seed = seed;
      return keyText(text, f);
    };
  };
  const Unlike classes[] = {
      {"drifting_5_to_40", fist(5, 40, 1, 0, 1)},
      {"drifting_40_to_5", fist(40, 5, 1, 0, 1)},
      {"light_8_to_30", fist(8, 30, 0.8, 0, 1)},
      {"heavy_30_to_8", fist(30, 8, 1 / 0.8, 0, 1)},
      {"heavy_weighted_20", fist(20, 20, 1, 0.3, 1)},
      {"spaces_stretched_1.6", fist(13, 13, 1, 0, 1.6)},
      {"spaces_stretched_2.5_light", fist(18, 18, 0.8, 0, 2.5)},
      {"tape", [](const std::string& text, unsigned seed) {
         Tape t = {{30, 35}, {150, 165}, {45, 55}, {130, 150}, {230, 245}, {400, 440}};
         t.seed = seed;
         return keyTape(text, t);
       }},
  };
  for (const Unlike& c : classes) {
    Score all, first;
    int firstExact = 0;
    for (int n = 0; n < texts; ++n) {
      unsigned seed = 7000 + static_cast<unsigned>(n) * 13;
      std::string text = randomText(characters, seed);
      std::string read = readEdges(c.key(text, seed + 5), seedAt(15));
      all.add(score(text, read));
      std::string sentFirst = text.substr(0, text.find(' '));
      std::string readFirst = read.substr(0, read.find(' '));
      first.add(score(sentFirst, readFirst));
      firstExact += read.compare(0, sentFirst.size() + 1, sentFirst + " ") == 0;
    }
    char spaces[160];
    std::snprintf(spaces, sizeof spaces,
                  "; word spaces %.1f %% of %ld (%ld read where none was); first word %.1f %% "
                  "of its characters, %d of %d exactly",
                  100 * all.spaceShare(), all.spacesSent, all.spacesExtra,
                  100 * [&] {
                    long sent = 0, right = 0;
                    for (int k = 0; k < 6; ++k) sent += first.sent[k], right += first.right[k];
                    return sent == 0 ? 1.0 : double(right) / double(sent);
                  }(),
                  firstExact, texts);
    std::printf("reader on unlike fists: %-26s %s%s\n", c.name, shares(all).c_str(), spaces);
    std::printf("figure reader_unlike_%s %s%s\n", c.name, shares(all).c_str(), spaces);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t characters = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  int texts = argc > 2 ? std::atoi(argv[2]) : 4;
  struct Weighting {
    const char* name;
    double scale, weight;
  };
  const Weighting fists[] = {{"even", 1, 0},
                             {"light", 0.85, 0},
                             {"heavy", 1 / 0.85, 0},
                             {"light_weighted", 1, -0.25},
                             {"heavy_weighted", 1, 0.25}};
  int failed = 0;
  for (double jitter : {0.10, 0.20}) {
    Score total;
    for (const Weighting& f : fists) {
      Score s;
      for (int n = 0; n < texts; ++n) {
        unsigned seed = static_cast<unsigned>(1000 * jitter) * 100 + n * 7 + 1;
        std::string text = randomText(characters, seed);
        Fist fist;
        fist.wpm = [](double at) { return at < 0.5 ? 12 + 26 * at : 25 - 26 * (at - 0.5); };
        fist.jitter = jitter;
        fist.scale = f.scale;
        fist.weight = f.weight;
        fist.seed = seed + 3;
        s.add(score(text, readEdges(keyText(text, fist), seedAt(15))));
      }
      std::printf("read_back: jitter %2.0f%%, %-14s fist: %s\n", jitter * 100, f.name,
                  shares(s).c_str());
      std::printf("figure read_back_%.0f_%s %s\n", jitter * 100, f.name, shares(s).c_str());
      total.add(s);
    }
    double target = jitter < 0.15 ? 0.99 : 0.95;
    double lowest = 2;
    std::string worst;
    std::string measured = shares(total, &lowest, &worst);
    long count = 0;
    for (int c = 0; c < 6; ++c) count += total.sent[c];
    std::printf("figure read_back_%.0f %s; lowest %s; %ld characters\n", jitter * 100,
                measured.c_str(), worst.c_str(), count);
    std::printf("figure read_back_%.0f_lowest %.4f target %.2f\n", jitter * 100, lowest, target);
    if (lowest < target) ++failed;
  }
  unlikeFists(characters / 4, texts * 5);
  failed += floods();
  return failed == 0 ? 0 : 1;
}
