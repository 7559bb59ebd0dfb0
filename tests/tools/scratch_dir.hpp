/*
 * Moves the whole process into a new empty folder, so relative paths land there until destruction.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace landline::testing {

// A fresh temporary folder that is the current directory while the object lives.
class ScratchDir {
 public:
  ScratchDir() : previous(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "landline-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the mutable string.
    path = mkdtemp(pattern.data());
    std::filesystem::current_path(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
    // Removal needs owner rights, which a test may have taken from the folder.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  // A copy would delete the folder twice.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }

  std::filesystem::path path;

 private:
  std::filesystem::path previous;
};

}  // namespace landline::testing
