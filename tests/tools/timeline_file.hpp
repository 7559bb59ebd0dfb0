#pragma once

#include <cstdio>

namespace landline::testing {

// One sound of a timeline as tests/tools/recording.py reads it: "<start seconds> <end
// seconds> <frequency Hz>", 0 Hz for silence. Twelve decimals keep a boundary on a sample's
// edge on its sample at any rate.
inline void writeTimelineLine(std::FILE* out, double startSeconds, double endSeconds, double hz) {
  std::fprintf(out, "%.12f %.12f %.6f\n", startSeconds, endSeconds, hz);
}

}  // namespace landline::testing
