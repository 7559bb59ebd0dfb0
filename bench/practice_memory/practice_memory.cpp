// Peak memory of a file practice: a practice file of the given size (default 1 GiB) practised
// from start to end on a headless machine against the virtual clock, so that it takes as long
// as the reading does rather than the hours the code would sound for.
// Usage: practice_memory [MiB]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_menu.hpp"
#include "app/startup.hpp"
#include "console/clocked_sink.hpp"
#include "console/standins/headless_terminal.hpp"
#include "console/standins/virtual_clock.hpp"
#include "devices/files/posix_files.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/trainer.hpp"

namespace {

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace landline;
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 1024;
  std::string pattern = (std::filesystem::temp_directory_path() / "landline-mem-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const std::filesystem::path file = dir / "P.TXT";
  {
    // Each MiB: a word that sounds, then line feeds, which the practice reads and skips.
    // Written in small pieces, so that the peak before the practice stays the program's own.
    std::string piece(1 << 14, '\n');
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < mebibytes; ++i) {
      piece.replace(0, 6, "CQ DE ");
      out.write(piece.data(), static_cast<long>(piece.size()));
      piece.replace(0, 6, "\n\n\n\n\n\n");
      for (int k = 1; k < 64; ++k) out.write(piece.data(), static_cast<long>(piece.size()));
    }
  }

  VirtualClock clock;
  HeadlessTerminal terminal(clock);
  ClockedSink sound(clock, false);
  PosixFileSystem files;
  Machine machine(terminal, sound, clock, files);
  Trainer t(machine);
  testing::standardSetUp(t);
  std::filesystem::current_path(dir);
  for (const char* answer : {"4\r", "P.TXT\r", "20\r", "20\r"}) terminal.type(answer);

  const long before = peakKiB();
  const auto start = std::chrono::steady_clock::now();
  int status = machine.runProgram([&] { mainMenu(t); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  if (status != 0)
    std::fprintf(stderr, "practice_memory: the practice ended with status %d\n", status);
  std::printf(
      "practice_memory: %ld MiB file practised in %.1f s (%.0f virtual minutes of code); "
      "peak resident %ld KiB (%ld KiB before the practice)\n",
      mebibytes, seconds, clock.now / 60, peakKiB(), before);
  std::printf("figure practice_memory_kib %ld %ld KiB before the practice\n", peakKiB(), before);
  return status;
}
