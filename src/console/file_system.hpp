#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace landline {

// One file open for reading: its bytes as the system gives them.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  enum class Status {
    Read,    // count bytes were read; none at the end of the data
    NotYet,  // nothing there yet (a pipe or a device whose writer is silent)
    Failed,  // the device fails
  };
  struct Result {
    Status status = Status::Read;
    std::size_t count = 0;
  };
  // Up to capacity bytes into buffer, without blocking.
  virtual Result read(unsigned char* buffer, std::size_t capacity) = 0;
  // The descriptor that turns readable (or hangs up) once a read may find something: what the
  // machine's one wait watches after NotYet.
  virtual int readyDescriptor() const = 0;
  // Whether it is a file of the file system's own (not a device, a pipe or a socket): one
  // whose bytes end.
  virtual bool regularFile() const { return true; }
};

// Why a file could not be opened.
enum class OpenError { None, Missing, NotAFolder, Denied, BadName, IsFolder, Other };

struct OpenedFile {
  std::unique_ptr<ByteSource> source;  // empty when it could not be opened
  OpenError error = OpenError::None;
};

// The files and folders of the system, as far as the text file rules look at them.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file for reading. Never blocks: a named pipe without a writer opens as well.
  // A folder is refused with IsFolder.
  virtual OpenedFile open(const std::string& path) = 0;
  // Whether nothing at all is there by this name (a link that leads nowhere is there);
  // false as well when the name cannot be looked at for another reason.
  virtual bool missing(const std::string& path) = 0;
  virtual bool isFolder(const std::string& path) = 0;
  // The names in a folder, without "." and ".."; none when it cannot be read.
  virtual std::vector<std::string> folderEntries(const std::string& folder) = 0;
  // The path made absolute from the current folder and lexically normal; nothing when the
  // current folder cannot be told.
  virtual std::optional<std::string> absolute(const std::string& path) = 0;
};

}  // namespace landline
