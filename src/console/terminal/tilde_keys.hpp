#pragma once

#include <optional>

#include "console/terminal/key_token.hpp"

namespace landline::key_decoding {

// The key of CSI n ~ (and rxvt's n $, n ^, n @) and the modifiers the number itself gives.
struct Tilde {
  Key key;
  int mods;
};
// Nothing for a number that is no key; the Linux console's Shift-F keys where it is one.
std::optional<Tilde> tildeKey(int n, bool linuxConsole);

}  // namespace landline::key_decoding
