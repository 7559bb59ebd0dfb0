/*
 * Checks the option parser and its help text against the one option table. The first two tests
 * search the usage and help texts for table rows and for the forms a key source can take. The last
 * one feeds argument lists to parseOptions with a fresh Options each time and compares the
 * returned problem text, then, for accepted lists, the audio, port and flag fields.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "options.hpp"

namespace landline {
namespace {

// getline drops the newline, so a line's size is its printed width, and a final newline adds no
// empty line at the end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Options, HelpFitsEightyColumnsAndNamesEveryOptionOfTheTable) {
  std::string help = helpText();
  for (const std::string& line : linesOf(help)) {
    EXPECT_LE(line.size(), kHelpColumns) << line;
  }
  std::string usage = usageText();
  // The help has to open with the whole usage text, character for character.
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  for (const OptionRow& row : optionTable()) {
    std::string names = std::string(row.longName);
    if (!row.argument.empty()) names += " " + std::string(row.argument);
    if (!row.shortName.empty()) names = std::string(row.shortName) + ", " + names;
    // The entry must start a line after two blanks and be followed by a blank or a line end, so a
    // longer name that begins the same way does not count as a match.
    bool listed = help.find("\n  " + names + " ") != std::string::npos ||
                  help.find("\n  " + names + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << names;
    EXPECT_NE(usage.find(std::string(row.longName)), std::string::npos) << row.longName;
  }
}

// Serial device, simulated key, keyboard and input event device, in the usage and in --help.
TEST(Options, UsageAndHelpNameEveryKeySource) {
  for (const std::string& text : {usageText(), helpText()}) {
    for (const char* source : {"--port1 PATH|", "sim:PATH", "keyboard[:ctrl]", "evdev:PATH"}) {
      EXPECT_NE(text.find(source), std::string::npos) << source << " in\n" << text;
    }
  }
}

struct ParseCase {
  std::vector<const char*> args;
  // Empty when the arguments are to be accepted; only then are fields of `want` compared.
  std::string problem;
  Options want;
};

// Starts from the defaults, so a case spells out only what its arguments change. The plain
// function pointer takes lambdas without captures.
Options with(void (*change)(Options&)) {
  Options o;
  change(o);
  return o;
}

TEST(Options, ParsesEveryRowAndRefusesWhatIsNotInTheTable) {
  // Values come both as a separate argument and after "=". A flag given a value, as in
  // --score=yes, is refused as an unknown option, and a lone "-" counts as an argument rather than
  // an option. The .pkrec ending is accepted in capitals too.
  const ParseCase cases[] = {
      {{}, "", Options{}},
      {{"--audio", "null"}, "", with([](Options& o) { o.audio = "null"; })},
      {{"--audio=alsa:hw:1"}, "", with([](Options& o) { o.audio = "alsa:hw:1"; })},
      {{"--port1", "keyboard:ctrl", "--port2=sim:/tmp/k"}, "", with([](Options& o) {
         o.port1 = "keyboard:ctrl";
         o.port2 = "sim:/tmp/k";
       })},
      {{"--score", "--progress", "--read-back", "-h", "-V"}, "", with([](Options& o) {
         o.score = o.progress = o.readBack = o.help = o.version = true;
       })},
      {{"--help", "--version"}, "", with([](Options& o) { o.help = o.version = true; })},
      {{"--audio", "loud"},
       "--audio must be auto, pipewire, pulse, alsa, alsa:DEVICE or null, not 'loud'",
       Options{}},
      {{"--audio"}, "option --audio needs a value", Options{}},
      {{"--port2", "sim:"}, "option --port2 needs a device path", Options{}},
      {{"--score=yes"}, "unknown option '--score=yes'", Options{}},
      {{"-x"}, "unknown option '-x'", Options{}},
      {{"MORSE.TXT"}, "unexpected argument 'MORSE.TXT'", Options{}},
      {{"-"}, "unexpected argument '-'", Options{}},
      {{"--record", "plain.txt"}, "option --record needs a name ending in .pkrec, not 'plain.txt'",
       Options{}},
      {{"--record=mine.PKREC"}, "", Options{}},
      {{"--wire", "3"},
       "--wire needs --office ID, the name this office signs with on the wire",
       Options{}},
      {{"--office", "XY"}, "--office needs --wire N, the wire to work", Options{}},
      {{"--wire-server=localhost"}, "--wire-server needs --wire N, the wire to work", Options{}},
      {{"--wire-server", "localhost", "--office", "XY", "--wire", "3"}, "", with([](Options& o) {
         o.wire = 3;
         o.office = "XY";
         o.wireServer = "localhost";
       })},
  };
  for (const ParseCase& c : cases) {
    std::vector<const char*> argv{"landline"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options got;
    // argv[0] holds the program name, so the count passed is one more than the case's arguments.
    std::string problem = parseOptions(static_cast<int>(argv.size()), argv.data(), got);
    std::string shown = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(problem, c.problem) << shown;
    // After a refusal only the message matters; what the parser left in `got` is not looked at.
    if (!c.problem.empty()) continue;
    EXPECT_EQ(got.audio, c.want.audio) << shown;
    EXPECT_EQ(got.port1, c.want.port1) << shown;
    EXPECT_EQ(got.port2, c.want.port2) << shown;
    // The flags are compared as one list, so both lists must keep the same order.
    EXPECT_EQ(std::vector<bool>({got.help, got.version, got.score, got.progress, got.readBack}),
              std::vector<bool>(
                  {c.want.help, c.want.version, c.want.score, c.want.progress, c.want.readBack}))
        << shown;
  }
}

}  // namespace
}  // namespace landline
