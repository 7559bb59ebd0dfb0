#pragma once

#include <limits>

namespace landline {

// The deadline of a wait that only news from a device can end.
inline constexpr double kForever = std::numeric_limits<double>::infinity();

}  // namespace landline
