#include "console/terminal/key_decoder.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "console/cp437.hpp"
#include "console/terminal/control_sequence.hpp"
#include "console/terminal/key_token.hpp"
#include "console/terminal/kitty_keys.hpp"
#include "console/terminal/tilde_keys.hpp"

namespace landline {

using namespace key_decoding;

namespace {

// The scan codes a PC gives each key that comes as a sequence, plain and with each modifier
// (0: the PC has no code of its own, the plain key is given).
struct KeyCodes {
  int plain, shift, ctrl, alt;
};
constexpr KeyCodes kCodes[] = {
    {keys::functionCode(1), 84, 94, 104},
    {keys::functionCode(2), 85, 95, 105},
    {keys::functionCode(3), 86, 96, 106},
    {keys::functionCode(4), 87, 97, 107},
    {keys::functionCode(5), 88, 98, 108},
    {keys::functionCode(6), 89, 99, 109},
    {keys::functionCode(7), 90, 100, 110},
    {keys::functionCode(8), 91, 101, 111},
    {keys::functionCode(9), 92, 102, 112},
    {keys::functionCode(10), 93, 103, 113},
    {keys::functionCode(11), 135, 137, 139},
    {keys::functionCode(12), 136, 138, 140},
    {keys::kUp, 0, 141, 152},
    {keys::kDown, 0, 145, 160},
    {keys::kLeft, 0, 115, 155},
    {keys::kRight, 0, 116, 157},
    {keys::kHome, 0, 119, 151},
    {keys::kEnd, 0, 117, 159},
    {keys::kPageUp, 0, 132, 153},
    {keys::kPageDown, 0, 118, 161},
    {keys::kInsert, 0, 146, 162},
    {keys::kDelete, 0, 147, 163},
    {keys::kBackTab, 0, 0, 0},
};

std::string scanString(Key key, int mods) {
  const KeyCodes& k = kCodes[key];
  int code = 0;
  // A PC gives the Alt code when Alt is held, else the Ctrl code, else the Shift code.
  if (mods & (kAlt | kMeta))
    code = k.alt;
  else if (mods & kCtrl)
    code = k.ctrl;
  else if (mods & kShift)
    code = k.shift;
  return keys::scan(code != 0 ? code : k.plain);
}

// A UTF-8 character at s[0]: its length and code point, or nullopt when malformed;
// length 0 when it is cut short.
struct Utf8 {
  std::size_t length;
  char32_t c;
};
std::optional<Utf8> utf8At(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    n = 2, c = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    n = 3, c = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    n = 4, c = b0 & 0x07;
  else
    return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return Utf8{0, 0};
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8{n, c};
}

// A plain byte or a UTF-8 character that is no escape.
Token character(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b == 3) return {Token::Kind::Break, 1, {}, kF1, 0};  // Ctrl-C acts as Ctrl-Break
  if (b == 127 || b == 8) return chr(1, keys::kBackspace);
  if (b == 0) return drop(1);  // Ctrl-Space: the PC has no key string for it
  if (b < 0x80) return chr(1, std::string(1, static_cast<char>(b)));
  auto u = utf8At(s);
  if (!u) return drop(1);
  if (u->length == 0) return incomplete();
  int code = cp437::fromUnicode(u->c);
  if (code < 0) return drop(u->length);
  return chr(u->length, std::string(1, static_cast<char>(code)));
}

std::optional<Key> letterKey(char f) {
  switch (f) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    case 'Z':
      return kBackTab;
    default:
      return std::nullopt;
  }
}

Token legacyKey(const Control& control, bool linuxConsole);

Token answer(std::size_t n, char final) {
  Token t{Token::Kind::Answer, n, std::string(1, final), kF1, 0};
  return t;
}

Token csi(std::string_view s, bool linuxConsole) {
  // s starts with Esc [
  if (s.size() < 3) return incomplete();
  if (s[2] == '[') {  // Linux console F1..F5: Esc [ [ A..E
    if (s.size() < 4) return incomplete();
    char f = s[3];
    if (f >= 'A' && f <= 'E') return key(4, static_cast<Key>(kF1 + (f - 'A')), 0);
    auto b = static_cast<unsigned char>(f);
    return drop(b >= 0x40 && b <= 0x7E ? 4 : 3);
  }
  if (s[2] == 'M') {  // X10 mouse report: three raw bytes follow
    return s.size() < 6 ? incomplete() : drop(6);
  }
  auto c = controlSequence(s, 2, true);
  if (!c) return incomplete();
  if (c->final == 0) return drop(c->length);
  // The terminal's answers to the queries of the kitty keyboard protocol and the device
  // attributes; every other report (mouse, focus, cursor) is dropped.
  if (c->privateMarker && c->marker == '?' && !c->intermediate &&
      (c->final == 'u' || c->final == 'c')) {
    return answer(c->length, c->final);
  }
  if (c->privateMarker || c->intermediate) return drop(c->length);
  if (c->final == 'u') return protocolKey(*c);
  Token t = legacyKey(*c, linuxConsole);
  // With the kitty keyboard protocol these keys say whether they were pressed, repeated or
  // released.
  if (c->subs.size() >= 2 && !c->subs[1].empty()) {
    t.action = actionOf(*c);
    t.reported = true;
  }
  return t;
}

