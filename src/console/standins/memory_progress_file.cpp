/*
 * Keeps the progress record as one string, which reads feed through the line splitter, and returns
 * a scripted error instead when one is set.
 */
#include "console/standins/memory_progress_file.hpp"

namespace landline {

std::string MemoryProgressFile::append(std::string_view line, std::string_view header) {
  if (!appendError.empty()) return appendError;
  // The header goes in only before the first line.
  if (text.empty()) text += std::string(header) + "\n";
  text += std::string(line) + "\n";
  exists = true;
  ++appends;
  return "";
}

ProgressStatus MemoryProgressFile::read(const ProgressLineSink& line) {
  if (!readError.empty()) return {exists, readError};
  if (exists) {
    ProgressLines lines(line);
    lines.feed(text);
    lines.finish();
  }
  return {exists, ""};
}

}  // namespace landline
