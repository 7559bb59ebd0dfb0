#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace landline::key_decoding {

// The parameters and final byte of a CSI or SS3 sequence whose body starts at s[start].
struct Control {
  std::size_t length = 0;  // of the whole sequence, from the Esc
  std::vector<int> params;
  // The sub-parameters after a colon (the kitty keyboard protocol's event type), for the
  // parameter each follows.
  std::vector<std::vector<int>> subs;
  bool privateMarker = false;  // <, =, >, ?: not a key
  char marker = 0;             // the first of them
  bool intermediate = false;
  char final = 0;
};

// nullopt: cut short. length 0: malformed, the bytes before s[start + i] are dropped.
std::optional<Control> controlSequence(std::string_view s, std::size_t start, bool rxvtDollar);

// xterm's modifier parameter (2 = Shift, 5 = Ctrl, ...) as modifier bits.
int modsOf(const std::vector<int>& params);

}  // namespace landline::key_decoding
