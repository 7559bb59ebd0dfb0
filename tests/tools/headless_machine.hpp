#pragma once

#include <string>
#include <vector>

#include "console/clocked_sink.hpp"
#include "console/headless_terminal.hpp"
#include "console/machine.hpp"
#include "console/memory_progress_file.hpp"
#include "console/virtual_clock.hpp"
#include "devices/posix_files.hpp"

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

// A whole machine without devices but the files: scripted keys, virtual time, a sound log.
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

  // The 25 rows of the screen, trailing blanks removed.
  ScreenState& screen() { return MachineProbe::screen(m); }
  const ScreenState& screen() const { return MachineProbe::screen(m); }
  Keyboard& keyboard() { return MachineProbe::keyboard(m); }
  TextFile& file() { return MachineProbe::file(m); }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= ScreenState::kRows; ++r) out.push_back(screen().rowTrimmed(r));
    return out;
  }
  std::string row(int r) const { return screen().rowTrimmed(r); }
};

}  // namespace landline::testing
