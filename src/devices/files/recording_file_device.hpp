#pragma once

#include <string>
#include <string_view>

#include "console/recording_file.hpp"

namespace landline {

// The recording of --record on disk: opened once for appending, created with mode 0644 and
// never truncated; a symbolic link or anything but a plain file is refused.
class DiskRecordingFile : public RecordingFile {
 public:
  explicit DiskRecordingFile(std::string path);
  ~DiskRecordingFile() override;
  DiskRecordingFile(const DiskRecordingFile&) = delete;
  DiskRecordingFile& operator=(const DiskRecordingFile&) = delete;

  // "" once open, else why it could not be opened, naming the file.
  const std::string& openProblem() const { return problem; }
  std::string append(std::string_view line) override;

 private:
  std::string name;
  std::string problem;
  int fd = -1;
  bool lineEndFirst = false;  // the file ends in a line cut short
};

}  // namespace landline
