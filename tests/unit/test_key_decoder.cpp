/*
 * Checks that KeyDecoder turns raw terminal bytes into key, break and answer events. Time is
 * passed in as plain seconds, so no test sleeps: feed takes bytes with their arrival time, timeout
 * settles what has waited past its deadline, and nextDeadline says when that is due. One table of
 * byte strings is decoded both whole and byte by byte. The later tests pin the Esc timing,
 * terminal families, the kitty keyboard protocol and answers that arrive slowly. Events are
 * flattened to strings before comparison, so a failure prints readable lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.hpp"

namespace landline {
namespace {

// Stands in for a Break event in the string lists. It is longer than the one- and two-byte key
// strings expected here, so it cannot be mistaken for one.
const std::string kBreak = "<break>";

std::string scan(int code) {
  return keys::scan(code);
}

// Keeps only the key string or the break mark. Action, protocolKey and the Answer kind are lost,
// so an answer would look like a typed key here; tests that care use described instead.
std::vector<std::string> names(const std::vector<KeyEvent>& events) {
  std::vector<std::string> out;
  for (const KeyEvent& e : events)
    out.push_back(e.kind == KeyEvent::Kind::Break ? kBreak : e.keyString);
  return out;
}

// Everything the bytes decode to once no more bytes come.
std::vector<std::string> decodeAll(const std::string& bytes) {
  KeyDecoder d;
  auto events = d.feed(bytes, 0);
  // One second is far past the 25 ms deadline, so a held Esc comes out as a key and an unfinished
  // sequence is dropped. Nothing may still be waiting afterwards.
  auto rest = d.timeout(1);
  events.insert(events.end(), rest.begin(), rest.end());
  EXPECT_FALSE(d.waiting());
  return names(events);
}

// The same, one byte at a time 1 ms apart: a sequence split across reads decodes the same.
std::vector<std::string> decodeByteByByte(const std::string& bytes) {
  KeyDecoder d;
  std::vector<KeyEvent> events;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A 1 ms gap stays under the 25 ms deadline, and each byte of a sequence restarts that
    // deadline, so rows longer than 25 bytes still decode as when fed whole. The substring also
    // carries a NUL byte through intact.
    auto got = d.feed(bytes.substr(i, 1), 0.001 * static_cast<double>(i));
    events.insert(events.end(), got.begin(), got.end());
  }
  auto rest = d.timeout(1);
  events.insert(events.end(), rest.begin(), rest.end());
  return names(events);
}

// The bytes are a std::string so that a row can hold a NUL, which needs the explicit length given
// in the ctrl-space row. A literal is split after a hex escape when a hex digit follows: "\x03b"
// would be the single byte 0x3b, not Ctrl-C and b.
struct Case {
  const char* what;
  std::string bytes;
  // Expected key strings in order. An empty list means that the input must vanish without leaving
  // a stray character.
  std::vector<std::string> keys;
};

// Built once on first use and shared by two tests, so a new row must hold both for one read and
// for one read per byte.
const std::vector<Case>& cases() {
  // The xterm modifier parameter is 1 plus shift 1, alt 2, ctrl 4, meta 8. So 5 is ctrl, and 7 is
  // alt with ctrl, where alt wins and the up arrow gives scan(152). Function key codes run in
  // rows: plain F1 is 59, shifted 84, with ctrl 94, with alt 104, so ctrl-F3 is 94 + 2 = 96. Typed
  // UTF-8 becomes one CP437 byte: c3 a9 is U+00E9 and gives 0x82.
  static const std::vector<Case> c = {
      // Characters and control keys
      {"letters", "aZ7 ~", {"a", "Z", "7", " ", "~"}},
      {"enter is CR", "\r", {"\r"}},
      {"line feed is Ctrl-J", "\n", {"\n"}},
      {"backspace from DEL", "\x7f", {"\b"}},
      {"backspace from BS", "\b", {"\b"}},
      {"tab", "\t", {"\t"}},
      {"ctrl letters", "\x01\x1a\x11\x13", {"\x01", "\x1a", "\x11", "\x13"}},
      {"ctrl-c is break",
       "a\x03"
       "b",
       {"a", kBreak, "b"}},
      {"ctrl-space dropped", std::string("\0x", 2), {"x"}},
      // xterm cursor keys, both modes
      {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {scan(72), scan(80), scan(77), scan(75)}},
      {"ss3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {scan(72), scan(80), scan(77), scan(75)}},
      {"csi home end", "\x1b[H\x1b[F", {scan(71), scan(79)}},
      {"ss3 home end", "\x1bOH\x1bOF", {scan(71), scan(79)}},
      {"ss3 f1-f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {scan(59), scan(60), scan(61), scan(62)}},
      {"csi f5-f12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {scan(63), scan(64), scan(65), scan(66), scan(67), scan(68), scan(133), scan(134)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {scan(82), scan(83), scan(73), scan(81)}},
      // vt220, tmux/screen, rxvt, Linux console
      {"vt220 home end", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {scan(71), scan(79), scan(71), scan(79)}},
      {"vt220 f1-f5",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {scan(59), scan(60), scan(61), scan(62), scan(63)}},
      {"linux console f1-f5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {scan(59), scan(60), scan(61), scan(62), scan(63)}},
      {"shift-tab", "\x1b[Z", {scan(15)}},
      {"keypad application mode", "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn", {"\r", "0", "9", "+", "."}},
      // xterm modifiers
      {"ctrl arrows",
       "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C",
       {scan(141), scan(145), scan(115), scan(116)}},
      {"alt arrows",
       "\x1b[1;3A\x1b[1;3B\x1b[1;3D\x1b[1;3C",
       {scan(152), scan(160), scan(155), scan(157)}},
      {"shift arrow is the plain key", "\x1b[1;2A", {scan(72)}},
      {"ctrl home end pgup pgdn",
       "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
       {scan(119), scan(117), scan(132), scan(118)}},
      {"alt home end pgup pgdn",
       "\x1b[1;3H\x1b[1;3F\x1b[5;3~\x1b[6;3~",
       {scan(151), scan(159), scan(153), scan(161)}},
      {"ctrl and alt ins del",
       "\x1b[2;5~\x1b[3;5~\x1b[2;3~\x1b[3;3~",
       {scan(146), scan(147), scan(162), scan(163)}},
      {"modified f1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {scan(84), scan(94), scan(104)}},
      {"modified f5 f10", "\x1b[15;2~\x1b[21;5~\x1b[21;3~", {scan(88), scan(103), scan(113)}},
      {"modified f11 f12",
       "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
       {scan(135), scan(136), scan(137), scan(138), scan(139), scan(140)}},
      {"alt wins over ctrl, meta is alt", "\x1b[1;7A\x1b[1;9A", {scan(152), scan(152)}},
      {"old xterm ss3 modifier", "\x1bO5P", {scan(94)}},
      // rxvt's modified forms
      {"rxvt shift ins has no code", "\x1b[2$", {scan(82)}},
      {"rxvt ctrl home", "\x1b[7^", {scan(119)}},
      {"rxvt ctrl f1, shift f2", "\x1b[11^\x1b[12$", {scan(94), scan(85)}},
      {"rxvt ctrl-shift f3", "\x1b[13@", {scan(96)}},
      {"rxvt shift-f3 and shift-f10", "\x1b[25~\x1b[34~", {scan(86), scan(93)}},
      {"rxvt shift arrow", "\x1b[a", {scan(72)}},
      {"rxvt ctrl arrows", "\x1bOd\x1bOc", {scan(115), scan(116)}},
      {"rxvt alt arrow", "\x1b\x1b[A", {scan(152)}},
      {"rxvt alt f1", "\x1b\x1b[11~", {scan(104)}},
      // Typed UTF-8 characters
      {"latin letters", "\xc3\xa9\xc3\xbc\xc3\x9f\xc3\x87", {"\x82", "\x81", "\xe1", "\x80"}},
      {"signs", "\xc2\xbd\xc2\xa3\xc2\xb0\xc2\xa0", {"\xab", "\x9c", "\xf8", "\xff"}},
      {"box and greek", "\xe2\x96\x91\xcf\x80\xce\xb2", {"\xb0", "\xe3", "\xe1"}},
      {"no cp437 glyph: dropped",
       "a\xe2\x82\xac"
       "b",
       {"a", "b"}},
      {"control glyph is no key", "\xe2\x98\xba", {}},
      {"four-byte character dropped", "\xf0\x9f\x98\x80x", {"x"}},
      {"malformed utf-8 dropped", "\xff\xc3(\x80", {"("}},
      // Dropped whole, never leaking bytes
      {"sgr mouse", "\x1b[<0;10;5Mx\x1b[<0;10;5m", {"x"}},
      {"x10 mouse", "\x1b[M !!y", {"y"}},
      {"focus events", "\x1b[I\x1b[O", {}},
      {"osc with bel", "\x1b]11;rgb:0000/0000/0000\x07z", {"z"}},
      {"osc with st", "\x1b]0;title\x1b\\z", {"z"}},
      {"dcs", "\x1bP1$r0m\x1b\\z", {"z"}},
      {"unknown tilde key", "\x1b[99~\x1b[200~", {}},
      {"cursor report", "\x1b[12;40R", {}},
      {"cursor movement is no key", "\x1b[2A", {}},
      {"broken sequence, then a key", "\x1b[1;\x1b[A", {scan(72)}},
      {"sequence broken by a character byte", "\x1b[1\xc3\xa9", {"\x82"}},
      {"mixed", "a\x1b[Ab\x1bOPc", {"a", scan(72), "b", scan(59), "c"}},
      // Esc
      {"lone esc", "\x1b", {"\x1b"}},
      {"two escs", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"esc esc and a character", "\x1b\x1bx", {"\x1b", "\x1b", "x"}},
      // Esc and a character at once (a fast typist, a paste) are both keys, not Alt
      {"esc and a letter", "xy\x1bn", {"x", "y", "\x1b", "n"}},
      {"esc and other keys",
       "\x1b\x7f\x1b\xc3\xa9\x1b\r\x1b ",
       {"\x1b", "\b", "\x1b", "\x82", "\x1b", "\r", "\x1b", " "}},
      {"esc and a sequence opener alone", "\x1b[", {"\x1b", "["}},
      {"esc and O alone", "\x1bO", {"\x1b", "O"}},
      {"three escs and a key: esc, then rxvt's alt", "\x1b\x1b\x1b[A", {"\x1b", scan(152)}},
      {"unfinished sequence dropped", "\x1b[1;5", {}},
      {"unfinished string dropped", "\x1b]0;tit", {}},
  };
  return c;
}

TEST(KeyDecoder, DecodesEveryTerminalFamily) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's label
  // tells which one failed.
  for (const Case& c : cases()) EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, SplitAcrossReadsDecodesTheSame) {
  for (const Case& c : cases()) EXPECT_EQ(decodeByteByByte(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EscAndAKeyInTwoReadsAreTwoKeysAtOnce) {
  // No waiting for the deadline: the second byte settles it.
  KeyDecoder d;
  // The Esc yields nothing yet, because it may be the start of a sequence.
  EXPECT_TRUE(d.feed("\x1b", 0).empty());
  EXPECT_EQ(names(d.feed("n", 0.010)), (std::vector<std::string>{"\x1b", "n"}));
  EXPECT_FALSE(d.waiting());
}

// The same four sequences mean different shifted keys. With shifted F1 at 84, the Linux console's
// codes are F1, F2, F3 and F8 (84 + 7 = 91), while the other family's are F3, F4, F5 and F10 (84 +
// 9 = 93).
TEST(KeyDecoder, ShiftedFunctionKeysFollowTheTerminalType) {
  struct TermCase {
    const char* term;
    KeyDecoder::Family family;
    std::vector<std::string> keys;  // of CSI 25~ 26~ 28~ 34~
  };
  const TermCase cases[] = {
      {"linux", KeyDecoder::Family::LinuxConsole, {scan(84), scan(85), scan(86), scan(91)}},
      {"linux-16color", KeyDecoder::Family::LinuxConsole, {scan(84), scan(85), scan(86), scan(91)}},
      {"rxvt-unicode-256color",
       KeyDecoder::Family::Other,
       {scan(86), scan(87), scan(88), scan(93)}},
      {"xterm-256color", KeyDecoder::Family::Other, {scan(86), scan(87), scan(88), scan(93)}},
      {"", KeyDecoder::Family::Other, {scan(86), scan(87), scan(88), scan(93)}},
  };
  for (const TermCase& c : cases) {
    EXPECT_EQ(KeyDecoder::familyOf(c.term), c.family) << c.term;
    KeyDecoder d(KeyDecoder::familyOf(c.term));
    // No timeout call is needed: a sequence that is complete comes out of the same feed that ends
    // it.
    EXPECT_EQ(names(d.feed("\x1b[25~\x1b[26~\x1b[28~\x1b[34~", 0)), c.keys) << c.term;
    // What both agree on stays the same.
    EXPECT_EQ(names(d.feed("\x1b[11~\x1b[24~\x1b[1;2P", 1)),
              (std::vector<std::string>{scan(59), scan(134), scan(84)}))
        << c.term;
  }
}

TEST(KeyDecoder, EscAloneBecomesTheKeyAfter25ms) {
  KeyDecoder d;
  // An infinite deadline means that nothing is held, so a caller has no reason to wake.
  EXPECT_TRUE(std::isinf(d.nextDeadline()));
  EXPECT_TRUE(d.feed("\x1b", 10.0).empty());
  // The deadline is the arrival time plus 25 ms: 10.0 + 0.025.
  EXPECT_DOUBLE_EQ(d.nextDeadline(), 10.025);
  // One millisecond early gives nothing, but the deadline itself already counts as passed, so a
  // caller that wakes exactly then gets its key.
  EXPECT_TRUE(d.timeout(10.024).empty());
  EXPECT_EQ(names(d.timeout(10.025)), std::vector<std::string>{"\x1b"});
  EXPECT_TRUE(std::isinf(d.nextDeadline()));
}

TEST(KeyDecoder, EscFollowedInTimeIsASequence) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b", 0).empty());
  // 20 ms is inside the 25 ms wait, so the held Esc joins these bytes and the three make the up
  // arrow.
  EXPECT_EQ(names(d.feed("[A", 0.020)), std::vector<std::string>{scan(72)});
}

TEST(KeyDecoder, BytesAfterTheDeadlineAreKeysOfTheirOwn) {
  // The Esc was settled before they came, even when timeout was not called in between.
  KeyDecoder d;
  d.feed("\x1b", 0);
  // feed checks its own time against the deadline before it reads the new bytes. At 30 ms the Esc
  // is already a key, so the bracket no longer has an Esc to continue.
  EXPECT_EQ(names(d.feed("[A", 0.030)), (std::vector<std::string>{"\x1b", "[", "A"}));
}

TEST(KeyDecoder, ASlowSequenceKeepsWaitingWhileBytesCome) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[", 0.020);
  d.feed("1", 0.040);
  // The wait counts from the latest byte, not from the Esc: 0.040 + 0.025 = 0.065. The sequence
  // may therefore take 60 ms in all, as long as no single gap reaches 25 ms.
  EXPECT_DOUBLE_EQ(d.nextDeadline(), 0.065);
  EXPECT_EQ(names(d.feed("5~", 0.060)), std::vector<std::string>{scan(63)});
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAndDecodingGoesOn) {
  KeyDecoder d;
  d.feed("\x1b[1;5", 0);
  // Once parameters have begun, the partial sequence is discarded, not typed as characters. An
  // opener alone differs: the table expects Esc and "[" from it.
  EXPECT_TRUE(d.timeout(0.030).empty());
  EXPECT_FALSE(d.waiting());
  EXPECT_EQ(names(d.feed("x", 0.040)), std::vector<std::string>{"x"});
}

// What the kitty keyboard protocol reports, with flags 1, 2 and 8 (every key as a sequence,
// with its presses, repeats and releases), and the terminal's answers to the queries.
std::string described(const KeyEvent& e) {
  if (e.kind == KeyEvent::Kind::Answer) return "answer " + e.keyString;
  if (e.kind == KeyEvent::Kind::Break) return kBreak;
  // Indexed by the numeric value of the event's action, so the order here must match the enum:
  // press 0, repeat 1, release 2.
  static const char* const actions[] = {"press", "repeat", "release"};
  std::string key;
  // A scan key is two bytes, NUL and then the code. Testing the size as well keeps an empty
  // string, as a lone modifier gives, out of this branch.
  if (e.keyString.size() == 2 && e.keyString[0] == '\0') {
    key = "scan " + std::to_string(static_cast<unsigned char>(e.keyString[1]));
  } else {
    // Printable ASCII stands as it is, other bytes as a backslash and their decimal value: Ctrl-X
    // becomes \24. The unsigned type keeps bytes above 127 positive, so 0x82 reads \130.
    for (unsigned char c : e.keyString) {
      key += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
    }
  }
  // Gives for example "[a] 97 press". The number is the key's protocol code, or 0 for function
  // keys sent in the older CSI forms.
  return "[" + key + "] " + std::to_string(e.protocolKey) + " " +
         actions[static_cast<int>(e.action)];
}

TEST(KeyDecoder, KittyKeyboardProtocol) {
  struct KittyCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
  };
  // After the semicolon come the modifiers and, behind a colon, the event type: 1 press, 2 repeat,
  // 3 release, with press assumed when it is absent. So 32;1:3 is space released with no modifier.
  // Modifier 65 is 1 + 64, caps lock, which must not change the key. A released Ctrl-C must not
  // break a second time, and reports it with an empty key string.
  const KittyCase kittyCases[] = {
      {"space pressed, repeated, released",
       "\x1b[32u\x1b[32;1:2u\x1b[32;1:3u",
       {"[ ] 32 press", "[ ] 32 repeat", "[ ] 32 release"}},
      {"left and right ctrl alone",
       "\x1b[57442;5u\x1b[57442;1:3u\x1b[57448;5:1u\x1b[57448;1:3u",
       {"[] 57442 press", "[] 57442 release", "[] 57448 press", "[] 57448 release"}},
      {"letters, shifted, with ctrl",
       "\x1b[97u\x1b[97;2u\x1b[120;5u",
       {"[a] 97 press", "[A] 97 press", "[\\24] 120 press"}},
      {"ctrl-c breaks when pressed only", "\x1b[99;5u\x1b[99;5:3u", {kBreak, "[] 99 release"}},
      {"esc enter tab backspace",
       "\x1b[27u\x1b[13u\x1b[9u\x1b[127u\x1b[9;2u",
       {"[\\27] 27 press", "[\\13] 13 press", "[\\9] 9 press", "[\\8] 127 press",
        "[scan 15] 9 press"}},
      {"function keys press and release",
       "\x1b[P\x1b[1;1:3P\x1b[13~\x1b[13;1:3~\x1b[20;1:1~\x1b[20;1:2~",
       {"[scan 59] 0 press", "[scan 59] 0 release", "[scan 61] 0 press", "[scan 61] 0 release",
        "[scan 67] 0 press", "[scan 67] 0 repeat"}},
      {"keypad",
       "\x1b[57399u\x1b[57414u\x1b[57417u",
       {"[0] 57399 press", "[\\13] 57414 press", "[scan 75] 57417 press"}},
      {"caps lock is no modifier of the key", "\x1b[97;65u", {"[a] 97 press"}},
      {"a letter beyond ascii", "\x1b[233u", {"[\\130] 233 press"}},
      {"the answers", "\x1b[?11u\x1b[?62;22c\x1b[?0u", {"answer u", "answer c", "answer u"}},
      {"other reports still dropped", "\x1b[?1;2$y\x1b[>1;2c\x1b[12;40R", {}},
  };
  for (const KittyCase& c : kittyCases) {
    KeyDecoder d;
    std::vector<KeyEvent> events = d.feed(c.bytes, 0);
    // Flushes whatever is still held, so a row whose bytes were only partly understood cannot pass
    // by leaving them in the decoder.
    std::vector<KeyEvent> rest = d.timeout(1);
    events.insert(events.end(), rest.begin(), rest.end());
    std::vector<std::string> got;
    for (const KeyEvent& e : events) got.push_back(described(e));
    EXPECT_EQ(got, c.events) << c.what;
  }
}

TEST(KeyDecoder, ALongRunOfEscsIsThatManyEscKeys) {
  // A paste or a runaway program: decoded in one pass, not one level of depth per byte.
  constexpr std::size_t kRun = 100000;
  KeyDecoder d;
  std::vector<KeyEvent> events = d.feed(std::string(kRun, '\x1b'), 0);
  // The end of the run is still held as a possible sequence start, so the full count is reached
  // only with the events from timeout.
  std::vector<KeyEvent> rest = d.timeout(1);
  events.insert(events.end(), rest.begin(), rest.end());
  // ASSERT, because the loop below checks contents alone and would pass on an empty list.
  ASSERT_EQ(events.size(), kRun);
  for (const KeyEvent& e : events) EXPECT_EQ(e.keyString, "\x1b");
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// The terminal's answers to the query, coming slowly one byte at a time, after the question
// was asked at 0 (and maybe withdrawn at once: the decoder reads them alike). What the
// terminal device does is done here: a further answer is owed a second more after one
// that is not the last. Nothing of them is a typed key, however slowly they come; an Esc
// typed before them stays one Esc, and a key after them is typed.
TEST(KeyDecoder, ASlowAnswerIsNeverTyped) {
  struct AnswerCase {
    const char* what;
    std::string answer;
    double secondsPerByte;
    bool escFirst;
  };
  // 30 ms a byte is already slower than the 25 ms Esc deadline. At 900 ms the first byte comes at
  // 0.905, before the expected-answer time of 1.0, and the second at 1.805, after it, yet the
  // answer must still be read whole.
  const AnswerCase cases[] = {
      {"device attributes, 30 ms a byte", "\x1b[?62;22c", 0.030, false},
      {"both answers, 30 ms a byte", "\x1b[?0u\x1b[?62;22c", 0.030, false},
      {"both answers, 300 ms a byte", "\x1b[?0u\x1b[?62;22c", 0.3, false},
      {"device attributes, 900 ms a byte", "\x1b[?62;22c", 0.9, false},
      {"an Esc typed first, then 30 ms a byte", "\x1b[?62;22c", 0.030, true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    // The argument is a point in time on the same scale as feed's, not a duration.
    d.expectAnswer(1.0);
    std::vector<std::string> events;
    // Records events and plays the terminal device's part. An answer "u" moves the expected time
    // to one second after it; "c" is the last, so minus infinity, a time already past, ends the
    // expectation.
    auto take = [&](const std::vector<KeyEvent>& got, double at) {
      for (const KeyEvent& e : got) {
        if (e.kind == KeyEvent::Kind::Answer) {
          events.push_back("answer " + e.keyString);
          d.expectAnswer(e.keyString == "c" ? -std::numeric_limits<double>::infinity() : at + 1.0);
        } else {
          events.push_back(e.keyString == keys::kEsc ? "Esc" : e.keyString);
        }
      }
    };
    double now = 0.005;
    if (c.escFirst) take(d.feed("\x1b", now), now);
    // Imitates a caller's event loop: each deadline due by the byte's arrival is served first,
    // then the byte is fed. timeout must settle or move the deadline it is called for, or the
    // inner loop would not end.
    for (char b : c.answer) {
      double at = now + c.secondsPerByte;
      // The wait wakes at each deadline before the byte comes.
      for (double due; (due = d.nextDeadline()) <= at;) take(d.timeout(due), due);
      take(d.feed(std::string(1, b), at), at);
      now = at;
    }
    // Ten seconds on, anything still held would come out here and show up as an extra entry in the
    // comparison.
    take(d.timeout(now + 10), now + 10);
    // Shows that expecting answers has left no state behind: a plain character comes out at once.
    take(d.feed("x", now + 11), now + 11);
    std::vector<std::string> expected;
    if (c.escFirst) expected.push_back("Esc");
    // Only the kitty answer contains a "u", so the row's own bytes decide whether it is expected.
    // Both answers together give "answer u", "answer c", "x".
    if (c.answer.find('u') != std::string::npos) expected.push_back("answer u");
    expected.push_back("answer c");
    expected.push_back("x");
    EXPECT_EQ(events, expected);
  }
}

}  // namespace
}  // namespace landline
