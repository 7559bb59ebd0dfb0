// How well the reader reads hand sending: a generated corpus of random words keyed with the
// timing model's element lengths, a jitter on every element, the speed drifting from 12 to
// 25 wpm and back within each text, American spacing, and five fists: even, light (marks
// 0.85 of their length, silences 1/0.85), heavy (the other way), and two that add or take a
// quarter unit to the marks and from the gaps; the reader starts at the trainer's default
// 15 wpm. Prints the share of characters read right per class for each fist and jitter, and
// "figure" lines for bench/table.sh. Then the reader's pace under floods of edges.
//
//   read_back_accuracy [CHARACTERS-PER-TEXT] [TEXTS-PER-FIST]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  failed += floods();
  return failed == 0 ? 0 : 1;
}
