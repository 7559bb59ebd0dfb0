/*
 * Opens the sound output and gathers its sink, its name and a notice for when no device was found.
 */
#include <csignal>

#include "app/startup.hpp"
#include "console/failure.hpp"
#include "device_groups.hpp"

namespace landline {

SoundGroup openSound(const Options& options, SystemClock& clock, TerminalDevice& terminal,
                     std::string& reportLine) {
  OpenWait openWait = [&](int fd, double deadlineSeconds) {
    clock.watch(fd, [] {});
    try {
      clock.waitUntil(deadlineSeconds);
      terminal.endOnSignal();
    } catch (const ProgramEnd& end) {
      // The rethrow skips the unwatch below, so the descriptor is taken off the clock here too.
      clock.unwatch(fd);
      // By shell convention a run ended by a signal has status 128 plus its number, 130 for
      // SIGINT.
      if (end.status == 128 + SIGINT) reportLine = breakLine();
      throw;
    }
    clock.unwatch(fd);
  };
  SoundGroup group;
  SoundInUse soundInUse;
  group.sink = makeSoundSink(options.audio, clock, openWait, &soundInUse);
  group.inUse = soundInUse.name;
  if (soundInUse.noneFound) {
    group.foundNone =
        "no sound device was found (no PipeWire, PulseAudio or ALSA), so the program "
        "ran silently; see landline --help, --audio";
  }
  return group;
}

}  // namespace landline
