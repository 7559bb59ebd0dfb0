#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace landline {

// Text file number 1: a disk file read in 512-byte blocks, or the console keyboard ("con").
// Failures throw Failure with the system's own message.
class TextFile {
 public:
  // Blocks for the next key string when the file is the console keyboard.
  using KeyReader = std::function<std::string()>;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  void open(const std::string& name, KeyReader keyReader);
  void close();
  bool isOpen() const { return fd >= 0 || console; }
  bool isConsole() const { return console; }
  bool atEndOfFile();
  std::string readChar();
  std::string readLine();
  float readNumber();

 private:
  std::optional<unsigned char> peekByte();  // nothing at the end of the data
  std::optional<unsigned char> nextByte();
  bool fillBuffer();
  void takeLineFeedAfterReturn();

  int fd = -1;
  bool console = false;
  KeyReader readKey;
  std::string pendingKeyBytes;  // the rest of a two-byte key string from the console
  unsigned char block[512]{};
  std::size_t blockLength = 0;
  std::size_t blockPos = 0;
  bool eof = false;
};

// Finds the name as given, or else its one case-insensitive match in the same folder
// (DOS names such as A-ELE.DTA). Returns the name to open.
std::string resolveFileName(const std::string& name);

}  // namespace landline