// A key of the xterm and vt220 forms: CSI number ~, CSI 1 ; modifiers letter.
Token legacyKey(const Control& control, bool linuxConsole) {
  const Control* c = &control;
  const std::vector<int>& p = c->params;
  switch (c->final) {
    case '~':
    case '$':
    case '^':
    case '@': {
      if (p.empty()) return drop(c->length);
      auto t = tildeKey(p[0], linuxConsole);
      if (!t) return drop(c->length);
      int mods = t->mods | modsOf(p);
      if (c->final == '$') mods |= kShift;
      if (c->final == '^') mods |= kCtrl;
      if (c->final == '@') mods |= kCtrl | kShift;
      return key(c->length, t->key, mods);
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Shift-arrows
      if (!p.empty()) return drop(c->length);
      static constexpr Key arrows[] = {kUp, kDown, kRight, kLeft};
      return key(c->length, arrows[c->final - 'a'], kShift);
    }
    default: {
      auto k = letterKey(c->final);
      if (!k) return drop(c->length);
      // Plain (CSI A) or with a modifier (CSI 1;5A); a lone number (CSI 2A) is a cursor
      // movement, never a key.
      if (!p.empty() && !(p.size() >= 2 && p[0] <= 1)) return drop(c->length);
      int mods = modsOf(p);
      if (*k == kBackTab) mods = 0;
      return key(c->length, *k, mods);
    }
  }
}

Token ss3(std::string_view s) {
  // s starts with Esc O
  if (s.size() < 3) return incomplete();
  auto c = controlSequence(s, 2, false);
  if (!c) return incomplete();
  if (c->final == 0 || c->privateMarker || c->intermediate) return drop(c->length);
  char f = c->final;
  // Old xterms put the modifier alone: Esc O 5 A.
  int mods = 0;
  if (c->params.size() == 1 && c->params[0] >= 2)
    mods = (c->params[0] - 1) & 15;
  else if (c->params.size() >= 2)
    mods = modsOf(c->params);
  if (f >= 'a' && f <= 'd') {  // rxvt Ctrl-arrows
    static constexpr Key arrows[] = {kUp, kDown, kRight, kLeft};
    return key(c->length, arrows[f - 'a'], kCtrl);
  }
  // The numeric keypad in application mode.
  if (f == 'M') return chr(c->length, keys::kEnter);
  if (f >= 'j' && f <= 'y') return chr(c->length, std::string(1, "*+,-./0123456789"[f - 'j']));
  if (f == 'X') return chr(c->length, "=");
  auto k = letterKey(f);
  if (!k || *k == kBackTab) return drop(c->length);
  return key(c->length, *k, mods);
}

// OSC, DCS, SOS, PM and APC strings: up to BEL or ST (Esc \).
Token controlString(std::string_view s) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (i >= kMaxSequence) return drop(i);
    if (s[i] == '\a') return drop(i + 1);
    if (s[i] == kEscByte) {
      if (i + 1 >= s.size()) return incomplete();
      return drop(s[i + 1] == '\\' ? i + 2 : i);  // another Esc ends a broken string
    }
  }
  return incomplete();
}

