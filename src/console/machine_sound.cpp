#include "console/machine.hpp"

namespace landline {

void Machine::playSound(int, float) {}

}  // namespace landline
