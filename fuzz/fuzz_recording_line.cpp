// parseRecordingLine over any bytes: it never fails otherwise than by saying why, and what
// formatRecordingLine writes of a line it takes (any int32 elements) reads back as the same
// line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "morse/recording_format.hpp"

using namespace landline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedRecordingLine parsed = parseRecordingLine(text);
  if (parsed.kind == ParsedRecordingLine::Kind::Bad) {
    FUZZ_CHECK(!parsed.why.empty());
    return 0;
  }
  FUZZ_CHECK(parsed.why.empty());
  if (parsed.kind == ParsedRecordingLine::Kind::Comment) return 0;
  ParsedRecordingLine again = parseRecordingLine(formatRecordingLine(parsed.line));
  FUZZ_CHECK(again.kind == ParsedRecordingLine::Kind::Line);
  FUZZ_CHECK(again.line == parsed.line);
  return 0;
}
