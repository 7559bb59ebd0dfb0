/*
 * Holds the reports of a failed run to their exact words. Hand-built failures go straight to
 * failureLine first, which shows how the advice in brackets follows from the message, the file and
 * the folders searched. Then runProgram is driven on headless machines, where a failing or
 * interrupted run must give its exit status, its screen row and its stderr line together.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/startup.hpp"
#include "console/failure.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"
#include "trainer/trainer.hpp"

namespace landline {
namespace {

// The line for stderr: the file, the message as on the screen, and what to do.
TEST(FailureReport, OneLineForStderr) {
  struct Case {
    // In order: the message, the routine, the file and the folders searched; the later ones may be
    // left out. The routine gets into the line just in the last row, which has no file to name.
    Failure failure;
    const char* line;
  };
  const Case cases[] = {
      {{"File not found", "openTextFile", "A-ELE.DTA", {"/home/me", "/usr/share/landline"}},
       "landline: A-ELE.DTA: File not found (looked for in /home/me and in /usr/share/landline; "
       "run landline in the folder that holds its data files; see landline(1))"},
      // A learner's own file: where it was looked for, and no word of the data files.
      {{"File not found", "openTextFile", "MY.TXT", {"/home/me", "/usr/share/landline"}},
       "landline: MY.TXT: File not found (looked for in /home/me and in /usr/share/landline)"},
      {{"File not found", "openTextFile", "texts/MY.TXT", {"/home/me/texts"}},
       "landline: texts/MY.TXT: File not found (looked for in /home/me/texts)"},
      {{"Path not found", "openTextFile", "txts/MY.TXT", {"/home/me/txts"}},
       "landline: txts/MY.TXT: Path not found (there is no folder /home/me/txts)"},
      {{"Input past end of file", "readFileNumber", "A-ELE.DTA"},
       "landline: A-ELE.DTA: Input past end of file (the file ends too soon; A-ELE.DTA must hold "
       "13 numbers; see landline(1))"},
      {{"Permission denied", "openTextFile", "MORSE.TXT"},
       "landline: MORSE.TXT: Permission denied (check that it is a file you may read)"},
      {{"Device I/O error", "readFileChar", "/dev/x"},
       "landline: /dev/x: Device I/O error (the file could not be read from its device)"},
      {{"Line buffer overflow", "readFileLine", "big"},
       "landline: big: Line buffer overflow (a line or number is longer than 32767 bytes; is it "
       "a text file?)"},
      {{"Illegal function call", "moveCursor"}, "landline: Illegal function call in moveCursor"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureLine(c.failure), c.line);
}

TEST(FailureReport, TheProgramHandsTheLineOverWithTheScreenReport) {
  testing::ScratchDir dir;  // no A-ELE.DTA
  testing::HeadlessMachine h;
  Trainer t{h.m};
  h.terminal.type("\r");
  h.terminal.type("\r");
  h.terminal.type("n\r");
  h.terminal.type("x");
  std::string line;
  EXPECT_EQ(h.m.runProgram([&] { runStartup(t); }, &line), 1);
  // The screen names the routine where the stderr line names the file and the folder, so each text
  // needs its own check.
  EXPECT_EQ(h.row(16), "File not found in module landline at openTextFile");
  EXPECT_EQ(line, "landline: A-ELE.DTA: File not found (looked for in " + dir.path.string() +
                      "; run landline in the folder that holds its data files; see landline(1))");

  testing::HeadlessMachine broken;
  broken.terminal.pressBreak();
  broken.terminal.type("x");
  // `line` still holds the first run's text here, so the check below also shows that a run
  // replaces it. 130 is the shell's usual status for an end by Ctrl-C, 128 + 2 for SIGINT.
  EXPECT_EQ(broken.m.runProgram([&] { broken.m.waitKey(); }, &line), 130);
  EXPECT_EQ(broken.row(2), "*Break*");
  EXPECT_EQ(line, "landline: *Break* (ended with Ctrl-C or Ctrl-Break)");
}

}  // namespace
}  // namespace landline
