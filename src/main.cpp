#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/fist_report.hpp"
#include "app/progress_report.hpp"
#include "app/startup.hpp"
#include "console/failure.hpp"
#include "console/machine.hpp"
#include "console/scope_exit.hpp"
#include "device_groups.hpp"
#include "devices/files/posix_files.hpp"
#include "devices/files/progress_file_device.hpp"
#include "devices/keys/key_sources.hpp"
#include "options.hpp"
#include "trainer/trainer.hpp"

namespace {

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
  // The fist record beside it, where one is kept.
  DiskProgressFile fistFile(progressFolderOfEnvironment(), realProgressSystem(), kFistFileName);
  FistDays days;
  ProgressStatus fists =
      fistFile.read([&](std::string_view line, bool whole) { days.addLine(line, whole); });
  if (!fists.error.empty()) {
    std::fprintf(stderr, "landline: %s\n", fists.error.c_str());
    return 1;
  }
  std::fputs(fistDaysReport(days, utf8).c_str(), stdout);
  return 0;
}

// landline --fist FILE: the fist of each office of a recording on stdout.
int printFist(const std::string& name) {
  using namespace landline;
  // Only a regular file: a device or a pipe may never end, and a pipe's open may never return.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::fprintf(stderr, "landline: %s: %s\n", name.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "landline: %s: not a regular file\n", name.c_str());
    ::close(fd);
    return 1;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "landline: %s: %s\n", name.c_str(), std::strerror(errno));
    ::close(fd);
    return 1;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, std::fclose);
  bool readError = false;
  std::size_t bytes = 0;
  // A line at a time, at most `most` bytes of it: a longer one is given up at once, and the
  // whole file is read no further than a recording's budget.
  auto next = [&](std::size_t most, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    if (bytes > recording::kMaxBytes) return false;
    int c = std::getc(file);
    if (c == EOF) {
      readError = std::ferror(file) != 0;
      return false;
    }
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
      if (++bytes > recording::kMaxBytes) break;
      if (line.size() == most) {
        tooLong = true;
        break;
      }
      line.push_back(static_cast<char>(c));
    }
    readError = std::ferror(file) != 0;
    return !readError;
  };
  bool utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  FistReport report = fistReport(next, name, utf8);
  if (readError) {
    std::fprintf(stderr, "landline: %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  if (!report.error.empty()) {
    std::fprintf(stderr, "landline: %s\n", report.error.c_str());
    return 1;
  }
  if (bytes > recording::kMaxBytes) {
    std::fprintf(stderr, "landline: %s: more than %zu bytes, more than a recording holds\n",
                 name.c_str(), recording::kMaxBytes);
    return 1;
  }
  std::fputs(report.text.c_str(), stdout);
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
  if (!options.fist.empty()) return printFist(options.fist);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("landline: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  RecorderGroup recording;
  if (std::string problem = openRecorder(options, recording); !problem.empty()) {
    std::fprintf(stderr, "landline: --record: %s\n", problem.c_str());
    return 1;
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
    SoundGroup sound;
    TerminalDevice terminal(clock, STDIN_FILENO, STDOUT_FILENO);
    sound = openSound(options, clock, terminal, reportLine);
    soundLine = sound.foundNone;
    // However the program ends, a sound lost on the way is told once the terminal is back.
    ScopeExit lossReport{[&] {
      if (std::string lost = sound.sink->lossReport(); !lost.empty()) soundLine = lost;
    }};
    PosixFileSystem files;
    SounderGroup sounder = openSounder(options, *sound.sink);
    // A real coil must not stay energised while the program is stopped.
    if (sounder.sounder) {
      terminal.onStop([line = sounder.sounder.get()](bool stopped) { line->hold(stopped); });
    }
    ScopeExit stopUntold{[&terminal] { terminal.onStop(nullptr); }};
    // A key port is opened when manual key sending first uses it.
    Machine machine(terminal, *sound.sink, clock, files, [&](int port) {
      return openKeySource(port, port == 1 ? options.port1 : options.port2, clock, terminal,
                           keyWiringOf(options), sounder.lineLeftBy(port), options.keyer);
    });
    machine.setSounder(sounder.sounder.get());
    Trainer trainer{machine};
    trainer.choices = runChoicesOf(options, "landline " LANDLINE_VERSION);
    trainer.choices.soundInUse = sound.inUse;
    trainer.choices.blockGlyphs =
        localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    recording.hook(trainer.choices);
    machine.setDataFolder(dataFolder());
    std::unique_ptr<UdpWire> wire = openWire(options, clock, machine);
    ProgressGroup progress(progressFolderOfEnvironment());
    useProgress(options, progress, machine);
    status = machine.runProgram([&] { runStartup(trainer); }, &reportLine);
    if (sounder.sounder) sounderFault = sounder.sounder->fault();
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
  if (recording.recorder && !recording.recorder->problem.empty()) {
    std::fprintf(stderr, "landline: --record: %s\n", recording.recorder->problem.c_str());
  }
  return status;
}
