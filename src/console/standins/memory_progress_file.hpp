#pragma once

#include <string>

#include "console/progress_file.hpp"

namespace landline {

// The stand-in of the headless machine: the record kept in memory, with failures to order.
class MemoryProgressFile : public ProgressFile {
 public:
  std::string append(std::string_view line, std::string_view header) override;
  using ProgressFile::read;
  ProgressStatus read(const ProgressLineSink& line) override;
  std::string path() const override { return "progress.tsv"; }

  bool exists = false;
  std::string text;
  std::string appendError;  // returned by append, which then writes nothing
  std::string readError;
  int appends = 0;
};

}  // namespace landline
