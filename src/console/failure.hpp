#pragma once

#include <string>

namespace landline {

// A failing console operation. It unwinds to the program's top level, which shows the
// report of fatalError and ends the program; nothing in between handles it.
struct Failure {
  std::string message;  // the system's own text, e.g. "Illegal function call"
  std::string where;    // the operation that failed, shown as the location of the report
};

// Ctrl-Break taking effect: unwinds like a Failure and ends the program with "*Break*".
struct BreakRequest {};

// The program ends: every way out throws this once, caught in main, so that RAII
// restores the terminal, stops the sound and closes the file on the way.
struct ProgramEnd {
  int status = 0;
};

inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kOverflow = "Overflow";

[[noreturn]] inline void fail(const char* message, const char* where) {
  throw Failure{message, where};
}

}  // namespace landline
