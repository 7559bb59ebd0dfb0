/*
 * Maps I/O addresses onto the modem lines of two serial ports, and guards the use of the telegraph
 * wire. adapterOf turns an address into an adapter base and a register offset, and linesAt opens
 * that port on first use. waitForPortOrKey joins the news of keyboard, port and wire into one
 * wait. The wire operations depend on wireOpened, which wireOpen sets and wireClose clears.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console/forever.hpp"
#include "console/machine.hpp"
#include "console/number_text.hpp"
#include "console/uart.hpp"

namespace landline {

// ---- I/O ports: the modem control and status registers of the two serial adapters

namespace {

constexpr int kNothingThere = 255;  // an unused I/O address reads as all ones

// Whole number held within lo..hi; NaN fails as every conversion of the machine does.
int wholeNumberIn(float value, int lo, int hi, const char* where) {
  // NaN compares false with both bounds, so without this test it would reach the cast to int,
  // which is undefined for it.
  if (std::isnan(value)) fail(kIllegalFunctionCall, where);
  double r = roundHalfEven(value);
  // The bounds are applied before the cast, so that it only sees values that fit: with 0..255, 300
  // gives 255 and -4 gives 0.
  if (r < lo) return lo;
  if (r > hi) return hi;
  return static_cast<int>(r);
}

// Any base but port 1's gives index 1, so callers must rule out the 0 of adapterOf first.
int adapterIndex(int base) {
  return base == uart::kPort1Base ? 0 : 1;
}

// The adapter base whose register this I/O address is, or 0; offset set to the register. `op`
// names the operation for a failure report.
int adapterOf(float address, const char* op, int& offset) {
  int whole = wholeNumberIn(address, 0, 65535, op);
  for (int base : {uart::kPort1Base, uart::kPort2Base}) {
    // Only these two registers count. For any other address offset stays as it was and the result
    // is 0, which callers test before they use either.
    if (whole == base + uart::kModemControlOffset || whole == base + uart::kModemStatusOffset) {
      offset = whole - base;
      return base;
    }
  }
  return 0;
}

}  // namespace

// The machine owns the lines in its array; callers only borrow the pointer. It is nullptr when
// there is no opener or the opener returned none, and stays so for later calls.
ModemLines* Machine::linesAt(int base) {
  int i = adapterIndex(base);
  if (!linesTried[i]) {
    linesTried[i] = true;  // a port that cannot be opened is not tried again
    if (openPort) lines[i] = openPort(i + 1);
  }
  return lines[i].get();
}

// An address outside the known registers reads as 255, a known register of a port without lines as
// 0.
int Machine::portIn(float address) {
  int value = kNothingThere;
  operation([&] {
    int offset = 0;
    if (int base = adapterOf(address, "portIn", offset)) {
      ModemLines* modem = linesAt(base);
      if (modem == nullptr) {
        value = 0;
      } else if (offset == uart::kModemControlOffset) {
        // Reads back the byte portOut last stored, 0 before the first write; the device is not
        // asked.
        value = modemControl[adapterIndex(base)];
      } else {
        // This read clears the change flag, so the delta bit reports a change to one portIn only.
        ModemStatus s = modem->read();
        value = (s.cts ? uart::kStatusCts : 0) | (s.ctsChanged ? uart::kStatusDeltaCts : 0);
      }
    }
  });
  return value;
}

void Machine::portOut(float address, float value) {
  operation([&] {
    // Converted before the address is looked at, so a NaN value fails whatever the address is.
    int byte = wholeNumberIn(value, 0, 255, "portOut");
    int offset = 0;
    int base = adapterOf(address, "portOut", offset);
    if (base != 0 && offset == uart::kModemControlOffset) {
      if (ModemLines* modem = linesAt(base)) {
        // The whole byte is kept for portIn, though only the RTS and DTR bits act on the lines.
        modemControl[adapterIndex(base)] = static_cast<std::uint8_t>(byte);
        modem->setRts((byte & uart::kControlRts) != 0);
        modem->setDtr((byte & uart::kControlDtr) != 0);
      }
    }
  });
}

void Machine::waitForPortOrKey(float address, double untilSeconds) {
  operation([&] {
    int offset = 0;
    ModemLines* modem = nullptr;
    if (int base = adapterOf(address, "waitForPortOrKey", offset)) {
      modem = linesAt(base);
    }
    // Compared with the fault during the wait: one already present does not end it, but its going
    // away or a different one does.
    std::string faultBefore = modem != nullptr ? modem->fault() : "";
    waitUntil(
        [&] {
          // A noted function key ends the wait only when the step boundary after it can service
          // the key. Under a hold it would stay noted, and a caller's loop would spin.
          if (keyboard.hasKey() || (holdDepth == 0 && keyboard.anyNoted())) return true;
          if (clock.nowSeconds() >= untilSeconds) return true;
          // wireOpened is set only after wireOpen has found a wire, so the pointer needs no test
          // here; the wire has to stay set until wireClose.
          if (wireOpened && wire->pending()) return true;
          return modem != nullptr && (modem->changePending() || modem->fault() != faultBefore);
        },
        [&] {
          double wireCheck = wireOpened ? wire->nextCheckSeconds() : kForever;
          // The earliest time wins: with untilSeconds 12.0, a wire check at 11.5 and no modem, the
          // conditions are asked again by 11.5.
          return std::min({untilSeconds, wireCheck,
                           modem != nullptr ? modem->nextCheckSeconds() : kForever});
        });
  });
}

KeyListener Machine::listenToKey(float address) {
  return operation([&] {
    int offset = 0;
    int base = adapterOf(address, "listenToKey", offset);
    // The offset is tested before linesAt, so an address that is not a status register opens no
    // port and gets a listener without a log.
    ModemLines* modem = base != 0 && offset == uart::kModemStatusOffset ? linesAt(base) : nullptr;
    return modem != nullptr ? KeyListener(modem->keyLog()) : KeyListener();
  });
}

double Machine::keyClockSeconds() {
  return operation([&] { return clock.nowSeconds(); });
}

// Stays outside operation: a BreakRequest from a step boundary, leaving a destructor during
// unwinding, would terminate the program.
void Machine::watchKey(float address, bool on) {
  int offset = 0;
  int base = adapterOf(address, "watchKey", offset);
  if (ModemLines* modem = base != 0 ? linesAt(base) : nullptr) modem->setWatched(on);
}

std::string Machine::portFault(float address) {
  return operation([&] {
    int offset = 0;
    int base = adapterOf(address, "portFault", offset);
    ModemLines* modem = base != 0 ? linesAt(base) : nullptr;
    return modem != nullptr ? modem->fault() : std::string();
  });
}

void Machine::setKeyDots(float address, double dotSeconds, double gapSeconds) {
  operation([&] {
    int offset = 0;
    int base = adapterOf(address, "setKeyDots", offset);
    if (ModemLines* modem = base != 0 ? linesAt(base) : nullptr) {
      modem->setDots(dotSeconds, gapSeconds);
    }
  });
}

std::string Machine::portNote(float address) {
  return operation([&] {
    int offset = 0;
    int base = adapterOf(address, "portNote", offset);
    ModemLines* modem = base != 0 ? linesAt(base) : nullptr;
    return modem != nullptr ? modem->keyerNote() : std::string();
  });
}

// ---- the telegraph wire

void Machine::wireOpen() {
  operation([&] {
    if (wire == nullptr || wireOpened) return;
    wire->open();
    // Set only after open has returned, so if it throws, the other wire operations still treat the
    // wire as closed.
    wireOpened = true;
  });
}

// The last datagram has to go out before close. A second call does nothing, so more than one way
// out may call it.
void Machine::wireClose(const std::vector<std::uint8_t>& lastWords) {
  if (wire == nullptr || !wireOpened) return;
  if (!lastWords.empty()) wire->send(lastWords);
  wire->close();
  wireOpened = false;
}

void Machine::wireSend(const std::vector<std::uint8_t>& bytes) {
  operation([&] {
    if (wireOpened) wire->send(bytes);
  });
}

std::vector<Datagram> Machine::wireReceive() {
  return operation([&] { return wireOpened ? wire->receive() : std::vector<Datagram>{}; });
}

bool Machine::wireUp() {
  return operation([&] { return wireOpened && wire->up(); });
}

std::string Machine::wireFault() {
  return operation([&] { return wireOpened ? wire->fault() : std::string(); });
}

std::uint64_t Machine::wireOverflowed() {
  return operation([&] { return wireOpened ? wire->overflowed() : std::uint64_t{0}; });
}

}  // namespace landline
