#pragma once

#include <cstddef>
#include <string>

#include "console/progress_file.hpp"

namespace landline {

struct FileOwnership {
  unsigned owner = 0;
  unsigned mode = 0;  // the permission bits
};

// The system calls of the progress record, one seam so that tests can inject failures.
// Each returns 0 or the errno value of the failure.
class ProgressSystem {
 public:
  virtual ~ProgressSystem() = default;
  virtual int makeFolder(const std::string& path);  // EEXIST when it is there already
  virtual int openAppend(const std::string& path, int& fd);
  virtual int openRead(const std::string& path, int& fd);
  virtual int size(int fd, long long& bytes);  // kNotAFile for all but a regular file
  // Who owns a file or folder and its permission bits; a folder's path is followed.
  virtual int ownership(int fd, FileOwnership& out);
  virtual int folderOwnership(const std::string& path, FileOwnership& out);
  virtual unsigned userId();
  // Holds the file for this process alone until it is closed.
  virtual int lock(int fd);
  virtual int byteAt(int fd, long long offset, char& byte);
  virtual int write(int fd, const std::string& bytes, std::size_t& written);
  virtual int read(int fd, char* buffer, std::size_t capacity, std::size_t& got);
  virtual void close(int fd);
};

ProgressSystem& realProgressSystem();

// What the seam returns for a file that is no regular file (a pipe, a device).
inline constexpr int kNotAFile = -1;

inline constexpr const char* kProgressFileName = "progress.tsv";
inline constexpr const char* kFistFileName = "fist.tsv";

// The folder of the record: $XDG_STATE_HOME/landline, or ~/.local/state/landline where that
// is unset or not an absolute path. "" when neither gives one (null for unset).
std::string progressFolder(const char* xdgStateHome, const char* home);

// The record on disk, progress.tsv in `folder`. As ssh its keys, it refuses a folder or a
// file that is not the user's or that others may write, and a symbolic link in place of
// the file.
class DiskProgressFile : public ProgressFile {
 public:
  explicit DiskProgressFile(std::string folder, ProgressSystem& sys = realProgressSystem(),
                            std::string fileName = kProgressFileName);

  std::string append(std::string_view line, std::string_view header) override;
  using ProgressFile::read;
  ProgressStatus read(const ProgressLineSink& line) override;
  std::string path() const override;

 private:
  std::string makeFolders();
  std::string refusedFolder(bool owner);
  std::string refusedFile(int fd);

  std::string folder;
  ProgressSystem& sys;
  std::string name;
};

}  // namespace landline
