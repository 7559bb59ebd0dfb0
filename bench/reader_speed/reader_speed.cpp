// The reader's pace on a generated code list, and a digest of what it reads from a large
// generated corpus, edge for edge.
//
//   reader_speed codes FILE    writes the code list (PyKOB's form: -n open, +n closed, in ms,
//                              one element a line) that the pace is measured on
//   reader_speed pace          the edges a second the reader reads that list at ("figure" line)
//   reader_speed digest        what the reader settles after every edge of the corpus, with
//                              its feedback lines, as one FNV-1a digest and a count; then the
//                              text alone, read without feedback as the pace reads it, over
//                              the corpus and the pace's list: a change to the reader's speed
//                              must leave both as they were
//
// The code list is random words keyed by generated fists (even, light, heavy; 10 % jitter;
// the speed drifting from 12 to 25 wpm and back), as a day of wire traffic or a recording
// would hand it on; the reader starts at 15 wpm, as PyKOB's is started for the comparison.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hand_sending.hpp"

using namespace landline::testing;

namespace {

// The code list: each mark and silence in whole ms, silences negative, as a wire carries it.
std::vector<int> codeList() {
  std::vector<int> codes;
  const double scales[] = {1, 0.85, 1 / 0.85};
  for (int n = 0; n < 30; ++n) {
    unsigned seed = 500 + static_cast<unsigned>(n);
    std::string text = randomText(4000, seed);
    Fist fist;
    fist.wpm = [](double at) { return at < 0.5 ? 12 + 26 * at : 25 - 26 * (at - 0.5); };
    fist.jitter = 0.10;
    fist.scale = scales[n % 3];
    fist.seed = seed + 3;
    std::vector<KeyedEdge> edges = keyText(text, fist);
    double last = 0;
    for (const KeyedEdge& e : edges) {
      int ms = std::max(1, static_cast<int>(std::lround((e.atSeconds - last) * 1000)));
      codes.push_back(e.down ? -ms : ms);
      last = e.atSeconds;
    }
  }
  return codes;
}

// The edges of a code list, at the times its lengths add up to.
std::vector<KeyedEdge> edgesOf(const std::vector<int>& codes) {
  std::vector<KeyedEdge> edges;
  double now = 0;
  for (int c : codes) {
    if (c > 0) edges.push_back({true, now});
    now += std::abs(c) / 1000.0;
    if (c > 0) edges.push_back({false, now});
  }
  return edges;
}

int pace() {
  using Clock = std::chrono::steady_clock;
  std::vector<KeyedEdge> edges = edgesOf(codeList());
  double best = 0;
  std::size_t characters = 0;
  for (int run = 0; run < 5; ++run) {
    landline::MorseReader reader(readerCodes(), seedAt(15));
    characters = 0;
    // As a caller that keeps its vector from turn to turn: nothing is allocated per edge.
    std::vector<landline::ReadCharacter> read;
    read.reserve(64);
    Clock::time_point start = Clock::now();
    for (const KeyedEdge& e : edges) {
      read.clear();
      reader.feed(e.down, e.atSeconds, read);
      characters += read.size();
    }
    read.clear();
    reader.advance(edges.back().atSeconds + 60, read);
    characters += read.size();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(edges.size()) / seconds);
  }
  std::printf("reader: %zu edges of generated hand sending, %zu characters and spaces read\n",
              edges.size(), characters);
  std::printf("figure reader_list_edges_per_s %.0f best of 5 runs, %zu edges\n", best,
              edges.size());
  return 0;
}

struct Digest {
  std::uint64_t hash = 1469598103934665603ull;
  std::size_t items = 0;
  void add(const std::string& s) {
    for (unsigned char c : s) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xffu) * 1099511628211ull;
    ++items;
  }
};

