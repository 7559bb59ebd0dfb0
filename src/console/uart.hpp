#pragma once

#include <cstdint>

namespace landline::uart {

// The two serial adapters of a PC (their I/O base addresses) and the registers of their
// 8250 UART that a key port uses.
inline constexpr int kPort1Base = 0x3F8;
inline constexpr int kPort2Base = 0x2F8;
inline constexpr int kModemControlOffset = 4;
inline constexpr int kModemStatusOffset = 6;

// Bits of the modem control register.
inline constexpr std::uint8_t kControlDtr = 0x01;
inline constexpr std::uint8_t kControlRts = 0x02;
// Bits of the modem status register: clear-to-send has changed since the last read, and is on.
inline constexpr std::uint8_t kStatusDeltaCts = 0x01;
inline constexpr std::uint8_t kStatusCts = 0x10;

}  // namespace landline::uart
