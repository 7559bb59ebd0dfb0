#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/file_system.hpp"

namespace landline {

// Text file number 1: a file of the file system read in 512-byte blocks, or the console
// keyboard ("con"). Failures throw Failure with the system's own message. A line or a number
// field ends at a carriage return (with the line feed right after it) or at a line feed alone.
class TextFile {
 public:
  // Blocks for the next key string when the file is the console keyboard.
  using KeyReader = std::function<std::string()>;
  // Blocks until the source may have bytes again or has hung up (a pipe or a device whose
  // writer is silent), so that the wait is the machine's one wait.
  using ReadyWaiter = std::function<void(ByteSource& source)>;
  // A number field, or a line, may not take more bytes than this from the file: a file that
  // never ends (a device, a pipe) must not fill the memory.
  static constexpr std::size_t kMaxItemBytes = 32767;

  explicit TextFile(FileSystem& fileSystem) : files(fileSystem) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // waitReadable is needed for every file but the console.
  void open(const std::string& name, KeyReader keyReader, ReadyWaiter waitReadable);
  void close();
  bool isOpen() const { return source != nullptr || console; }
  bool isConsole() const { return console; }
  bool atEndOfFile();
  std::string readChar();
  std::string readLine();
  // A line of at most `most` bytes. One longer is given up at once, the rest of it unread
  // (tooLong); `ended` says whether a line end ended it (not the end of the file).
  std::string readLineUpTo(std::size_t most, bool& tooLong, bool& ended);
  // Whether it is a regular file (not the console, a device or a pipe).
  bool isRegularFile() const { return source != nullptr && source->regularFile(); }
  float readNumber();

  // Where a plain name missing in the current folder is looked for next: the data files
  // of an installed program. Empty: nowhere else.
  std::string dataFolder;

 private:
  // `op` names the operation for a failure report.
  std::optional<unsigned char> peekByte(const char* op);  // nothing at the end of the data
  std::optional<unsigned char> nextByte(const char* op);
  bool fillBuffer(const char* op);
  void takeLineFeedAfterReturn(const char* op);
  [[noreturn]] void failOn(const char* message, const char* op) const;
  // Finds the name as given, or else its one case-insensitive match in the same folder
  // (DOS names such as A-ELE.DTA). Returns the name to open.
  std::string resolveFileName(const std::string& name);
  std::string absoluteFolderOf(const std::string& name);
  const char* openFailureMessage(OpenError error, const std::string& name);

  FileSystem& files;
  std::unique_ptr<ByteSource> source;
  bool console = false;
  std::string fileName;  // as given to open
  KeyReader readKey;
  ReadyWaiter waitReadable;
  std::string pendingKeyBytes;  // the rest of a two-byte key string from the console
  unsigned char block[512]{};
  std::size_t blockLength = 0;
  std::size_t blockPos = 0;
  bool eof = false;
};

}  // namespace landline
