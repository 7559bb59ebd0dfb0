#include "console/failure.hpp"

#include <string_view>

#include "console/text_file.hpp"

namespace landline {

namespace {

constexpr std::string_view kSeeManual = "see landline(1)";

// What a user can do about a failure with this message.
std::string adviceFor(std::string_view message) {
  if (message == "File not found" || message == "Path not found") {
    return "run landline in the folder that holds its data files; " + std::string(kSeeManual);
  }
  if (message == "Permission denied" || message == "Path/File access error") {
    return "check that it is a file you may read";
  }
  if (message == "Bad file name" || message == "Bad file name or number") return "check the name";
  if (message == "Input past end of file") {
    return "the file ends too soon; A-ELE.DTA must hold 13 numbers; " + std::string(kSeeManual);
  }
  if (message == kDeviceIoError) return "the file could not be read from its device";
  if (message == kLineBufferOverflow) {
    return "a line or number is longer than " + std::to_string(TextFile::kMaxItemBytes) +
           " bytes; is it a text file?";
  }
  if (message == kOverflow) return "a number is too large";
  return "";
}

}  // namespace

std::string failureLine(const Failure& failure) {
  std::string line = "landline: ";
  if (!failure.file.empty()) line += failure.file + ": ";
  line += failure.message;
  // Where a program step failed on no file, the step is all there is to tell.
  if (failure.file.empty() && !failure.where.empty()) line += " in " + failure.where;
  std::string advice = adviceFor(failure.message);
  if (!advice.empty()) line += " (" + advice + ")";
  return line;
}

std::string breakLine() {
  return "landline: *Break* (ended with Ctrl-C or Ctrl-Break)";
}

}  // namespace landline
