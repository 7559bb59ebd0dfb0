#pragma once

#include <string>
#include <vector>

namespace landline {

// A failing console operation. It unwinds to the program's top level, which shows the
// report of fatalError and ends the program; nothing in between handles it.
struct Failure {
  std::string message;  // the system's own text, e.g. "Illegal function call"
  std::string where;    // the operation that failed, shown as the location of the report
  std::string file = {};  // the file it failed on, if any, as its name was given
  std::vector<std::string> lookedIn = {};  // the folders a file not found was looked for in
};

// Ctrl-Break taking effect: unwinds like a Failure and ends the program with "*Break*".
struct BreakRequest {};

// The program ends: every way out throws this once, caught in main, so that RAII
// restores the terminal, stops the sound and closes the file on the way.
struct ProgramEnd {
  int status = 0;
};
// The exit status of Ctrl-Break (Ctrl-C), as of an interrupt signal: 128 + SIGINT.
inline constexpr int kBreakStatus = 130;

inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kDeviceIoError = "Device I/O error";
inline constexpr const char* kLineBufferOverflow = "Line buffer overflow";

// The report of a failure in one line for stderr, once the terminal is back: the file it
// failed on, the message, and what to do about it.
std::string failureLine(const Failure& failure);
// The same for the end by Ctrl-Break.
std::string breakLine();

[[noreturn]] inline void fail(const char* message, const char* where) {
  throw Failure{message, where};
}

}  // namespace landline
