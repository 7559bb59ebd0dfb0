/*
 * Lends the machine pointers to the group's files, each only under its option.
 */
#include "device_groups.hpp"

namespace landline {

void useProgress(const Options& options, ProgressGroup& progress, Machine& machine) {
  if (options.score) machine.setProgressFile(&progress.file);
  if (options.fistScreen) machine.setFistFile(&progress.fistFile);
}

}  // namespace landline
