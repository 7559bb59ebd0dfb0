// readFileChar, readFileLine and readFileNumber of text file number 1 over any bytes, read
// in any mix and arriving in reads of any length, against a plain model of the same rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.hpp"
#include "console/file_system.hpp"
#include "console/number_text.hpp"
#include "console/text_file.hpp"
#include "fuzz_check.hpp"

using namespace landline;

namespace {

const std::string kPastEnd = "Input past end of file";

// The bytes a reader may see: those of a disk file before the first Ctrl-Z, or the keys
// typed so far on the console, where a read past them waits for the next key (Stall).
struct Stall {};
// The console reader asking for a key after the last one.
struct OutOfKeys {};
struct Model {
  std::string text;
  bool console = false;
  std::size_t pos = 0;
  int peek() const {
    if (pos < text.size()) return static_cast<unsigned char>(text[pos]);
    if (console) throw Stall{};
    return -1;
  }
  bool atEnd() const { return peek() < 0; }
  // Enter on the keyboard is a carriage return alone.
  void takeLineFeed() {
    if (!console && peek() == '\n') ++pos;
  }
};

// What a read gives: a value, or the failure it ends with.
struct Outcome {
  std::string failure;
  std::string text;
  float number = 0;
};
Outcome failed(const std::string& message) {
  return {message, "", 0};
}
Outcome text(std::string t) {
  return {"", std::move(t), 0};
}
Outcome number(float v) {
  return {"", "", v};
}

Outcome modelChar(Model& m) {
  if (m.atEnd()) return failed(kPastEnd);
  return text(std::string(1, m.text[m.pos++]));
}

Outcome modelLine(Model& m) {
  if (m.atEnd()) return failed(kPastEnd);
  // A line ends at a carriage return (with its line feed) or at a line feed alone.
  std::size_t end = m.text.find_first_of("\r\n", m.pos);
  std::size_t available = (end == std::string::npos ? m.text.size() : end) - m.pos;
  if (available > TextFile::kMaxItemBytes) return failed(kLineBufferOverflow);
  if (end == std::string::npos) {
    if (m.console) throw Stall{};
    end = m.text.size();
  }
  Outcome o = text(m.text.substr(m.pos, end - m.pos));
  m.pos = end;
  if (m.peek() == '\r') {
    ++m.pos;
    m.takeLineFeed();
  } else if (m.peek() == '\n') {
    ++m.pos;
  }
  return o;
}

Outcome modelNumber(Model& m) {
  std::size_t taken = 0;  // blanks and field bytes, as the reader counts them
  auto take = [&] {
    ++m.pos;
    return ++taken <= TextFile::kMaxItemBytes;
  };
  while (m.peek() == ' ') {
    if (!take()) return failed(kLineBufferOverflow);
  }
  if (m.atEnd()) return failed(kPastEnd);
  if (m.peek() == '\r' || m.peek() == '\n') {
    if (m.text[m.pos++] == '\r') m.takeLineFeed();
    return number(0);
  }
  std::string field;
  while (m.peek() >= 0 && m.peek() != ' ' && m.peek() != ',' && m.peek() != '\r' &&
         m.peek() != '\n') {
    field.push_back(m.text[m.pos]);
    if (!take()) return failed(kLineBufferOverflow);
  }
  while (m.peek() == ' ') {
    if (!take()) return failed(kLineBufferOverflow);
  }
  int separator = m.peek();
  if (separator == ',' || separator == '\r' || separator == '\n') ++m.pos;
  if (separator == '\r') m.takeLineFeed();
  std::optional<float> value = toSingle(textToNumber(field));
  if (!value) return failed(kOverflow);
  return number(*value);
}

// A file system whose every file reads from one function.
class InputFiles : public FileSystem {
 public:
  using Read = std::function<ByteSource::Result(unsigned char*, std::size_t)>;
  explicit InputFiles(Read r) : read(std::move(r)) {}
  OpenedFile open(const std::string&) override {
    return {std::make_unique<Bytes>(read), OpenError::None};
  }
  bool missing(const std::string&) override { return false; }
  bool isFolder(const std::string&) override { return false; }
  std::vector<std::string> folderEntries(const std::string&) override { return {}; }
  std::optional<std::string> absolute(const std::string& path) override { return path; }

