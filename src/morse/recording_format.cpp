/*
 * Turns lines of a recording into RecordingLine values and back, and appends what was sent to a
 * file. parseRecordingLine passes over comments and blank lines, then has parseObject walk the
 * object with a JsonLine, a cursor over the text that keeps the first reason for failure. A step
 * that fails returns false, and parseObject turns that into a Bad result. formatRecordingLine
 * writes what parseRecordingLine reads, and Recorder::record stamps, formats and appends one line
 * at a time.
 */
#include "morse/recording_format.hpp"

#include <cstdio>
#include <limits>
#include <optional>

#include "morse/code_list.hpp"

namespace landline {

namespace {

// A JSON reader just big enough to tell a valid line from another and to take the fields of
// the format; any other value is checked and skipped. Nesting is bounded, so that a line of
// brackets cannot run the stack down.
class JsonLine {
 public:
  explicit JsonLine(std::string_view text) : s(text) {}

  // Returns false so that callers can fail and return in one statement. Only the first reason is
  // kept, since it is the one nearest the cause.
  bool fail(std::string message) {
    if (why.empty()) why = std::move(message);
    return false;
  }

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
      ++at;
  }
  bool eat(char c) {
    blanks();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool atEnd() {
    blanks();
    return at == s.size();
  }
  char peek() {
    blanks();
    return at < s.size() ? s[at] : '\0';
  }

  // The first byte tells how many follow, and each of those carries six bits: 0xE9 becomes 0xC0 |
  // 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  static void putUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // A bad digit leaves the position just past it, so a caller that wants to try again has to
  // restore it, as string does.
  std::optional<std::uint32_t> hex4() {
    if (s.size() - at < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s[at++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }

  bool string(std::string& out) {
    if (!eat('"')) return fail("a string was expected");
    out.clear();
    while (at < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[at++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      // A backslash at the very end leaves the loop and counts as a string that does not end.
      if (at == s.size()) break;
      char e = s[at++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::optional<std::uint32_t> cp = hex4();
          if (!cp) return fail("a bad \\u escape");
          if (*cp >= 0xD800 && *cp < 0xDC00 && s.substr(at, 2) == "\\u") {
            std::size_t back = at;
            at += 2;
            std::optional<std::uint32_t> low = hex4();
            if (low && *low >= 0xDC00 && *low < 0xE000) {
              *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              at = back;
            }
          }
          putUtf8(out, *cp);
          break;
        }
        default:
          return fail("a bad escape in a string");
      }
    }
    return fail("a string that does not end");
  }

  // A JSON number; `whole` gets its value when it is an integer within the int64 range.
  bool number(std::optional<std::int64_t>& whole) {
    blanks();
    bool negative = at < s.size() && s[at] == '-';
    if (negative) ++at;
    auto digits = [&] {
      std::size_t from = at;
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
      return at - from;
    };
    std::size_t intStart = at;
    std::size_t n = digits();
    // JSON allows no leading zeros: 0 passes, 07 does not.
    if (n == 0 || (n > 1 && s[intStart] == '0')) return fail("a bad number");
    bool integer = true;
    if (at < s.size() && s[at] == '.') {
      ++at;
      if (digits() == 0) return fail("a bad number");
      integer = false;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
      if (digits() == 0) return fail("a bad number");
      integer = false;
    }
    whole.reset();
    // 1.0 and 1e3 are valid numbers but get no whole value; the caller decides whether that
    // matters.
    if (!integer) return true;
    // Counted towards the negative end, which holds one more than the positive.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = intStart; i < at; ++i) {
      int d = s[i] - '0';
      // Tests before multiplying, as signed overflow is undefined. Division drops the fraction
      // towards zero: with d = 8 the bound is -922337203685477580, and v at that bound gives
      // exactly kMin; with d = 9 the bound is one higher and the same v is refused.
      if (v < (kMin + d) / 10) return true;  // too big: no whole value
      v = v * 10 - d;
    }
    if (!negative) {
      // 9223372036854775808 without a sign has no int64 value, and negating kMin would overflow.
      if (v == kMin) return true;
      v = -v;
    }
    whole = v;
    return true;
  }

  // What follows the word is not looked at: in "truex" the x fails the caller's next eat.
  bool literal(std::string_view word) {
    blanks();
    if (s.substr(at, word.size()) != word) return fail("an unknown value");
    at += word.size();
    return true;
  }

  // Any value, checked and dropped.
  bool skipValue(int depth) {
    // parseObject starts at 1, so 32 nested brackets pass and the 33rd is refused.
    if (depth > kDeepest) return fail("nested too deep");
    char c = peek();
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (c == '{') {
      ++at;
      // The empty object is settled first, because the loop wants a key each time round; so a
      // comma before the '}' is refused as well.
      if (eat('}')) return true;
      do {
        std::string key;
        if (!string(key)) return false;
        if (!eat(':')) return fail("a ':' was expected");
        if (!skipValue(depth + 1)) return false;
      } while (eat(','));
      return eat('}') || fail("a '}' was expected");
    }
    if (c == '[') {
      ++at;
      if (eat(']')) return true;
      do {
        if (!skipValue(depth + 1)) return false;
      } while (eat(','));
      return eat(']') || fail("a ']' was expected");
    }
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    std::optional<std::int64_t> ignored;
    return number(ignored);
  }

  static constexpr int kDeepest = 32;
  bool closed = false;  // the line's object was read to its end
  // The text is only viewed, so it has to outlive the reader.
  std::string_view s;
  // Stays within s.size(), which the calls of substr rely on, as they throw beyond it.
  std::size_t at = 0;
  std::string why;
};

bool inInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// Starts from a fresh result, so fields read before the failure do not get out with it.
ParsedRecordingLine bad(std::string why) {
  ParsedRecordingLine p;
  p.kind = ParsedRecordingLine::Kind::Bad;
  p.why = std::move(why);
  return p;
}

// The fields of the line's object, each checked for the kind the format gives it.
ParsedRecordingLine parseObject(JsonLine& j) {
  // Keys may come in any order, unknown ones are checked and skipped, and where a key is repeated
  // the last one counts.
  ParsedRecordingLine p;
  p.kind = ParsedRecordingLine::Kind::Line;
  RecordingLine& r = p.line;
  bool haveCode = false;
  if (!j.eat('{')) return bad("not a JSON object");
  if (!j.eat('}')) {
    do {
      std::string key;
      if (!j.string(key)) return bad(j.why);
      if (!j.eat(':')) return bad("a ':' was expected");
      // Reads a whole number into a field. textAllowed lets "" stand for 0, which only "o" uses; a
      // string with anything in it is refused.
      auto wholeField = [&](std::int64_t& into, bool int32Only, bool textAllowed) -> bool {
        if (j.peek() == '"' && textAllowed) {
          std::string ignored;
          if (!j.string(ignored)) return false;
          if (!ignored.empty()) return j.fail("\"" + key + "\" is no number");
          into = 0;
          return true;
        }
        // Checked here so that the message names the key.
        if (j.peek() != '-' && (j.peek() < '0' || j.peek() > '9'))
          return j.fail("\"" + key + "\" is no number");
        std::optional<std::int64_t> v;
        if (!j.number(v)) return false;
        if (!v || (int32Only && !inInt32(*v)))
          return j.fail("\"" + key + "\" is out of range or not whole");
        into = *v;
        return true;
      };
      if (key == "ts") {
        if (!wholeField(r.timeMs, false, false)) return bad(j.why);
      } else if (key == "w" || key == "o") {
        std::int64_t v = 0;
        if (!wholeField(v, true, key == "o")) return bad(j.why);
        (key == "w" ? r.wire : r.source) = static_cast<std::int32_t>(v);
      } else if (key == "s" || key == "t") {
        if (j.peek() != '"') return bad("\"" + key + "\" is no string");
        if (!j.string(key == "s" ? r.office : r.text)) return bad(j.why);
      } else if (key == "c") {
        if (!j.eat('[')) return bad("\"c\" is no list");
        r.code.clear();
        if (!j.eat(']')) {
          do {
            std::optional<std::int64_t> v;
            if (j.peek() != '-' && (j.peek() < '0' || j.peek() > '9'))
              return bad("\"c\" holds something other than numbers");
            if (!j.number(v)) return bad(j.why);
            if (!v || !inInt32(*v)) return bad("\"c\" holds a number out of range or not whole");
            r.code.push_back(static_cast<std::int32_t>(*v));
            // A packet holds at most 50; a list far longer is no circuit's.
            if (r.code.size() > 100 * code::kMostPerPacket) return bad("\"c\" is too long");
          } while (j.eat(','));
          if (!j.eat(']')) return bad("a ']' was expected");
        }
        haveCode = true;
      } else if (!j.skipValue(1)) {
        return bad(j.why);
      }
    } while (j.eat(','));
    if (!j.eat('}')) return bad("a '}' was expected");
  }
  // Set before the two tests below, so that a complete object with text after it or without "c" is
  // not taken for one cut short.
  j.closed = true;
  if (!j.atEnd()) return bad("more after the object");
  if (!haveCode) return bad("no code list \"c\"");
  return p;
}

void putString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

}  // namespace

ParsedRecordingLine parseRecordingLine(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  std::string_view rest = text.substr(first);
  if (rest.starts_with("#") || rest.starts_with("//")) return {};
  JsonLine j(text);
  ParsedRecordingLine p = parseObject(j);
  // Cut short means the object was still open when the text ran out: {"ts": 12 is, {"ts": x} is
  // not, as reading stopped at the x.
  p.cutShort = p.kind == ParsedRecordingLine::Kind::Bad && !j.closed && j.atEnd();
  return p;
}

std::string formatRecordingLine(const RecordingLine& line) {
  std::string out = "{\"ts\": " + std::to_string(line.timeMs) +
                    ", \"w\": " + std::to_string(line.wire) + ", \"s\": ";
  putString(out, line.office);
  out += ", \"o\": ";
  // 0 is written as "", which parseRecordingLine reads back as 0.
  out += line.source != 0 ? std::to_string(line.source) : std::string("\"\"");
  out += ", \"t\": ";
  putString(out, line.text);
  out += ", \"c\": [";
  for (std::size_t i = 0; i < line.code.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(line.code[i]);
  }
  out += "]}";
  return out;
}

std::string Recorder::record(std::int32_t wire, const std::string& office, std::int32_t source,
                             const std::vector<std::int32_t>& elements) {
  // An empty list writes nothing and returns "", the same as success.
  if (elements.empty()) return "";
  RecordingLine line;
  // Without a clock the line is stamped 0.
  line.timeMs = now ? now() : 0;
  line.wire = wire;
  line.office = office;
  line.source = source;
  line.code = elements;
  std::string why = out.append(formatRecordingLine(line));
  if (!why.empty() && problem.empty()) problem = why;
  return why;
}

}  // namespace landline
