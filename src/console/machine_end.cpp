#include "console/failure.hpp"
#include "console/forever.hpp"
#include "console/machine.hpp"

namespace landline {

namespace {
constexpr double kReportDelaySeconds = 0.5;  // so that a key still held does not skip the report
}  // namespace

// The end of the program, and the report of a failure or a break before it.

void Machine::endProgram() {
  sound.stop();
  file.close();
  throw ProgramEnd{0};
}

int Machine::runProgram(const std::function<void()>& body, std::string* reportLine) {
  std::string report;
  int status = 0;
  try {
    body();
    return 0;
  } catch (const ProgramEnd& e) {
    // Ctrl-C behind the size notice ends the program at once, and is told as a break.
    if (e.status == kBreakStatus && reportLine) *reportLine = breakLine();
    return e.status;
  } catch (const Failure& f) {
    report = f.message;
    if (!f.where.empty()) report += " in module landline at " + f.where;
    status = 1;
    if (reportLine) *reportLine = failureLine(f);
  } catch (const BreakRequest&) {
    keyboard.discardTypeAhead();
    report = "*Break*";
    status = kBreakStatus;
    if (reportLine) *reportLine = breakLine();
  }
  // The report of a failure or a break, and the key wait before the program ends.
  releaseSounder();
  keyboard.breakPending = false;
  ++holdDepth;
  screen.lineEnd();
  screen.writeRaw(report);
  screen.lineEnd();
  screen.lineEnd();
  screen.writeRaw("Hit any key to return to system");
  double until = clock.nowSeconds() + kReportDelaySeconds;
  waitUntil([&] { return clock.nowSeconds() >= until; }, [&] { return until; }, false);
  keyboard.discardTypeAhead();
  keyboard.breakPending = false;
  waitUntil([this] { return keyboard.hasKey() || keyboard.breakPending; }, [] { return kForever; },
            false);
  keyboard.pollKey();
  screen.lineEnd();
  terminal.draw(screen);
  sound.stop();
  file.close();
  --holdDepth;
  return status;
}

}  // namespace landline