 private:
  struct Bytes : ByteSource {
    explicit Bytes(Read& r) : from(r) {}
    Result read(unsigned char* buffer, std::size_t capacity) override {
      return from(buffer, capacity);
    }
    int readyDescriptor() const override { return -1; }
    Read& from;
  };
  Read read;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::uint8_t> ops = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
  std::vector<std::uint8_t> chunks = in.ConsumeBytes<std::uint8_t>(8);
  // Repeats let a short input make a line or a field longer than a reader may take.
  int repeats = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 200) : 1;
  std::string once = in.ConsumeRemainingBytesAsString();
  std::string bytes;
  for (int i = 0; i < repeats; ++i) bytes += once;

  Model model;
  model.console = !chunks.empty() && chunks[0] == 'c';
  // Any name opens: its reads are served from the input, in pieces of the lengths chunks
  // gives, and now and then nothing yet, as from a pipe.
  std::size_t served = 0, readCount = 0;
  bool notYet = false;
  InputFiles files([&](unsigned char* buffer, std::size_t capacity) -> ByteSource::Result {
    std::uint8_t c = chunks.empty() ? 0 : chunks[readCount++ % chunks.size()];
    // Never twice in a row.
    notYet = c == 255 && !notYet;
    if (notYet) return {ByteSource::Status::NotYet, 0};
    std::size_t n =
        std::min({capacity, bytes.size() - served, static_cast<std::size_t>(c) * 2 + 1});
    std::memcpy(buffer, bytes.data() + served, n);
    served += n;
    return {ByteSource::Status::Read, n};
  });
  TextFile file(files);
  // The console: each byte is a key, code 0 with the byte after it is a key without a
  // character. Past the last key the reader would wait for ever.
  std::size_t nextKey = 0;
  auto readKey = [&]() -> std::string {
    if (nextKey >= bytes.size()) throw OutOfKeys{};
    std::size_t n = bytes[nextKey] == '\0' && nextKey + 1 < bytes.size() ? 2 : 1;
    nextKey += n;
    return bytes.substr(nextKey - n, n);
  };
  // Nothing to wait for: the next read finds something.
  auto waitReadable = [](ByteSource&) {};
  if (model.console) {
    model.text = bytes;
    file.open("CON", readKey, waitReadable);
  } else {
    model.text = bytes.substr(0, bytes.find('\x1a'));
    file.open("input.txt", {}, waitReadable);
  }

  if (ops.empty()) ops.push_back(0);
  // Until the model's end and one read beyond it, or a failure.
  for (std::size_t step = 0; step < 4 * bytes.size() + 8; ++step) {
    std::uint8_t op = ops[step % ops.size()];
    Outcome expected, got;
    bool endBefore = model.pos >= model.text.size();
    bool modelWaits = false, readerWaits = false;
    try {
      switch (op % 4) {
        case 0:
          expected = modelChar(model);
          break;
        case 1:
          expected = modelLine(model);
          break;
        case 2:
          expected = modelNumber(model);
          break;
        default:
          expected = number(model.atEnd() ? 1.0f : 0.0f);
          break;
      }
    } catch (const Stall&) {
      modelWaits = true;
    }
    try {
      switch (op % 4) {
        case 0:
          got.text = file.readChar();
          break;
        case 1:
          got.text = file.readLine();
          break;
        case 2:
          got.number = file.readNumber();
          break;
        default:
          got.number = file.atEndOfFile() ? 1.0f : 0.0f;
          break;
      }
    } catch (const Failure& f) {
      got.failure = f.message;
    } catch (const OutOfKeys&) {
      readerWaits = true;
    }
    FUZZ_CHECK(readerWaits == modelWaits);
    if (modelWaits) break;
    FUZZ_CHECK(got.failure == expected.failure);
    if (!got.failure.empty()) break;
    FUZZ_CHECK(got.text == expected.text);
    FUZZ_CHECK(got.number == expected.number);
    if (!model.console) FUZZ_CHECK(file.atEndOfFile() == model.atEnd());
    if (endBefore && op % 4 != 3) break;
  }
  return 0;
}
