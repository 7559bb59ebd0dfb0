#include <cstdint>
#include <cstring>
#include <random>

#include "console/machine.hpp"

namespace landline {

void Machine::randomize(float seed) {
  operation([&] {
    std::uint32_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    std::seed_seq sequence{bits};
    generator.seed(sequence);
  });
}

float Machine::nextRandom() {
  float r;
  operation([&] {
    // 24 bits fill a single's mantissa exactly: evenly spread, and never 1.
    r = static_cast<float>(generator() >> 8) * 0x1p-24f;
  });
  return r;
}

}  // namespace landline