// Fists and speeds far apart, floods of edges, and the seeding from a code list, so that a
// change anywhere in the reader shows; read with feedback or without (the pace's way).
void readCorpus(bool feedback, Digest& d, std::size_t& edgesRead) {
  auto take = [&](const std::vector<landline::ReadCharacter>& read) {
    for (const landline::ReadCharacter& c : read) {
      d.add(c.text);
      d.add(c.feedback);
    }
  };
  auto run = [&](const std::vector<KeyedEdge>& edges, const landline::ReaderSeed& seed,
                 const std::vector<int>* seedCodes) {
    landline::MorseReader reader(readerCodes(), seed);
    reader.setFeedback(feedback);
    if (seedCodes) reader.seedFromElements(*seedCodes);
    for (const KeyedEdge& e : edges) {
      take(reader.feed(e.down, e.atSeconds));
      d.add("|");
      ++edgesRead;
    }
    if (!edges.empty()) take(reader.advance(edges.back().atSeconds + 1.5));
    take(reader.flush());
  };
  struct Weighting {
    double scale, weight, stretch;
  };
  const Weighting fists[] = {{1, 0, 1},     {0.85, 0, 1},  {1 / 0.85, 0, 1}, {1, -0.25, 1},
                             {1, 0.25, 1},  {1, 0, 1.6},   {0.7, 0, 2.5},    {1.3, 0.2, 0.8}};
  const double speeds[][2] = {{12, 25}, {5, 8}, {18, 40}, {25, 25}, {8, 30}};
  unsigned seed = 1;
  for (const Weighting& f : fists) {
    for (const auto& speed : speeds) {
      for (double jitter : {0.05, 0.15, 0.3}) {
        std::string text = randomText(600, seed);
        Fist fist;
        double low = speed[0], high = speed[1];
        fist.wpm = [low, high](double at) { return low + (high - low) * std::sin(3.14159 * at); };
        fist.jitter = jitter;
        fist.scale = f.scale;
        fist.weight = f.weight;
        fist.stretch = f.stretch;
        fist.seed = seed + 3;
        std::vector<KeyedEdge> edges = keyText(text, fist);
        run(edges, seedAt(15), nullptr);
        if (seed % 4 == 0) {
          std::vector<int> codes;
          double last = 0;
          for (std::size_t i = 0; i < edges.size() && i < 400; ++i) {
            int ms = std::max(1, static_cast<int>(std::lround((edges[i].atSeconds - last) * 1000)));
            codes.push_back(edges[i].down ? -ms : ms);
            last = edges[i].atSeconds;
          }
          run(edges, seedAt(20), &codes);
        }
        ++seed;
      }
    }
  }
  // Floods: edges at one moment, far too fast, far too slow, and random.
  std::vector<KeyedEdge> flood;
  for (int i = 0; i < 20000; ++i) flood.push_back({i % 2 == 0, 1 + 1e-4 * i});
  run(flood, seedAt(15), nullptr);
  flood.clear();
  for (int i = 0; i < 2000; ++i) flood.push_back({i % 2 == 0, 1 + 0.7 * i});
  run(flood, seedAt(15), nullptr);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(0, 0.4);
  double now = 1;
  flood.clear();
  for (int i = 0; i < 40000; ++i) flood.push_back({i % 2 == 0, now += step(random)});
  run(flood, seedAt(15), nullptr);
}

// The digest with feedback, and one of the text alone read without it: the corpus again and
// the pace's code list, edge by edge.
int digest() {
  Digest d;
  std::size_t edgesRead = 0;
  readCorpus(true, d, edgesRead);
  std::printf("reader digest %016llx over %zu edges, %zu items\n",
              static_cast<unsigned long long>(d.hash), edgesRead, d.items);
  Digest plain;
  std::size_t plainEdges = 0;
  readCorpus(false, plain, plainEdges);
  std::vector<KeyedEdge> edges = edgesOf(codeList());
  landline::MorseReader reader(readerCodes(), seedAt(15));
  std::vector<landline::ReadCharacter> read;
  for (const KeyedEdge& e : edges) {
    read.clear();
    reader.feed(e.down, e.atSeconds, read);
    for (const landline::ReadCharacter& c : read) plain.add(c.text);
    plain.add("|");
  }
  read.clear();
  reader.advance(edges.back().atSeconds + 60, read);
  for (const landline::ReadCharacter& c : read) plain.add(c.text);
  plainEdges += edges.size();
  std::printf("reader digest without feedback %016llx over %zu edges, %zu items\n",
              static_cast<unsigned long long>(plain.hash), plainEdges, plain.items);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "codes") == 0) {
    FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    for (int c : codeList()) std::fprintf(f, "%d\n", c);
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "pace") == 0) return pace();
  if (argc == 2 && std::strcmp(argv[1], "digest") == 0) return digest();
  std::fprintf(stderr, "usage: reader_speed codes FILE | pace | digest\n");
  return 2;
}
