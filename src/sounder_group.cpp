/*
 * Opens the chosen sounder's output and builds a threaded sounder on it that works from the sink's
 * heard log.
 */
#include "device_groups.hpp"

namespace landline {

SounderGroup openSounder(const Options& options, SoundSink& sink) {
  SounderGroup group;
  // Without a sounder the group stays empty, and lineLeftBy gives 0 for every port.
  if (options.sounder.empty()) return group;
  chooseSounder(options.sounder, options.port1, options.port2, keyWiringOf(options), group.choice);
  group.output = openSounderOutput(group.choice);
  group.sounder =
      std::make_unique<Sounder>(sink.heardLog(), *group.output, Sounder::Mode::Threaded);
  return group;
}

int SounderGroup::lineLeftBy(int port) const {
  return sounder && choice.keyPort == port ? choice.line : 0;
}

}  // namespace landline
