#include "console/terminal/kitty_keys.hpp"

#include "console/cp437.hpp"

namespace landline::key_decoding {

// What the kitty keyboard protocol's event type (the sub-parameter after the modifiers)
// says the key did.
KeyEvent::Action actionOf(const Control& c) {
  if (c.subs.size() < 2 || c.subs[1].empty()) return KeyEvent::Action::Press;
  switch (c.subs[1][0]) {
    case 2:
      return KeyEvent::Action::Repeat;
    case 3:
      return KeyEvent::Action::Release;
    default:
      return KeyEvent::Action::Press;
  }
}

// The keys of the kitty keyboard protocol's "CSI number ; modifiers u": text keys by their
// Unicode value (the unshifted key), Esc, Enter, Tab and Backspace by their codes, the keypad
// and the modifier keys by numbers of the private use area.
Token protocolKey(const Control& c) {
  if (c.params.empty() || c.params[0] == 0) return drop(c.length);
  const int code = c.params[0];
  const int mods = modsOf(c.params);
  constexpr int kKeypadZero = 57399, kKeypadEqual = 57415, kKeypadLeft = 57417,
                kKeypadDelete = 57426, kPrivateUse = 57344;
  Token t = drop(c.length);
  if (code == 27) {
    t = chr(c.length, keys::kEsc);
  } else if (code == 13) {
    t = chr(c.length, keys::kEnter);
  } else if (code == 9) {
    t = (mods & kShift) ? key(c.length, kBackTab, 0) : chr(c.length, keys::kTab);
  } else if (code == 127 || code == 8) {
    t = chr(c.length, keys::kBackspace);
  } else if ((mods & kCtrl) && code >= 'a' && code <= 'z') {
    if (code == 'c')
      t = {Token::Kind::Break, c.length, {}, kF1, 0};  // Ctrl-C acts as Ctrl-Break
    else
      t = chr(c.length, std::string(1, static_cast<char>(code - 'a' + 1)));
  } else if (code >= 32 && code < 127) {
    int ch = (mods & kShift) && code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    t = chr(c.length, std::string(1, static_cast<char>(ch)));
  } else if (code >= kKeypadZero && code <= kKeypadEqual) {
    t = code == kKeypadEqual - 1
            ? chr(c.length, keys::kEnter)
            : chr(c.length, std::string(1, "0123456789./*-+\r="[code - kKeypadZero]));
  } else if (code >= kKeypadLeft && code <= kKeypadDelete) {
    static constexpr Key pad[] = {kLeft, kRight, kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kIns, kDel};
    t = key(c.length, pad[code - kKeypadLeft], mods);
  } else if (code >= 128 && code < kPrivateUse) {
    int glyph = cp437::fromUnicode(static_cast<char32_t>(code));
    if (glyph >= 0) t = chr(c.length, std::string(1, static_cast<char>(glyph)));
  }
  t.protocolKey = code;
  t.action = actionOf(c);
  t.reported = true;
  // Ctrl-C breaks once, when pressed.
  if (t.kind == Token::Kind::Break && t.action != KeyEvent::Action::Press)
    t.kind = Token::Kind::Drop;
  return t;
}

}  // namespace landline::key_decoding
