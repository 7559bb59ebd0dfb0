// Writes a recording of generated sending, as --record writes one: the shipped recordings of
// data/ are made with it.
//   make_recording steady|heavy FILE "TEXT"
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/files/recording_file_device.hpp"
#include "morse/code_list.hpp"
#include "morse/recording_format.hpp"
#include "tools/hand_sending.hpp"

int main(int argc, char** argv) {
  using namespace landline;
  if (argc != 4 || (std::string_view(argv[1]) != "steady" && std::string_view(argv[1]) != "heavy")) {
    std::fputs("usage: make_recording steady|heavy FILE TEXT\n", stderr);
    return 2;
  }
  testing::Fist fist;
  if (std::string_view(argv[1]) == "steady") {
    fist.wpm = [](double) { return 20.0; };
    fist.jitter = 0.05;
  } else {
    // Long marks and short gaps, and less even.
    fist.wpm = [](double) { return 20.0; };
    fist.jitter = 0.1;
    fist.weight = 0.3;
    fist.seed = 7;
  }
  DiskRecordingFile file(argv[2]);
  if (!file.openProblem().empty()) {
    std::fprintf(stderr, "make_recording: %s\n", file.openProblem().c_str());
    return 1;
  }
  // The time stamps run with the sending from a fixed moment (2026-01-01 12:00 UTC).
  constexpr std::int64_t kStartMs = 1767268800000;
  double now = 0;
  Recorder recorder(file, [&now] { return kStartMs + static_cast<std::int64_t>(now * 1000); });
  CodePacker packer;
  auto write = [&] {
    for (const auto& packet : packer.take()) recorder.record(0, "", recording::kSourceKey, packet);
  };
  for (const testing::KeyedEdge& e : testing::keyText(argv[3], fist)) {
    // The packer is told the time as a key loop would, at each of its deadlines.
    while (packer.nextDeadline() <= e.atSeconds) {
      now = packer.nextDeadline();
      packer.advance(now);
      write();
    }
    now = e.atSeconds;
    packer.feed({e.down, e.atSeconds});
  }
  while (packer.nextDeadline() < 1e300) {
    now = packer.nextDeadline();
    packer.advance(now);
    write();
  }
  packer.flush();
  write();
  if (!recorder.problem.empty()) {
    std::fprintf(stderr, "make_recording: %s\n", recorder.problem.c_str());
    return 1;
  }
  return 0;
}
