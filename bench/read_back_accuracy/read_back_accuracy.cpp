// How well the reader reads hand sending: a generated corpus of random words keyed with the
// timing model's element lengths, a jitter on every element, the speed drifting from 12 to
// 25 wpm and back within each text, American spacing, and five fists: even, light (marks
// 0.85 of their length, silences 1/0.85), heavy (the other way), and two that add or take a
// quarter unit to the marks and from the gaps; the reader starts at the trainer's default
// 15 wpm. Prints the share of characters read right per class for each fist and jitter, and
// "figure" lines for bench/table.sh.
//
//   read_back_accuracy [CHARACTERS-PER-TEXT] [TEXTS-PER-FIST]
#include <cstdio>
#include <cstdlib>
#include <string>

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
  return failed == 0 ? 0 : 1;
}
