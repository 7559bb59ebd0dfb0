#include "console/text_file.hpp"

#include <string_view>
#include <vector>

#include "console/failure.hpp"
#include "console/number_text.hpp"

namespace landline {

namespace {

constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kBlank = 32;

constexpr const char* kPastEnd = "Input past end of file";

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The folder part of a name ("" for none) and its last part.
struct SplitName {
  std::string folder;  // with its final slash, so folder + base is the name again
  std::string base;
};

SplitName splitName(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

// The system's message for a name that could not be opened.
const char* TextFile::openFailureMessage(OpenError error, const std::string& name) {
  switch (error) {
    case OpenError::Missing: {
      // A missing file when the folder it names exists, a missing path otherwise.
      std::string trimmed = name;
      while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
      std::size_t slash = trimmed.rfind('/');
      bool folderThere =
          slash == std::string::npos || files.isFolder(slash == 0 ? "/" : trimmed.substr(0, slash));
      return folderThere ? "File not found" : "Path not found";
    }
    case OpenError::NotAFolder:
      return "Path not found";
    case OpenError::Denied:
      return "Permission denied";
    case OpenError::BadName:
      return "Bad file name";
    case OpenError::IsFolder:
      return "Path/File access error";
    case OpenError::None:
    case OpenError::Other:
      break;
  }
  return "File not found";
}

std::string TextFile::resolveFileName(const std::string& name) {
  if (!files.missing(name)) return name;
  SplitName parts = splitName(name);
  if (parts.base.empty()) return name;
  std::vector<std::string> matches;
  for (const std::string& entry : files.folderEntries(parts.folder.empty() ? "." : parts.folder)) {
    if (equalsIgnoringCase(entry, parts.base)) matches.push_back(entry);
  }
  // Two candidates that differ only in case: guessing would read the wrong file.
  if (matches.size() != 1) return name;
  return parts.folder + matches.front();
}

TextFile::~TextFile() {
  close();
}

void TextFile::failOn(const char* message, const char* op) const {
  throw Failure{message, op, fileName};
}

// The folder a name lies in, as an absolute path without a final slash.
std::string TextFile::absoluteFolderOf(const std::string& name) {
  std::string folder = splitName(name).folder;
  std::optional<std::string> path = files.absolute(folder.empty() ? "." : folder);
  if (!path) return folder;
  std::string text = *path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void TextFile::open(const std::string& name, KeyReader keyReader, ReadyWaiter waiter) {
  close();
  fileName = name;
  if (name.empty()) failOn("Bad file name or number", "openTextFile");
  if (equalsIgnoringCase(name, "con")) {
    console = true;
    readKey = std::move(keyReader);
    return;
  }
  if (name.find('\0') != std::string::npos) failOn("Bad file name", "openTextFile");
  std::string path = resolveFileName(name);
  OpenedFile opened = files.open(path);
  // A plain name missing here may be one of the files an installed program ships with.
  const bool plain = name.find('/') == std::string::npos;
  if (!opened.source && opened.error == OpenError::Missing && !dataFolder.empty() && plain) {
    std::string shipped = resolveFileName(dataFolder + "/" + name);
    OpenedFile there = files.open(shipped);
    // Found there, be it a folder: named as it was found.
    if (there.source || there.error == OpenError::IsFolder) {
      opened = std::move(there);
      fileName = shipped;
    }
  }
  if (!opened.source) {
    const char* message = openFailureMessage(opened.error, path);
    Failure failure{message, "openTextFile", fileName};
    // Where it was looked for (a missing file), or the folder that is not there.
    if (message == std::string_view("File not found") ||
        message == std::string_view("Path not found")) {
      failure.lookedIn.push_back(absoluteFolderOf(path));
    }
    if (message == std::string_view("File not found") && plain && files.isFolder(dataFolder)) {
      std::string shippedFolder = absoluteFolderOf(dataFolder + "/");
      if (failure.lookedIn.empty() || failure.lookedIn.front() != shippedFolder) {
        failure.lookedIn.push_back(shippedFolder);
      }
    }
    throw failure;
  }
  source = std::move(opened.source);
  waitReadable = std::move(waiter);
}

void TextFile::close() {
  source.reset();
  console = false;
  readKey = nullptr;
  waitReadable = nullptr;
  pendingKeyBytes.clear();
  blockLength = 0;
  blockPos = 0;
  eof = false;
}

bool TextFile::fillBuffer(const char* op) {
  blockPos = 0;
  blockLength = 0;
  for (;;) {
    ByteSource::Result r = source->read(block, sizeof block);
    switch (r.status) {
      case ByteSource::Status::Read:
        blockLength = r.count;
        return r.count > 0;
      case ByteSource::Status::NotYet:
        waitReadable(*source);
        break;
      case ByteSource::Status::Failed:
        // A failing device is no end of the file.
        failOn(kDeviceIoError, op);
    }
  }
}

std::optional<unsigned char> TextFile::peekByte(const char* op) {
  if (console) {
    while (pendingKeyBytes.empty()) pendingKeyBytes = readKey();
    return static_cast<unsigned char>(pendingKeyBytes.front());
  }
  if (source == nullptr || eof) return std::nullopt;
  if (blockPos == blockLength && !fillBuffer(op)) {
    eof = true;
    return std::nullopt;
  }
  // Ctrl-Z ends a text file: nothing after it is ever read.
  if (block[blockPos] == kCtrlZ) {
    eof = true;
    return std::nullopt;
  }
  return block[blockPos];
}

std::optional<unsigned char> TextFile::nextByte(const char* op) {
  std::optional<unsigned char> b = peekByte(op);
  if (!b) return b;
  if (console) {
    pendingKeyBytes.erase(0, 1);
  } else {
    ++blockPos;
  }
  return b;
}

void TextFile::takeLineFeedAfterReturn(const char* op) {
  // Enter on the keyboard gives a carriage return alone; waiting for a line feed
  // there would swallow the next key press.
  if (console) return;
  if (peekByte(op) == kLf) nextByte(op);
}

bool TextFile::atEndOfFile() {
  if (!isOpen()) return true;
  return !peekByte("atEndOfFile").has_value();
}

std::string TextFile::readChar() {
  constexpr const char* op = "readFileChar";
  std::optional<unsigned char> b = nextByte(op);
  if (!b) failOn(kPastEnd, op);
  return std::string(1, static_cast<char>(*b));
}

std::string TextFile::readLine() {
  constexpr const char* op = "readFileLine";
  if (!peekByte(op)) failOn(kPastEnd, op);
  std::string line;
  while (std::optional<unsigned char> b = nextByte(op)) {
    if (*b == kCr) {
      takeLineFeedAfterReturn(op);
      break;
    }
    if (*b == kLf) break;  // a Linux line end
    if (line.size() == kMaxItemBytes) failOn(kLineBufferOverflow, op);
    line.push_back(static_cast<char>(*b));
  }
  return line;
}

std::string TextFile::readLineUpTo(std::size_t most, bool& tooLong, bool& ended) {
  constexpr const char* op = "readFileLine";
  if (!peekByte(op)) failOn(kPastEnd, op);
  std::string line;
  tooLong = false;
  ended = false;
  while (std::optional<unsigned char> b = nextByte(op)) {
    if (*b == kCr) {
      takeLineFeedAfterReturn(op);
      ended = true;
      break;
    }
    if (*b == kLf) {
      ended = true;
      break;
    }
    // A file that never ends (a device, a line of gigabytes) is not read on for nothing.
    if (line.size() == most) {
      tooLong = true;
      break;
    }
    line.push_back(static_cast<char>(*b));
  }
  return line;
}

float TextFile::readNumber() {
  constexpr const char* op = "readFileNumber";
  // The field and the blanks around it count, its separator does not.
  std::size_t taken = 0;
  auto take = [&] {
    if (++taken > kMaxItemBytes) failOn(kLineBufferOverflow, op);
    return nextByte(op);
  };
  // A line feed alone (a Linux line end) ends a field as a carriage return does; one
  // right after a carriage return is taken with it.
  auto isLineEnd = [](std::optional<unsigned char> c) { return c == kCr || c == kLf; };
  while (peekByte(op) == kBlank) take();
  std::optional<unsigned char> b = peekByte(op);
  if (!b) failOn(kPastEnd, op);
  if (isLineEnd(b)) {  // an empty line is an empty field
    nextByte(op);
    if (b == kCr) takeLineFeedAfterReturn(op);
    return 0;
  }
  std::string field;
  while ((b = peekByte(op)) && *b != kBlank && *b != ',' && !isLineEnd(b)) {
    field.push_back(static_cast<char>(*b));
    take();
  }
  while (peekByte(op) == kBlank) take();
  b = peekByte(op);
  if (b == ',' || isLineEnd(b)) nextByte(op);
  if (b == kCr) takeLineFeedAfterReturn(op);
  std::optional<float> value = toSingle(textToNumber(field));
  if (!value) failOn(kOverflow, op);
  return *value;
}

}  // namespace landline
