#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "console/cp437.hpp"
#include "console/machine.hpp"
#include "console/number_text.hpp"

namespace landline {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

// The two serial adapters of a PC and their registers.
constexpr int kPort1Base = 0x3F8;
constexpr int kPort2Base = 0x2F8;
constexpr int kModemControlOffset = 4;
constexpr int kModemStatusOffset = 6;
constexpr int kNothingThere = 255;  // an unused I/O address reads as all ones

constexpr std::uint8_t kControlDtr = 0x01;
constexpr std::uint8_t kControlRts = 0x02;
constexpr std::uint8_t kStatusDeltaCts = 0x01;
constexpr std::uint8_t kStatusCts = 0x10;

// Whole number held within lo..hi; NaN fails as every conversion of the machine does.
int wholeNumberIn(float value, int lo, int hi, const char* where) {
  if (std::isnan(value)) fail(kIllegalFunctionCall, where);
  double r = roundHalfEven(value);
  if (r < lo) return lo;
  if (r > hi) return hi;
  return static_cast<int>(r);
}

int adapterIndex(int base) {
  return base == kPort1Base ? 0 : 1;
}

// The adapter base whose register this is, or 0; offset set to the register.
int adapterOf(int address, int& offset) {
  for (int base : {kPort1Base, kPort2Base}) {
    if (address == base + kModemControlOffset || address == base + kModemStatusOffset) {
      offset = address - base;
      return base;
    }
  }
  return 0;
}

}  // namespace

// ---- clock and random numbers

float Machine::secondsSinceMidnight() {
  float seconds;
  operation([&] {
    TimeOfDay t = clock.timeOfDay();
    double exact = (t.hours * 60.0 + t.minutes) * 60.0 + t.seconds + t.hundredths / 100.0;
    seconds = static_cast<float>(exact);
  });
  return seconds;
}

std::string Machine::timeOfDayText() {
  std::string text;
  operation([&] {
    TimeOfDay t = clock.timeOfDay();
    // Rounded to the nearest second, so just before midnight reads 24:00:00.
    int total = (t.hours * 60 + t.minutes) * 60 + t.seconds + (t.hundredths >= 50 ? 1 : 0);
    auto twoDigits = [](int v) {
      return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    text = twoDigits(total / 3600) + ":" + twoDigits(total / 60 % 60) + ":" + twoDigits(total % 60);
  });
  return text;
}

std::string Machine::dateTimeText() {
  return operation([&] {
    TimeOfDay t = clock.timeOfDay();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hours, t.minutes, t.seconds);
    return std::string(text);
  });
}

void Machine::randomize(float seed) {
  operation([&] {
    std::uint32_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    std::seed_seq sequence{bits};
    generator.seed(sequence);
  });
}

float Machine::nextRandom() {
  float r;
  operation([&] {
    // 24 bits fill a single's mantissa exactly: evenly spread, and never 1.
    r = static_cast<float>(generator() >> 8) * 0x1p-24f;
  });
  return r;
}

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
    auto waitReadable = [this](int fd) {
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

ProgressText Machine::readProgress() {
  return operation([&] { return progress != nullptr ? progress->read() : ProgressText{}; });
}

// ---- I/O ports: the modem control and status registers of the two serial adapters

ModemLines* Machine::linesAt(int base) {
  int i = adapterIndex(base);
  if (!linesTried[i]) {
    linesTried[i] = true;  // a port that cannot be opened is not tried again
    if (openPort) lines[i] = openPort(i + 1);
  }
  return lines[i].get();
}

int Machine::portIn(float address) {
  int value = kNothingThere;
  operation([&] {
    int offset = 0;
    if (int base = adapterOf(wholeNumberIn(address, 0, 65535, "portIn"), offset)) {
      ModemLines* modem = linesAt(base);
      if (modem == nullptr) {
        value = 0;
      } else if (offset == kModemControlOffset) {
        value = modemControl[adapterIndex(base)];
      } else {
        ModemStatus s = modem->read();
        value = (s.cts ? kStatusCts : 0) | (s.ctsChanged ? kStatusDeltaCts : 0);
      }
    }
  });
  return value;
}

void Machine::portOut(float address, float value) {
  operation([&] {
    int byte = wholeNumberIn(value, 0, 255, "portOut");
    int offset = 0;
    int base = adapterOf(wholeNumberIn(address, 0, 65535, "portOut"), offset);
    if (base != 0 && offset == kModemControlOffset) {
      if (ModemLines* modem = linesAt(base)) {
        modemControl[adapterIndex(base)] = static_cast<std::uint8_t>(byte);
        modem->setRts((byte & kControlRts) != 0);
        modem->setDtr((byte & kControlDtr) != 0);
      }
    }
  });
}

void Machine::waitForPortOrKey(float address, double untilSeconds) {
  operation([&] {
    int offset = 0;
    ModemLines* modem = nullptr;
    if (int base = adapterOf(wholeNumberIn(address, 0, 65535, "portIn"), offset)) {
      modem = linesAt(base);
    }
    std::string faultBefore = modem != nullptr ? modem->fault() : "";
    waitUntil(
        [&] {
          if (keyboard.hasKey() || (holdDepth == 0 && keyboard.anyNoted())) return true;
          if (clock.nowSeconds() >= untilSeconds) return true;
          return modem != nullptr && (modem->changePending() || modem->fault() != faultBefore);
        },
        [&] {
          return std::min(untilSeconds, modem != nullptr ? modem->nextCheckSeconds() : kForever);
        });
  });
}

std::vector<KeyEdge> Machine::takeKeyEdges(float address) {
  return operation([&] {
    int offset = 0;
    int base = adapterOf(wholeNumberIn(address, 0, 65535, "portIn"), offset);
    ModemLines* modem = base != 0 && offset == kModemStatusOffset ? linesAt(base) : nullptr;
    return modem != nullptr ? modem->takeEdges() : std::vector<KeyEdge>{};
  });
}

double Machine::keyClockSeconds() {
  return operation([&] { return clock.nowSeconds(); });
}

void Machine::watchKey(float address, bool on) {
  int offset = 0;
  int base = adapterOf(wholeNumberIn(address, 0, 65535, "portIn"), offset);
  if (ModemLines* modem = base != 0 ? linesAt(base) : nullptr) modem->setWatched(on);
}

std::string Machine::portFault(float address) {
  return operation([&] {
    int offset = 0;
    int base = adapterOf(wholeNumberIn(address, 0, 65535, "portIn"), offset);
    ModemLines* modem = base != 0 ? linesAt(base) : nullptr;
    return modem != nullptr ? modem->fault() : std::string();
  });
}

}  // namespace landline
