#pragma once

#include <string>
#include <string_view>

#include "console/recording_file.hpp"

namespace landline {

// The stand-in of tests: the recording kept in memory, with failures to order.
class MemoryRecordingFile : public RecordingFile {
 public:
  std::string append(std::string_view line) override {
    if (!appendError.empty()) return appendError;
    text.append(line);
    text.push_back('\n');
    return "";
  }
  std::string text;
  std::string appendError;
};

}  // namespace landline
