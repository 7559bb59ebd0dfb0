#include <string>
#include <string_view>

#include "console/cp437.hpp"
#include "console/forever.hpp"
#include "console/machine.hpp"

namespace landline {

// ---- text file number 1

void Machine::openTextFile(const std::string& name) {
  operation([&] {
    // The keyboard as a file: one key press per read. Ctrl-Break must not end the program
    // inside the read; it takes effect at the step boundary after it.
    auto readKey = [this] {
      waitUntil([this] { return keyboard.hasKey(); }, [] { return kForever; }, false);
      return keyboard.pollKey();
    };
    // A pipe or a device with nothing to read yet: wait with the keys and the signals, so
    // that Ctrl-Break and a signal that ends the program act meanwhile.
    auto waitReadable = [this](ByteSource& source) {
      const int fd = source.readyDescriptor();
      bool readable = false;
      clock.watch(fd, [&readable] { readable = true; });
      struct Unwatch {
        TimeSource& c;
        int fd;
        ~Unwatch() { c.unwatch(fd); }
      } unwatch{clock, fd};
      waitUntil([&readable] { return readable; }, [] { return kForever; });
    };
    // Typed names are screen text, in code page 437; the system knows them in UTF-8, as
    // the terminal they were typed on does.
    file.open(cp437::textToUtf8(name), readKey, waitReadable);
  });
}

void Machine::setDataFolder(const std::string& folder) {
  file.dataFolder = folder;
}

void Machine::closeTextFile() {
  operation([&] { file.close(); });
}

bool Machine::atEndOfFile() {
  return operation([&] { return file.atEndOfFile(); });
}

std::string Machine::readFileChar() {
  return operation([&] { return file.readChar(); });
}

std::string Machine::readFileLine() {
  return operation([&] { return file.readLine(); });
}

std::string Machine::readFileLineUpTo(std::size_t most, bool& tooLong, bool& ended) {
  return operation([&] { return file.readLineUpTo(most, tooLong, ended); });
}

bool Machine::fileIsRegular() {
  return operation([&] { return file.isRegularFile(); });
}

float Machine::readFileNumber() {
  return operation([&] { return file.readNumber(); });
}

// ---- the progress record

std::string Machine::appendProgressLine(std::string_view line, std::string_view header) {
  return operation([&]() -> std::string {
    if (progress == nullptr) return "no progress record";
    return progress->append(line, header);
  });
}

std::string Machine::appendFistLine(std::string_view line, std::string_view header) {
  return operation([&]() -> std::string {
    if (fistRecord == nullptr) return "no fist record";
    return fistRecord->append(line, header);
  });
}

ProgressStatus Machine::readProgress(const ProgressLineSink& line) {
  return operation([&] { return progress != nullptr ? progress->read(line) : ProgressStatus{}; });
}

}  // namespace landline
