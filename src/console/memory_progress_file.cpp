/*
 * Keeps a progress record in a string, with the header written before the first line; a non-empty
 * appendError or readError makes that operation report it instead.
 */
#include "console/memory_progress_file.hpp"

namespace landline {

std::string MemoryProgressFile::append(std::string_view line, std::string_view header) {
  if (!appendError.empty()) return appendError;
  if (text.empty()) text += std::string(header) + "\n";
  text += std::string(line) + "\n";
  exists = true;
  ++appends;
  return "";
}

ProgressText MemoryProgressFile::read() {
  if (!readError.empty()) return {exists, "", readError};
  return {exists, exists ? text : "", ""};
}

}  // namespace landline
