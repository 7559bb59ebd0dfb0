#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/clocked_sink.hpp"
#include "console/standins/headless_terminal.hpp"
#include "console/machine.hpp"
#include "console/standins/memory_progress_file.hpp"
#include "console/standins/virtual_clock.hpp"
#include "devices/files/posix_files.hpp"

namespace landline {

// The way in to a machine's models for tests.
struct MachineProbe {
  static ScreenState& screen(Machine& m) { return m.screen; }
  static const ScreenState& screen(const Machine& m) { return m.screen; }
  static Keyboard& keyboard(Machine& m) { return m.keyboard; }
  static TextFile& file(Machine& m) { return m.file; }
};

}  // namespace landline

namespace landline::testing {

// The message of the Failure that f throws, or "" when it throws none.
template <typename F>
std::string failureOf(F f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.message;
  }
  return "";
}

// The screen text (as HeadlessMachine::screenText gives it) whose top rows are these, the
// rest blank.
inline std::string screenOf(const std::vector<std::string>& topRows) {
  std::string out;
  for (int r = 1; r <= ScreenState::kRows; ++r) {
    if (r > 1) out += "\n";
    if (r <= static_cast<int>(topRows.size())) out += topRows[r - 1];
  }
  return out;
}

// A whole machine without devices but the files: scripted keys, virtual time, a sound log.
struct HeadlessMachine {
  VirtualClock clock;
  HeadlessTerminal terminal{clock};
  ClockedSink sound{clock, true};
  PortOpener openPort;
  MemoryProgressFile progress;
  // Real files: tests write theirs into a scratch folder.
  PosixFileSystem files;
  Machine m{terminal, sound, clock, files,
            [this](int port) { return openPort ? openPort(port) : nullptr; }};

  HeadlessMachine() { m.setProgressFile(&progress); }

  ScreenState& screen() { return MachineProbe::screen(m); }
  const ScreenState& screen() const { return MachineProbe::screen(m); }
  Keyboard& keyboard() { return MachineProbe::keyboard(m); }
  TextFile& file() { return MachineProbe::file(m); }

  // The 25 rows of the screen, trailing blanks removed.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= ScreenState::kRows; ++r) out.push_back(screen().rowTrimmed(r));
    return out;
  }
  std::string row(int r) const { return screen().rowTrimmed(r); }
  // The whole screen as one text, for comparing screens: the 25 trimmed rows, one a line.
  std::string screenText() const {
    std::string out;
    for (int r = 1; r <= ScreenState::kRows; ++r) out += (r > 1 ? "\n" : "") + row(r);
    return out;
  }

  // Runs `step` at every idle of the machine, after what runs there already; it is told
  // whether that idle delivered something.
  void alsoOnIdle(std::function<void(bool delivered)> step) {
    clock.onIdle = [idle = clock.onIdle, step = std::move(step)] {
      bool delivered = idle();
      step(delivered);
      return delivered;
    };
  }
};

}  // namespace landline::testing
