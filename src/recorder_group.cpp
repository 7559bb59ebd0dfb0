/*
 * Opens the recording file, builds a recorder on it, then routes the run's sent code and wire code
 * into that recorder. openRecorder has to come before hook, which does nothing without a recorder.
 */
#include <chrono>

#include "device_groups.hpp"

namespace landline {

std::string openRecorder(const Options& options, RecorderGroup& group) {
  if (options.record.empty()) return "";
  group.file = std::make_unique<DiskRecordingFile>(options.record);
  // The problem text goes back to the caller and no recorder is made.
  if (!group.file->openProblem().empty()) return group.file->openProblem();
  group.recorder = std::make_unique<Recorder>(*group.file, [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  });
  return "";
}

void RecorderGroup::hook(RunChoices& choices) {
  if (!recorder) return;
  // The callbacks keep this reference, so the group must outlive their use.
  Recorder& r = *recorder;
  choices.recordCode = [&r](std::int32_t wire, const std::string& office, std::int32_t source,
                            const std::vector<std::int32_t>& elements) {
    return r.record(wire, office, source, elements);
  };
  if (choices.wireNumber != 0) {
    // What the other offices send is recorded as from the wire.
    choices.onWireCode = [&r](int number, const std::string& office,
                              const std::vector<std::int32_t>& code) {
      r.record(number, office, recording::kSourceWire, code);
    };
  }
}

}  // namespace landline
