#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress_report.hpp"
#include "app/startup.hpp"
#include "console/failure.hpp"
#include "console/machine.hpp"
#include "devices/keys/key_sources.hpp"
#include "devices/files/posix_files.hpp"
#include "devices/files/progress_file_device.hpp"
#include "devices/files/recording_file_device.hpp"
#include "devices/audio/sound_devices.hpp"
#include "devices/keys/sounder_lines.hpp"
#include "devices/clock/system_clock.hpp"
#include "devices/terminal/terminal_device.hpp"
#include "devices/net/udp_wire.hpp"
#include "options.hpp"
#include "morse/recording_format.hpp"
#include "trainer/trainer.hpp"

namespace {

constexpr std::int32_t kWireSource = 2;  // a recording's source number for the wire

constexpr const char* kVersion =
    "landline " LANDLINE_VERSION
    "\n"
    "Copyright (c) 2026 the landline authors\n"
    "MIT License: free to use, copy, change and pass on, with no warranty; see the LICENSE\n"
    "file (installed under share/doc/landline).\n";

// The data folder: an installed landline finds it from where the program itself lies
// (PREFIX/bin/landline beside PREFIX/share/landline), so that any install prefix works. A
// program in the build folder it was built in, started in its source checkout, takes the
// checkout's data/ instead, so that a build is tried without installing it.
std::string dataFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return "";
#ifdef LANDLINE_CHECKOUT
  fs::path checkout = fs::weakly_canonical(LANDLINE_CHECKOUT, error);
  fs::path build = fs::weakly_canonical(LANDLINE_BUILD_FOLDER, error);
  fs::path here = fs::current_path(error);
  if (!error && program.parent_path() == build) {
    auto inside = std::mismatch(checkout.begin(), checkout.end(), here.begin(), here.end());
    if (inside.first == checkout.end() && fs::is_directory(checkout / "data")) {
      return (checkout / "data").string();
    }
  }
#endif
  return (program.parent_path() / LANDLINE_DATA_FROM_BIN).lexically_normal().string();
}