Token escape(std::string_view s, bool final, bool linuxConsole) {
  if (s.size() < 2) return final ? chr(1, keys::kEsc) : incomplete();
  // In a run of Escs only the last two can start a key (rxvt's Alt): each one before them
  // is the Esc key, taken at once, so that a long run costs neither time nor stack.
  if (s.size() >= 3 && s[1] == kEscByte && s[2] == kEscByte) return chr(1, keys::kEsc);
  Token t;
  switch (s[1]) {
    case '[':
      t = csi(s, linuxConsole);
      break;
    case 'O':
      t = ss3(s);
      break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      t = controlString(s);
      break;
    case kEscByte: {
      // Esc Esc [ ... is rxvt's Alt with a key; otherwise the first Esc is a key of its own.
      Token inner = escape(s.substr(1), final, linuxConsole);
      // A report begun behind it is no key, so the first Esc is one of its own at once.
      if (inner.kind == Token::Kind::Incomplete && s.substr(1).starts_with("\x1b[?")) {
        return chr(1, keys::kEsc);
      }
      if (inner.kind == Token::Kind::Incomplete) return inner;
      if (inner.kind == Token::Kind::Key) {
        inner.length += 1;
        inner.mods |= kAlt;
        return inner;
      }
      return chr(1, keys::kEsc);
    }
    default:
      // Esc and a character are two keys: the console gives Esc plus a key no Alt meaning,
      // and a fast typist or a paste puts them this close.
      return chr(1, keys::kEsc);
  }
  if (t.kind == Token::Kind::Incomplete && final) {
    // Esc and one more byte that could begin a sequence, then nothing: two typed keys.
    if (s.size() == 2) return chr(1, keys::kEsc);
    // A sequence still cut short when no more bytes come is dropped, never shown as keys.
    return drop(s.size());
  }
  return t;
}

// How far bytes cut short may be the start of a terminal's answer (CSI ? parameters), after
// any Escs typed before it: an Esc or Esc [ may be, Esc [ ? and parameters surely are.
enum class AnswerStart { No, Maybe, Surely };
AnswerStart answerStart(std::string_view s) {
  while (s.size() >= 2 && s[0] == kEscByte && s[1] == kEscByte) s.remove_prefix(1);
  if (s == "\x1b" || s == "\x1b[") return AnswerStart::Maybe;
  if (!s.starts_with("\x1b[?")) return AnswerStart::No;
  for (char c : s.substr(3)) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return AnswerStart::No;
  }
  return AnswerStart::Surely;
}

Token next(std::string_view s, bool final, bool linuxConsole) {
  if (s[0] == kEscByte) return escape(s, final, linuxConsole);
  Token t = character(s);
  if (t.kind == Token::Kind::Incomplete && final) return drop(s.size());
  return t;
}

}  // namespace

KeyDecoder::Family KeyDecoder::familyOf(std::string_view term) {
  // linux, linux-16color, linux-c-nc ...
  if (term == "linux" || term.starts_with("linux-")) return Family::LinuxConsole;
  return Family::Other;
}

void KeyDecoder::decode(bool final, std::vector<KeyEvent>& out) {
  std::size_t pos = 0;
  while (pos < pending.size()) {
    Token t = next(std::string_view(pending).substr(pos), final, family == Family::LinuxConsole);
    if (t.kind == Token::Kind::Incomplete) break;
    pos += t.length;
    KeyEvent e;
    switch (t.kind) {
      case Token::Kind::Char:
        e = {KeyEvent::Kind::Key, t.text};
        break;
      case Token::Kind::Break:
        e = {KeyEvent::Kind::Break, ""};
        break;
      case Token::Kind::Key:
        e = {KeyEvent::Kind::Key, scanString(t.key, t.mods)};
        break;
      case Token::Kind::Answer:
        out.push_back({KeyEvent::Kind::Answer, t.text});
        continue;
      default:
        // A reported key without a key string (a modifier alone) still moved.
        if (!t.reported) continue;
        e = {KeyEvent::Kind::Key, ""};
        break;
    }
    e.protocolKey = t.protocolKey;
    e.action = t.action;
    out.push_back(std::move(e));
  }
  pending.erase(0, pos);
}

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes, double nowSeconds) {
  // What waited past its deadline is settled first: these bytes came after it.
  std::vector<KeyEvent> out = timeout(nowSeconds);
  if (bytes.empty()) return out;
  const std::size_t kept = pending.size();
  pending.append(bytes);
  lastByteSeconds = nowSeconds;
  std::size_t before = pending.size();
  decode(false, out);
  // What is left began in these bytes, or is what waited before them.
  if (before - pending.size() >= kept) pendingOwed = nowSeconds < answerUntil;
  return out;
}

std::vector<KeyEvent> KeyDecoder::timeout(double nowSeconds) {
  std::vector<KeyEvent> out;
  if (!pending.empty() && nowSeconds >= nextDeadline()) decode(true, out);
  return out;
}

double KeyDecoder::nextDeadline() const {
  if (pending.empty()) return std::numeric_limits<double>::infinity();
  const double deadline = lastByteSeconds + kEscWaitSeconds;
  if (!pendingOwed) return deadline;
  switch (answerStart(pending)) {
    case AnswerStart::Surely:
      return std::numeric_limits<double>::infinity();
    case AnswerStart::Maybe:
      // As long as the terminal may take to begin its answer, and to give its next byte.
      return std::max({deadline, answerUntil, lastByteSeconds + kAnswerByteSeconds});
    default:
      return deadline;
  }
}

}  // namespace landline
