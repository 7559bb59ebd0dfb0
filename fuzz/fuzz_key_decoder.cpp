// The terminal key decoder over any byte stream, cut into reads of any length at any
// moments: every key string is well formed, nothing waits past its deadline, and a stream
// whose reads follow each other within the Esc wait decodes as if it had come in one read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/key_decoder.hpp"
#include "fuzz_check.hpp"

using namespace landline;

namespace {

void checkEvents(const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    if (e.kind == KeyEvent::Kind::Break) {
      FUZZ_CHECK(e.keyString.empty());
    } else if (e.kind == KeyEvent::Kind::Answer) {
      FUZZ_CHECK(e.keyString == "u" || e.keyString == "c");
    } else if (e.keyString.empty()) {
      // A key the kitty keyboard protocol reports that has no key string (a modifier alone).
      FUZZ_CHECK(e.protocolKey != 0);
    } else {
      // A character, or code 0 and a scan code.
      FUZZ_CHECK(e.keyString.size() == 1 ||
                 (e.keyString.size() == 2 && e.keyString[0] == '\0' && e.keyString[1] != '\0'));
    }
  }
}

void append(std::vector<KeyEvent>& to, const std::vector<KeyEvent>& events) {
  checkEvents(events);
  to.insert(to.end(), events.begin(), events.end());
}

bool sameEvents(const std::vector<KeyEvent>& a, const std::vector<KeyEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].keyString != b[i].keyString ||
        a[i].protocolKey != b[i].protocolKey || a[i].action != b[i].action) {
      return false;
    }
  }
  return true;
}

void checkDeadline(const KeyDecoder& d) {
  FUZZ_CHECK(d.waiting() == std::isfinite(d.nextDeadline()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Gaps between reads, in ms; the Esc wait is 25 ms.
  static constexpr double kGapsMs[] = {0, 0.5, 1, 10, 24.9, 25, 26, 1000};
  // Enough for a run of Escs deeper than a stack, small enough to keep the runs quick.
  static constexpr std::size_t kMaxStream = 48 * 1024;
  FuzzedDataProvider in(data, size);
  KeyDecoder d;
  std::vector<KeyEvent> events;
  std::string stream;
  double now = 0;
  bool settledMidway = false;  // a wait ran out between two reads
  std::string bytes;
  while (in.remaining_bytes() > 0) {
    auto control = in.ConsumeIntegral<std::uint8_t>();
    if (control == 0xFF) {
      // The last read again, many times over in one read: a paste, or a terminal gone mad.
      std::string once = bytes;
      bytes.clear();
      for (int i = (in.ConsumeIntegral<std::uint8_t>() + 1) * 256;
           i > 0 && stream.size() + bytes.size() < kMaxStream; --i) {
        bytes += once;
      }
    } else {
      now += kGapsMs[control >> 5] / 1000.0;
      bytes = in.ConsumeBytesAsString(control & 31);
    }
    if (control & 16 && bytes.empty()) {
      // Woken at the deadline with nothing read, as the terminal's wait is.
      if (d.waiting()) {
        now = std::max(now, d.nextDeadline());
        append(events, d.timeout(now));
        FUZZ_CHECK(!d.waiting());
        settledMidway = true;
      }
      continue;
    }
    if (d.waiting() && now >= d.nextDeadline()) settledMidway = true;
    append(events, d.feed(bytes, now));
    stream += bytes;
    checkDeadline(d);
  }
  double deadline = d.nextDeadline();
  append(events, d.timeout(std::isfinite(deadline) ? deadline : now));
  FUZZ_CHECK(!d.waiting());
  checkDeadline(d);
  FUZZ_CHECK(events.size() <= stream.size());

  if (!settledMidway) {
    KeyDecoder whole;
    std::vector<KeyEvent> once = whole.feed(stream, 0);
    append(once, whole.timeout(1));
    FUZZ_CHECK(sameEvents(events, once));
  }
  return 0;
}
