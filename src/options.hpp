#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/bug_keyer.hpp"

namespace landline {

// What the command line chose; each field has the default that applies without its option.
struct Options {
  std::string audio = "auto";
  std::string port1 = "/dev/ttyS0";
  std::string port2 = "/dev/ttyS1";
  bool help = false;
  bool version = false;
  bool score = false;
  bool progress = false;
  bool readBack = false;
  bool fistScreen = false;
  std::string fist;  // the recording --fist prints, "" for none
  std::string wiring = "cts";
  Keyer keyer = Keyer::Straight;
  std::string sounder;  // none
  std::string record;   // "" when nothing is recorded
  int wire = 0;         // none
  std::string office;
  std::string wireServer = "mtc-kob.dyndns.org:7890";
};

// One option: the table below gives the parsing, the usage, --help and (through a test) the
// man page's list, so that an option is added as one row.
struct OptionRow {
  std::string_view shortName;  // "-h", or "" for none
  std::string_view longName;   // "--help"
  std::string_view argument;   // what the value looks like, "" for an option without one
  std::string_view help;       // one sentence for --help, wrapped there
  // Takes the value (empty for an option without one) into the options; returns what is
  // wrong with it for the message, "" when nothing is.
  std::string (*apply)(Options& options, const std::string& value);
};

std::span<const OptionRow> optionTable();

// The usage lines and the whole of --help, each line within kHelpColumns.
inline constexpr std::size_t kHelpColumns = 80;
std::string usageText();
std::string helpText();

// Parses the options; returns "" or the message of what was not understood, without the
// program's name.
std::string parseOptions(int argc, const char* const* argv, Options& options);

enum class KeyWiring;
KeyWiring keyWiringOf(const Options& options);

// What the trainer's modes take from the command line; programName names the program and its
// version on a wire.
struct RunChoices;
RunChoices runChoicesOf(const Options& options, const std::string& programName);

}  // namespace landline
