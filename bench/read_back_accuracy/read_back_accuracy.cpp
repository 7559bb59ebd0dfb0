// How well the read-back reads hand sending: a generated corpus of random words keyed with
// the timing model's element lengths, a jitter on every element, the speed drifting from 12
// to 25 wpm and back within each text, even, heavy and light fists, American spacing; the
// reader starts at the trainer's default 15 wpm. Prints the share of characters read right
// per class for each jitter, and "figure" lines for bench/table.sh.
//
//   read_back_accuracy [CHARACTERS-PER-TEXT] [TEXTS-PER-FIST]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/hand_sending.hpp"

using namespace landline::testing;

int main(int argc, char** argv) {
  std::size_t characters = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  int texts = argc > 2 ? std::atoi(argv[2]) : 4;
  struct Weighting {
    const char* name;
    double weight;
  };
  const Weighting fists[] = {{"even", 0}, {"heavy", 0.25}, {"light", -0.25}};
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
        fist.weight = f.weight;
        fist.seed = seed + 3;
        s.add(score(text, readEdges(keyText(text, fist), seedAt(15))));
      }
      std::printf("read_back: jitter %2.0f%%, %-5s fist:", jitter * 100, f.name);
      for (int c = 0; c < 6; ++c) {
        std::printf(" %s %.2f%%", kClassNames[c], 100 * s.share(static_cast<CharClass>(c)));
      }
      std::printf("\n");
      total.add(s);
    }
    double target = jitter < 0.15 ? 0.99 : 0.95;
    std::string measured, worst;
    double lowest = 2;
    long count = 0;
    for (int c = 0; c < 6; ++c) {
      double share = total.share(static_cast<CharClass>(c));
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.1f %%", c ? ", " : "", kClassNames[c], 100 * share);
      measured += part;
      if (share < lowest) lowest = share, worst = kClassNames[c];
      count += total.sent[c];
    }
    std::printf("figure read_back_%.0f %s; lowest %s; %ld characters\n", jitter * 100,
                measured.c_str(), worst.c_str(), count);
    std::printf("figure read_back_%.0f_lowest %.4f target %.2f\n", jitter * 100, lowest, target);
    if (lowest < target) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
