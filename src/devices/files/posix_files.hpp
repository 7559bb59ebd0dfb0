#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.hpp"

namespace landline {

// The files of the system: open, stat, lstat and the folder scan. A file is opened without
// blocking and stays so, so that a read with nothing there waits in the machine's one wait.
class PosixFileSystem : public FileSystem {
 public:
  OpenedFile open(const std::string& path) override;
  bool missing(const std::string& path) override;
  bool isFolder(const std::string& path) override;
  std::vector<std::string> folderEntries(const std::string& folder) override;
  std::optional<std::string> absolute(const std::string& path) override;

  // The system's read(), for every file opened here; tests put injected errors here.
  std::function<ssize_t(int, void*, std::size_t)> systemRead = ::read;
};

}  // namespace landline
