#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/recording_file.hpp"

namespace landline {

// A recording in the KOB format: one JSON object a line,
// {"ts": 1609968482817, "w": 0, "s": "", "o": 1, "t": "", "c": [-14517, 34, -51, 32]},
// ts the wall clock in ms since the epoch, w the wire, s the sending office, o the source,
// t the text read then ("" on code lines), c the code list ([] on text lines). Blank lines
// and lines starting with # or // are comments.
namespace recording {
inline constexpr int kSourceLocal = 1;
inline constexpr int kSourceWire = 2;
inline constexpr int kSourcePlayer = 3;
inline constexpr int kSourceKey = 4;
inline constexpr int kSourceKeyboard = 5;
// A line longer than this is refused: a code line of 50 elements is well under 1 kB.
inline constexpr std::size_t kMaxLineBytes = 65536;
// A recording is read whole before it plays: beyond these it is refused (a day of a wire's
// traffic is a few megabytes).
inline constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxElements = 8000000;
// A recording with more code lines than this is refused (a pipe that never ends).
inline constexpr std::size_t kMaxCodeLines = 1000000;
}  // namespace recording

struct RecordingLine {
  std::int64_t timeMs = 0;
  std::int32_t wire = 0;
  std::string office;
  std::int32_t source = 0;  // 0 where the line gives "" or nothing
  std::string text;
  std::vector<std::int32_t> code;
  bool operator==(const RecordingLine&) const = default;
};

struct ParsedRecordingLine {
  enum class Kind { Comment, Line, Bad } kind = Kind::Comment;
  RecordingLine line;
  std::string why;  // for Bad
  bool cutShort = false;  // Bad because the text ends before the line does
};

ParsedRecordingLine parseRecordingLine(std::string_view text);
// The line as every KOB program writes it, without its line end.
std::string formatRecordingLine(const RecordingLine& line);

// Appends what is sent to a recording, one line a code list. A write that fails is told
// by record and kept in `problem` (the first), and the recording goes on being tried.
class Recorder {
 public:
  using EpochMs = std::function<std::int64_t()>;
  Recorder(RecordingFile& file, EpochMs epochMs) : out(file), now(std::move(epochMs)) {}
  // "" or why this line could not be written.
  std::string record(std::int32_t wire, const std::string& office, std::int32_t source,
                     const std::vector<std::int32_t>& elements);
  std::string problem;

 private:
  RecordingFile& out;
  EpochMs now;
};

}  // namespace landline
