#include "console/terminal/control_sequence.hpp"

#include "console/terminal/key_token.hpp"

namespace landline::key_decoding {

// nullopt: cut short. length 0: malformed, the bytes before s[start + i] are dropped.
std::optional<Control> controlSequence(std::string_view s, std::size_t start, bool rxvtDollar) {
  Control c;
  int value = -1;
  bool inSub = false;
  // A value ends at ';' (a new parameter), ':' (a sub-parameter of the same one) or the end.
  auto close = [&] {
    int v = value < 0 ? 0 : value;
    if (inSub) {
      c.subs.back().push_back(v);
    } else {
      c.params.push_back(v);
      c.subs.emplace_back();
    }
    value = -1;
  };
  for (std::size_t i = start; i < s.size(); ++i) {
    if (i >= kMaxSequence) {
      c.length = i;
      c.final = 0;
      return c;
    }
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= '0' && b <= '9') {
      if (c.intermediate) break;
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
      if (value > 99999) value = 99999;
    } else if (b == ';') {
      if (c.intermediate) break;
      close();
      inSub = false;
    } else if (b == ':') {
      if (c.intermediate) break;
      close();
      inSub = true;
    } else if (b >= 0x3B && b <= 0x3F) {
      if (c.intermediate) break;
      if (!c.privateMarker) c.marker = static_cast<char>(b);
      c.privateMarker = true;
    } else if (b == '$' && rxvtDollar && !c.privateMarker && !c.intermediate) {
      // rxvt ends its shifted keys with '$' where ECMA-48 has an intermediate byte.
      close();
      c.length = i + 1;
      c.final = '$';
      return c;
    } else if (b >= 0x20 && b <= 0x2F) {
      c.intermediate = true;
    } else if (b >= 0x40 && b <= 0x7E) {
      if (value >= 0 || !c.params.empty() || inSub) close();
      c.length = i + 1;
      c.final = static_cast<char>(b);
      return c;
    } else {
      // A control byte or a non-ASCII byte inside: the sequence was broken off there.
      c.length = i;
      c.final = 0;
      return c;
    }
  }
  return std::nullopt;
}

// xterm's modifier parameter (2 = Shift, 5 = Ctrl, ...) as modifier bits.
int modsOf(const std::vector<int>& params) {
  if (params.size() < 2 || params[1] < 2) return 0;
  return (params[1] - 1) & (kShift | kAlt | kCtrl | kMeta);
}

}  // namespace landline::key_decoding
