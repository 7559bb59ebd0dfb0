#include "console/failure.hpp"

#include <string_view>

#include "console/text_file.hpp"

namespace landline {

namespace {

constexpr std::string_view kSeeManual = "see landline(1)";

bool isProfile(const std::string& file) {
  std::string base = file.substr(file.rfind('/') + 1);
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return base == "A-ELE.DTA";
}

// Where a file not found was looked for: "looked for in /a and in /b".
std::string lookedInText(const std::vector<std::string>& folders) {
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    text += (i == 0 ? "looked for in " : " and in ") + folders[i];
  }
  return text;
}

// What a user can do about a failure.
std::string adviceFor(const Failure& failure) {
  const std::string& message = failure.message;
  if (message == "File not found" || message == "Path not found") {
    std::string advice = lookedInText(failure.lookedIn);
    if (message == "Path not found" && !failure.lookedIn.empty()) {
      advice = "there is no folder " + failure.lookedIn.front();
    }
    // The element profile is one of the program's own files, which a learner does not name.
    if (isProfile(failure.file)) {
      if (!advice.empty()) advice += "; ";
      advice += "run landline in the folder that holds its data files; " + std::string(kSeeManual);
    }
    return advice;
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
  std::string advice = adviceFor(failure);
  if (!advice.empty()) line += " (" + advice + ")";
  return line;
}

std::string breakLine() {
  return "landline: *Break* (ended with Ctrl-C or Ctrl-Break)";
}

}  // namespace landline
