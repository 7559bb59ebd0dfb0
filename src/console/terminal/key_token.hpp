#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "console/keyboard.hpp"

// What the pieces of the key decoder share: the keys that come as sequences, the modifier
// bits, and the token of one step of decoding.
namespace landline::key_decoding {

inline constexpr char kEscByte = '\x1b';
inline constexpr std::size_t kMaxSequence = 256;  // longer than any key: garbage, dropped

// The keys that come as sequences.
enum Key {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kBackTab,
};

// Modifier bits as xterm encodes them in its parameter (value - 1).
inline constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// One step of decoding: what the front of the pending bytes is.
struct Token {
  enum class Kind { Incomplete, Drop, Char, Break, Key, Answer } kind = Kind::Drop;
  std::size_t length = 0;
  std::string text;  // Char; Answer: the final byte
  Key key = kF1;     // Key
  int mods = 0;      // Key
  // A key as the kitty keyboard protocol reports it: its number there (0: none given) and
  // whether it is pressed, repeated or released; Char and Key then carry its key string,
  // Drop a key that has none (a modifier alone), Break Ctrl-C.
  int protocolKey = 0;
  KeyEvent::Action action = KeyEvent::Action::Press;
  bool reported = false;
};

inline Token incomplete() {
  return {Token::Kind::Incomplete, 0, {}, kF1, 0};
}
inline Token drop(std::size_t n) {
  return {Token::Kind::Drop, n, {}, kF1, 0};
}
inline Token chr(std::size_t n, std::string s) {
  return {Token::Kind::Char, n, std::move(s), kF1, 0};
}
inline Token key(std::size_t n, Key k, int mods) {
  return {Token::Kind::Key, n, {}, k, mods};
}

}  // namespace landline::key_decoding
