#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/progress_report.hpp"
#include "app/startup.hpp"
#include "console/failure.hpp"
#include "console/machine.hpp"
#include "devices/key_sources.hpp"
#include "devices/posix_files.hpp"
#include "devices/progress_file_device.hpp"
#include "devices/serial_lines.hpp"
#include "devices/sound_devices.hpp"
#include "devices/system_clock.hpp"
#include "devices/terminal_device.hpp"
#include "trainer/trainer.hpp"

namespace {

constexpr const char* kUsage =
    "usage: landline [--audio auto|pipewire|pulse|alsa|alsa:DEVICE|null] [--port1 PATH]\n"
    "                [--port2 PATH] [--score] [--progress] [--read-back] [-h|--help]\n"
    "                [-V|--version]\n";

constexpr const char* kHelp =
    "landline - American Morse code trainer\n"
    "\n"
    "  --audio auto|pipewire|pulse|alsa|null\n"
    "                                sound output (default auto: PipeWire, then\n"
    "                                PulseAudio, then ALSA, then silent at the same\n"
    "                                pace); alsa:DEVICE names an ALSA device\n"
    "  --port1 PATH                  serial device of key port 1 (default /dev/ttyS0);\n"
    "                                a USB serial adapter is /dev/ttyUSB0\n"
    "  --port2 PATH                  serial device of key port 2 (default /dev/ttyS1)\n"
    "  --port1 sim:FIFO              a simulated key read from the named pipe FIFO:\n"
    "                                the byte 1 closes the key, 0 opens it\n"
    "  --score                       score each copy against the text sent, show the\n"
    "                                result and record it in the progress record\n"
    "  --progress                    show the progress record and exit\n"
    "  --port1 keyboard[:ctrl]       Space (or either Ctrl key) of the keyboard as the key,\n"
    "                                in a terminal that reports key releases (kitty)\n"
    "  --port1 evdev:PATH[:KEY]      a key (default leftctrl) of an input event device\n"
    "  --read-back                   manual keying reads back what is keyed: the text in\n"
    "                                the copy area, a line on the last character\n"
    "  -h, --help                    show this help\n"
    "  -V, --version                 show the version and the licence\n"
    "\n"
    "Run it in a terminal of at least 80x25. A-ELE.DTA and the practice texts are read\n"
    "from the current folder, else from the installed data folder.\n"
    "Ctrl-C acts as Ctrl-Break. The progress record is\n"
    "$XDG_STATE_HOME/landline/progress.tsv (~/.local/state/landline/ where it is unset).\n";

constexpr const char* kVersion =
    "landline " LANDLINE_VERSION "\n"
    "Copyright (c) 2026 the landline authors\n"
    "MIT License: free to use, copy, change and pass on, with no warranty; see the LICENSE\n"
    "file (installed under share/doc/landline).\n";

struct Options {
  std::string audio = "auto";
  std::string port1 = "/dev/ttyS0";
  std::string port2 = "/dev/ttyS1";
  bool help = false;
  bool version = false;
  bool score = false;
  bool progress = false;
  bool readBack = false;
};

// The data folder of an installed landline, found from where the program itself lies
// (PREFIX/bin/landline beside PREFIX/share/landline), so that any install prefix works.
std::string installedDataFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return (program.parent_path() / LANDLINE_DATA_FROM_BIN).lexically_normal().string();
}

// Parses the options; returns false (and says why on stderr) when they are not understood.
bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::string value;
    bool hasValue = false;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if ((name == "--help" || name == "-h") && !hasValue) {
      o.help = true;
      continue;
    }
    if ((name == "--version" || name == "-V") && !hasValue) {
      o.version = true;
      continue;
    }
    if ((name == "--score" || name == "--progress") && !hasValue) {
      (name == "--score" ? o.score : o.progress) = true;
      continue;
    }
    if (name == "--read-back" && !hasValue) {
      o.readBack = true;
      continue;
    }
    if (name == "--audio" || name == "--port1" || name == "--port2") {
      if (!hasValue) {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "landline: option %s needs a value\n", argv[i]);
          return false;
        }
        value = argv[++i];
      }
      if (name == "--audio") {
        bool alsaDevice = value.starts_with("alsa:") && value.size() > 5;
        if (value != "auto" && value != "pipewire" && value != "pulse" && value != "alsa" &&
            value != "null" && !alsaDevice) {
          std::fprintf(stderr,
                       "landline: --audio must be auto, pipewire, pulse, alsa, alsa:DEVICE or "
                       "null, not '%s'\n",
              value.c_str());
          return false;
        }
        o.audio = value;
      } else if (std::string problem = landline::keySourceProblem(value); !problem.empty()) {
        std::fprintf(stderr, "landline: option %.*s %s\n", static_cast<int>(name.size()),
                     name.data(), problem.c_str());
        return false;
      } else {
        (name == "--port1" ? o.port1 : o.port2) = value;
      }
      continue;
    }
    // The program takes no file or other operand: only options.
    if (!arg.starts_with("-") || arg == "-") {
      std::fprintf(stderr, "landline: unexpected argument '%s'\n", argv[i]);
    } else {
      std::fprintf(stderr, "landline: unknown option '%s'\n", argv[i]);
    }
    return false;
  }
  return true;
}

std::string progressFolderOfEnvironment() {
  return landline::progressFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

// landline --progress: the record as a table on stdout.
int printProgress() {
  using namespace landline;
  DiskProgressFile file(progressFolderOfEnvironment());
  ProgressText record = file.read();
  if (!record.error.empty()) {
    std::fprintf(stderr, "landline: %s\n", record.error.c_str());
    return 1;
  }
  bool utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  std::fputs(progressReport(parseProgress(record.text), file.path(), utf8).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace landline;
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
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

  int status = 0;
  std::string reportLine;  // a failure or a break, told again once the terminal is back
  std::string soundLine;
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
      soundLine = "no sound device was found (neither PulseAudio nor ALSA), so the program "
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
    // A key port is opened when manual key sending first uses it.
    Machine machine(terminal, *sound, clock, files, [&](int port) {
      return openKeySource(port, port == 1 ? options.port1 : options.port2, clock, terminal);
    });
    Trainer trainer{machine};
    trainer.soundInUse = soundInUse.name;
    trainer.readBack = options.readBack;
    machine.setDataFolder(installedDataFolder());
    DiskProgressFile progressFile(progressFolderOfEnvironment());
    if (options.score) {
      trainer.scoreOn = true;
      machine.setProgressFile(&progressFile);
    }
    status = machine.runProgram([&] { runStartup(trainer); }, &reportLine);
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
  return status;
}
