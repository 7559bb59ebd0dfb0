/*
 * Turns the command line into an Options value, prints the usage and help texts, and hands the
 * result on to the trainer's modes. One table of rows drives it all: parseOptions finds the row an
 * argument names and calls its apply function, while usageText and helpText print the same rows in
 * table order. Each apply function checks its own value and leaves its field alone when it
 * refuses. What depends on several options is checked after the last argument, so their order does
 * not matter. Everywhere an empty string means no problem, and any other string is the message to
 * show.
 */
#include "options.hpp"

#include <sys/ioctl.h>

#include <array>

#include "devices/keys/key_sources.hpp"
#include "devices/keys/sounder_lines.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "devices/net/udp_wire.hpp"
#include "morse/wire_packet.hpp"
#include "practice/recording_practice.hpp"
#include "trainer/run_choices.hpp"

namespace landline {
namespace {

// Backends are matched whole and in lower case; only the alsa: form carries free text, which is
// stored unchecked.
std::string setAudio(Options& o, const std::string& value) {
  // The prefix alsa: is 5 characters long, so more than 5 means that a device name follows: alsa:x
  // passes with 6, a bare alsa: is refused.
  bool alsaDevice = value.starts_with("alsa:") && value.size() > 5;
  if (value != "auto" && value != "pipewire" && value != "pulse" && value != "alsa" &&
      value != "null" && !alsaDevice) {
    return "--audio must be auto, pipewire, pulse, alsa, alsa:DEVICE or null, not '" + value + "'";
  }
  o.audio = value;
  return "";
}

// Shared by both key ports. The text from keySourceProblem continues a sentence, so the option's
// name is put before it here.
std::string setPort(std::string& port, std::string_view option, const std::string& value) {
  if (std::string problem = keySourceProblem(value); !problem.empty()) {
    return "option " + std::string(option) + " " + problem;
  }
  port = value;
  return "";
}

// A boolean option: given, it sets its field.
template <bool Options::*field>
constexpr OptionRow flag(std::string_view shortName, std::string_view longName,
                         std::string_view help) {
  // The field is a template parameter because apply is a plain function pointer, which a lambda
  // can become only without captures. The empty argument text is what makes parseOptions take no
  // value for the row.
  return {shortName, longName, "", help, [](Options& o, const std::string&) {
            o.*field = true;
            return std::string();
          }};
}

constexpr std::string_view kKeyForms = "PATH|sim:PATH|keyboard[:ctrl]|evdev:PATH[:KEY]";

// The order of the rows is the order in the usage and in the help. An empty argument column means
// an option without a value; any other text there makes the value compulsory.
constexpr std::array kOptions{
    OptionRow{"", "--audio", "auto|pipewire|pulse|alsa|alsa:DEVICE|null",
              "sound output (default auto: PipeWire, then PulseAudio, then ALSA, then silent "
              "at the same pace); alsa:DEVICE names an ALSA device",
              setAudio},
    OptionRow{"", "--port1", kKeyForms,
              "the key of port 1 (default /dev/ttyS0): PATH a serial device (a USB serial "
              "adapter is /dev/ttyUSB0); sim:PATH a simulated key read from the named pipe "
              "PATH, the byte 1 closing it and 0 opening it; keyboard the Space bar, or "
              "keyboard:ctrl either Ctrl key, in a terminal that reports key releases "
              "(kitty, foot, WezTerm, Ghostty); evdev:PATH a key (default leftctrl) of an "
              "input event device",
              [](Options& o, const std::string& v) { return setPort(o.port1, "--port1", v); }},
    OptionRow{"", "--port2", kKeyForms,
              "the key of port 2 (default /dev/ttyS1), in the forms of --port1",
              [](Options& o, const std::string& v) { return setPort(o.port2, "--port2", v); }},
    flag<&Options::score>("", "--score",
                          "score each copy against the text sent, show the result and record "
                          "it in the progress record"),
    flag<&Options::progress>("", "--progress", "show the progress record and exit"),
    flag<&Options::readBack>("", "--read-back",
                             "manual keying reads back what is keyed: the text in the copy "
                             "area, a line on the last character"),
    OptionRow{"", "--fist-screen", "",
              "manual keying reads back what is keyed, as --read-back, and after Esc shows "
              "the fist: each kind of mark and space, its lengths, the speed; a keying of 100 "
              "marks or more adds a line to the fist record, which --progress shows",
              [](Options& o, const std::string&) {
                // Both fields are set, so the modes need not know that the fist screen includes
                // the reading back.
                o.readBack = true;
                o.fistScreen = true;
                return std::string();
              }},
    OptionRow{"", "--fist", "FILE.pkrec", "print the fist of each office of a recording and exit",
              [](Options& o, const std::string& v) {
                // An empty value gets here from --fist= or from an empty argument. It has to be
                // refused, since an empty field stands for no recording.
                if (v.empty()) return std::string("option --fist needs a file name");
                o.fist = v;
                return std::string();
              }},
    OptionRow{"", "--wiring", "cts|kob",
              "how the key is wired to a serial port: cts (default) RTS through the key to "
              "CTS; kob DTR through the key to DSR, as the KOB loop interfaces are",
              [](Options& o, const std::string& v) {
                if (v != "cts" && v != "kob") return "--wiring must be cts or kob, not '" + v + "'";
                o.wiring = v;
                return std::string();
              }},
    OptionRow{"", "--keyer", "straight|bug",
              "how the key makes the circuit: straight (default) a straight key; bug a "
              "paddle as a semi-automatic key, its dot side making dots at the character "
              "speed while it is held, its dash side a straight key (sim: bytes D and d move "
              "the dot side; keyboard:ctrl left Ctrl dot, right Ctrl dash; "
              "evdev:PATH:DOTKEY,DASHKEY; a serial paddle dot on DSR, dash on CTS with "
              "--wiring cts)",
              [](Options& o, const std::string& v) {
                if (v != "straight" && v != "bug") {
                  return "--keyer must be straight or bug, not '" + v + "'";
                }
                // Only the two names checked above reach this line, so whatever is not bug is
                // straight.
                o.keyer = v == "bug" ? Keyer::Bug : Keyer::Straight;
                return std::string();
              }},
    OptionRow{"", "--sounder", "PORT[:rts|:dtr]",
              "a sounder's line, on for every mark as it is heard (PORT as for --port1: a "
              "path, 1, 2 or sim:FILE, which gets one line per edge)",
              [](Options& o, const std::string& v) {
                // Stored without a check, because judging it needs the final key ports and wiring;
                // parseOptions does that after its loop.
                o.sounder = v;
                return std::string();
              }},
    OptionRow{"", "--record", "FILE.pkrec",
              "manual keying appends what is keyed to FILE, a recording that menu choice 4 "
              "plays back",
              [](Options& o, const std::string& v) {
                if (v.empty()) return std::string("option --record needs a file name");
                // Menu choice 4 plays a file as a recording only by its name.
                if (!isRecordingName(v))
                  return "option --record needs a name ending in .pkrec, not '" + v + "'";
                o.record = v;
                return std::string();
              }},
    OptionRow{"", "--wire", "N",
              "manual keying works wire N (1-32767) of a KOB server: the key goes out, the "
              "wire is read; the practices go out too",
              [](Options& o, const std::string& v) {
                // These tests come before std::stoi, which throws on text without a number or on
                // one too large. At most 5 digits gives at most 99999, which fits an int. A sign
                // or a blank is refused too, and so is 000007 for its length, while 00007 is wire
                // 7.
                bool digits = !v.empty() && v.size() <= 5 &&
                              v.find_first_not_of("0123456789") == std::string::npos;
                if (!digits || std::stoi(v) < 1 || std::stoi(v) > wire::kHighestWire) {
                  return "--wire needs a wire number from 1 to 32767, not '" + v + "'";
                }
                // The value is at least 1 here, which keeps 0 free to mean that no wire was
                // chosen.
                o.wire = std::stoi(v);
                return std::string();
              }},
    OptionRow{"", "--office", "ID", "this office's ID (needed with --wire)",
              [](Options& o, const std::string& v) {
                // The limit counts bytes, not characters: 128 in the packet's field less one for
                // the closing NUL leaves 127.
                if (v.empty() || v.size() > wire::kLongestOffice) {
                  return "--office needs an office ID of 1 to " +
                         std::to_string(wire::kLongestOffice) + " bytes";
                }
                o.office = v;
                return std::string();
              }},
    OptionRow{"", "--wire-server", "HOST[:PORT]", "the server (default mtc-kob.dyndns.org:7890)",
              [](Options& o, const std::string& v) {
                // The two parts are parsed only to validate the value; the option keeps the text
                // as it was given.
                std::string host, port;
                if (std::string problem = UdpWire::parseServer(v, host, port); !problem.empty()) {
                  return "--wire-server " + problem;
                }
                o.wireServer = v;
                return std::string();
              }},
    flag<&Options::help>("-h", "--help", "show this help"),
    flag<&Options::version>("-V", "--version", "show the version and the licence"),
};

constexpr const char* kAbout = "landline - American Morse code trainer\n";

constexpr std::string_view kNotes =
    "Run it in a terminal of at least 80x25. A-ELE.DTA and the practice texts are read "
    "from the current folder, else from the installed data folder. Ctrl-C acts as "
    "Ctrl-Break. The progress record is $XDG_STATE_HOME/landline/progress.tsv "
    "(~/.local/state/landline/ where it is unset), the fist record fist.tsv beside it.";

// Lines are kept a column short of the width, which some terminals wrap at.
constexpr std::size_t kWrapAt = kHelpColumns - 1;
// The column where the help sentences start, counted from 0.
constexpr std::size_t kHelpIndent = 32;

// Appends words to text, each line starting with indent blanks and ending before kWrapAt;
// the first line continues text's last line from column `column`.
void appendWrapped(std::string& text, std::size_t column, std::size_t indent,
                   std::string_view words, std::string_view separator = " ") {
  // The first word of a line is placed without a width test, so a word longer than a whole line
  // overflows it instead of breaking again and leaving an empty line.
  bool lineEmpty = true;
  while (!words.empty()) {
    std::size_t end = words.find(separator);
    std::string_view word = words.substr(0, end);
    words = end == std::string_view::npos ? "" : words.substr(end + separator.size());
    // Separators in a row, or one at the start, give empty words; skipping them keeps double
    // blanks out of the output.
    if (word.empty()) continue;
    // The 1 is the blank before the word. With a limit of 79, a word of 8 still fits after column
    // 70 (70 + 1 + 8 = 79), and one of 9 moves to the next line.
    if (!lineEmpty && column + 1 + word.size() > kWrapAt) {
      text += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    lineEmpty = false;
  }
  text += '\n';
}

// Gives for example "-h, --help" or "--wire N", as the left column of the help shows them.
std::string names(const OptionRow& row) {
  std::string text;
  if (!row.shortName.empty()) text = std::string(row.shortName) + ", ";
  text += row.longName;
  if (!row.argument.empty()) text += " " + std::string(row.argument);
  return text;
}

}  // namespace

// The span points into a constant that lives as long as the program, so callers may keep it.
std::span<const OptionRow> optionTable() {
  return kOptions;
}

std::string usageText() {
  constexpr std::string_view kStart = "usage: landline ";
  std::string items;
  for (const OptionRow& row : kOptions) {
    std::string item = "[";
    if (!row.shortName.empty()) item += std::string(row.shortName) + "|";
    item += row.longName;
    if (!row.argument.empty()) item += " " + std::string(row.argument);
    // The items are joined by a tab, so that one with a blank inside stays whole.
    items += item + "]\t";
  }
  // The opening words are 16 characters long, and later lines are indented by as many, so that
  // every item lines up under the first. The tabs only mark where a break may fall; appendWrapped
  // writes a blank in their place.
  std::string text(kStart);
  appendWrapped(text, kStart.size(), kStart.size(), items, "\t");
  return text;
}

std::string helpText() {
  std::string text = usageText() + "\n" + kAbout + "\n";
  for (const OptionRow& row : kOptions) {
    std::string left = "  " + names(row);
    text += left;
    std::size_t column = left.size();
    // At least two blanks must part the names from the help. A left side of 30 characters still
    // fits before column 32; one of 31 gets a line to itself and the help starts on the next. "
    // --wire N" takes 10, so 22 blanks follow.
    if (column + 2 > kHelpIndent) {
      text += "\n";
      column = 0;
    }
    text += std::string(kHelpIndent - column, ' ');
    appendWrapped(text, kHelpIndent, kHelpIndent, row.help);
  }
  text += "\n";
  appendWrapped(text, 0, 0, kNotes);
  return text;
}

// Stops at the first problem, and by then the options before it have already been stored, so the
// contents count only when "" is returned. A repeated option overwrites the earlier value. Help
// and version are merely noted here and do not end the parsing, so a mistake after them is still
// reported.
std::string parseOptions(int argc, const char* const* argv, Options& options) {
  // Kept apart because the server field has a default and cannot show whether the option was
  // given.
  bool serverGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::string value;
    bool hasValue = false;
    // Only long options are split, at the first equals sign: --record=a=b.pkrec gives the value
    // a=b.pkrec. With a single dash the argument stays whole, so -h=x matches no row.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionRow* found = nullptr;
    for (const OptionRow& row : kOptions) {
      // Most rows have an empty short name, which an empty argument would match without the test
      // for it.
      if (name == row.longName || (!row.shortName.empty() && name == row.shortName)) found = &row;
    }
    // An option without a value given one is no option of the table.
    if (found && (!found->argument.empty() || !hasValue)) {
      if (!found->argument.empty() && !hasValue) {
        if (i + 1 >= argc) return "option " + std::string(arg) + " needs a value";
        // The next argument is taken whatever it looks like, even with a leading dash, and the
        // increment keeps it from being read as an option. After --wire= nothing is taken, since
        // the empty value counts as given.
        value = argv[++i];
      }
      if (std::string problem = found->apply(options, value); !problem.empty()) return problem;
      serverGiven = serverGiven || found->longName == "--wire-server";
      continue;
    }
    // The program takes no file or other operand: only options.
    if (!arg.starts_with("-") || arg == "-")
      return "unexpected argument '" + std::string(arg) + "'";
    // Also reached by a value on an option that takes none, such as --score=1, which is quoted
    // whole.
    return "unknown option '" + std::string(arg) + "'";
  }
  // Wire 0 and an empty office both mean not given, as the table's checks refuse them as values.
  if (options.wire != 0 && options.office.empty()) {
    return "--wire needs --office ID, the name this office signs with on the wire";
  }
  // Without a wire they would do nothing, which is no way to learn of a forgotten --wire.
  if (options.wire == 0 && !options.office.empty())
    return "--office needs --wire N, the wire to work";
  if (options.wire == 0 && serverGiven) return "--wire-server needs --wire N, the wire to work";
  // The sounder is checked against the key ports, whatever order the options came in.
  if (!options.sounder.empty()) {
    // Filled in by chooseSounder; the test for the bug below reads from it the key port concerned
    // and the modem line picked.
    SounderChoice choice;
    std::string problem =
        chooseSounder(options.sounder, options.port1, options.port2, keyWiringOf(options), choice);
    if (!problem.empty()) return "--sounder " + problem;
    // A serial paddle's dot side takes its power from data-terminal-ready.
    if (options.keyer == Keyer::Bug && keyWiringOf(options) == KeyWiring::Cts &&
        choice.keyPort != 0 && choice.line == TIOCM_DTR) {
      return "--sounder " + options.sounder +
             " would take data-terminal-ready, which powers the dot side of the bug on key "
             "port " + std::to_string(choice.keyPort) + ": drive the sounder from another device";
    }
  }
  return "";
}

// Any text but kob gives Cts; the table lets only cts and kob through, and the default is cts.
KeyWiring keyWiringOf(const Options& options) {
  return options.wiring == "kob" ? KeyWiring::Kob : KeyWiring::Cts;
}

RunChoices runChoicesOf(const Options& options, const std::string& programName) {
  RunChoices choices;
  choices.scoreOn = options.score;
  choices.readBack = options.readBack;
  choices.fistScreen = options.fistScreen;
  choices.keyer = options.keyer;
  // Without a wire the three fields keep the defaults of RunChoices, so the program's name is
  // passed on only when there is a wire to send it on.
  if (options.wire != 0) {
    choices.wireNumber = options.wire;
    choices.officeId = options.office;
    choices.programName = programName;
  }
  return choices;
}

}  // namespace landline