std::string progressFolderOfEnvironment() {
  return landline::progressFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

// landline --progress: the record as a table on stdout.
int printProgress() {
  using namespace landline;
  DiskProgressFile file(progressFolderOfEnvironment());
  // Read as it goes: only sums and the last practices are kept, whatever the record's size.
  ProgressTotals totals;
  ProgressStatus record =
      file.read([&](std::string_view line, bool whole) { totals.addLine(line, whole); });
  if (!record.error.empty()) {
    std::fprintf(stderr, "landline: %s\n", record.error.c_str());
    return 1;
  }
  bool utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  std::fputs(progressReport(totals, file.path(), utf8).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace landline;
  Options options;
  if (std::string problem = parseOptions(argc, argv, options); !problem.empty()) {
    std::fprintf(stderr, "landline: %s\n", problem.c_str());
    std::fputs(usageText().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  if (options.progress) return printProgress();
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("landline: standard input and output must be a terminal\n", stderr);
    return 2;
  }

  // Opened before the terminal is taken over, so that a name that cannot be recorded to is
  // told at once.
  std::unique_ptr<DiskRecordingFile> recordingFile;
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty()) {
    recordingFile = std::make_unique<DiskRecordingFile>(options.record);
    if (!recordingFile->openProblem().empty()) {
      std::fprintf(stderr, "landline: --record: %s\n", recordingFile->openProblem().c_str());
      return 1;
    }
    recorder = std::make_unique<Recorder>(*recordingFile, [] {
      using namespace std::chrono;
      return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    });
  }

  int status = 0;
  std::string reportLine;  // a failure or a break, told again once the terminal is back
  std::string soundLine;
  std::string sounderFault;  // a sounder line that could not be driven at the end
  try {
    // Built in this order so that the terminal (and stderr) is taken over before a sound
    // library can say anything; the sound device is closed after the terminal is given
    // back, so that one that does not answer cannot keep it.
    SystemClock clock;
    std::unique_ptr<SoundSink> sound;
    TerminalDevice terminal(clock, STDIN_FILENO, STDOUT_FILENO);
    // The sound server is waited for where the program waits, so that Ctrl-C and SIGTERM end
    // it at once, as in every other wait.
    OpenWait openWait = [&](int fd, double deadlineSeconds) {
      clock.watch(fd, [] {});
      try {
        clock.waitUntil(deadlineSeconds);
        terminal.endOnSignal();
      } catch (const ProgramEnd& end) {
        clock.unwatch(fd);
        if (end.status == 128 + SIGINT) reportLine = breakLine();
        throw;
      }
      clock.unwatch(fd);
    };
    SoundInUse soundInUse;
    sound = makeSoundSink(options.audio, clock, openWait, &soundInUse);
    if (soundInUse.noneFound) {
      soundLine =
          "no sound device was found (no PipeWire, PulseAudio or ALSA), so the program "
          "ran silently; see landline --help, --audio";
    }
    // However the program ends, a sound lost on the way is told once the terminal is back.
    struct LossReport {
      SoundSink& sink;
      std::string& line;
      ~LossReport() {
        if (std::string lost = sink.lossReport(); !lost.empty()) line = lost;
      }
    } lossReport{*sound, soundLine};
    PosixFileSystem files;
    // The sounder follows what is heard, and lets its line go however the program ends.
    SounderChoice sounderChoice;
    std::unique_ptr<SounderOutput> sounderOutput;
    std::unique_ptr<Sounder> sounder;
    if (!options.sounder.empty()) {
      chooseSounder(options.sounder, options.port1, options.port2, keyWiringOf(options),
                    sounderChoice);
      sounderOutput = openSounderOutput(sounderChoice);
      sounder =
          std::make_unique<Sounder>(sound->heardLog(), *sounderOutput, Sounder::Mode::Threaded);
      // A real coil must not stay energised while the program is stopped.
      terminal.onStop([line = sounder.get()](bool stopped) { line->hold(stopped); });
    }
    struct StopUntold {
      TerminalDevice& terminal;
      ~StopUntold() { terminal.onStop(nullptr); }
    } stopUntold{terminal};
    // A key port is opened when manual key sending first uses it.
    Machine machine(terminal, *sound, clock, files, [&](int port) {
      int sounderLine = sounder && sounderChoice.keyPort == port ? sounderChoice.line : 0;
      return openKeySource(port, port == 1 ? options.port1 : options.port2, clock, terminal,
                           keyWiringOf(options), sounderLine);
    });
    machine.setSounder(sounder.get());
    Trainer trainer{machine};
    trainer.soundInUse = soundInUse.name;
    trainer.readBack = options.readBack;
    if (recorder) {
      trainer.recordCode = [&](std::int32_t wire, const std::string& office, std::int32_t source,
                               const std::vector<std::int32_t>& elements) {
        recorder->record(wire, office, source, elements);
      };
    }
    machine.setDataFolder(dataFolder());
    std::unique_ptr<UdpWire> wire;
    if (options.wire != 0) {
      std::string host, port;
      UdpWire::parseServer(options.wireServer, host, port);
      wire = std::make_unique<UdpWire>(clock, host, port);
      machine.setWire(wire.get());
      trainer.wireNumber = options.wire;
      trainer.officeId = options.office;
      trainer.programName = "landline " LANDLINE_VERSION;
      if (recorder) {
        // What the other offices send is recorded as from the wire.
        trainer.onWireCode = [&](int number, const std::string& office,
                                 const std::vector<std::int32_t>& code) {
          recorder->record(number, office, kWireSource, code);
        };
      }
    }
    DiskProgressFile progressFile(progressFolderOfEnvironment());
    if (options.score) {
      trainer.scoreOn = true;
      machine.setProgressFile(&progressFile);
    }
    status = machine.runProgram([&] { runStartup(trainer); }, &reportLine);
    if (sounder) sounderFault = sounder->fault();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& e) {
    // The terminal is back to normal here: the device was destroyed on the way out. An
    // explicitly chosen sound device that cannot be opened ends up here too.
    std::fprintf(stderr, "landline: %s\n", e.what());
    status = 1;
  }
  // The report on the screen went with the alternate screen.
  if (!reportLine.empty()) std::fprintf(stderr, "%s\n", reportLine.c_str());
  if (!soundLine.empty()) std::fprintf(stderr, "landline: %s\n", soundLine.c_str());
  if (!sounderFault.empty()) std::fprintf(stderr, "landline: %s\n", sounderFault.c_str());
  if (recorder && !recorder->problem.empty()) {
    std::fprintf(stderr, "landline: --record: %s\n", recorder->problem.c_str());
  }
  return status;
}
