#pragma once

#include "trainer/element_profile.hpp"

namespace landline {

struct Trainer;

// Reads A-ELE.DTA from the current folder into t.profile.
void readElementProfile(Trainer& t);

}  // namespace landline
