#pragma once

#include <memory>
#include <string>

#include "console/machine.hpp"
#include "console/sounder.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/files/progress_file_device.hpp"
#include "devices/files/recording_file_device.hpp"
#include "devices/keys/sounder_lines.hpp"
#include "devices/net/udp_wire.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "morse/recording_format.hpp"
#include "options.hpp"
#include "trainer/run_choices.hpp"

namespace landline {

// The program's devices, a group each, as main() puts them together: each group opens what
// its options ask for and hands the trainer and the machine their part of it.

// The sound output, waited for where the program waits (Ctrl-C ends a slow open at once; a
// break is told in reportLine).
struct SoundGroup {
  std::unique_ptr<SoundSink> sink;
  std::string inUse;      // for the start-up screen
  std::string foundNone;  // the line told at the end when no device was found
};
SoundGroup openSound(const Options& options, SystemClock& clock, TerminalDevice& terminal,
                     std::string& reportLine);

// --sounder: a line that follows what is heard, let go however the program ends.
struct SounderGroup {
  SounderChoice choice;
  std::unique_ptr<SounderOutput> output;
  std::unique_ptr<Sounder> sounder;
  // The line a key port leaves to the sounder (0: none).
  int lineLeftBy(int port) const;
};
SounderGroup openSounder(const Options& options, SoundSink& sink);

// --record: the recording, opened before the terminal is taken over so that a name that
// cannot be recorded to is told at once.
struct RecorderGroup {
  std::unique_ptr<DiskRecordingFile> file;
  std::unique_ptr<Recorder> recorder;
  // What keying and the wire record, hooked into the run's choices.
  void hook(RunChoices& choices);
};
// "" and the group, or why the file cannot be recorded to.
std::string openRecorder(const Options& options, RecorderGroup& group);

// --wire: the wire's socket, given to the machine; null without --wire.
std::unique_ptr<UdpWire> openWire(const Options& options, SystemClock& clock, Machine& machine);

// --score: the progress record, and --fist-screen: the fist record beside it, given to the
// machine.
struct ProgressGroup {
  explicit ProgressGroup(const std::string& folder)
      : file(folder), fistFile(folder, realProgressSystem(), kFistFileName) {}
  DiskProgressFile file;
  DiskProgressFile fistFile;
};
void useProgress(const Options& options, ProgressGroup& progress, Machine& machine);

}  // namespace landline
