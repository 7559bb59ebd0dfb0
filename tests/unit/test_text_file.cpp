#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/failure.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh folder of its own, as the program runs in its data folder.
class TextFileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { scratch.write(name, bytes); }
  void open(const std::string& bytes) {
    write("in.txt", bytes);
    h.m.openTextFile("in.txt");
  }
  static std::string failureOf(const std::function<void()>& f) { return testing::failureOf(f); }

  testing::ScratchDir scratch;
  testing::HeadlessMachine h;
};

struct NumberCase {
  const char* what;
  std::string bytes;
  std::vector<float> numbers;
};

TEST_F(TextFileTest, ReadFileNumberFieldRules) {
  const NumberCase cases[] = {
      {"one per line, an empty line is 0", "1\r\n\r\n3\r\n", {1, 0, 3}},
      {"comma and blank separate", "1,2 3", {1, 2, 3}},
      {"blanks around fields and commas", "   7  ,  8   \r\n", {7, 8}},
      {"blanks then a comma: the comma is taken once", "1 2,3", {1, 2, 3}},
      {"an empty field between commas", "1,,2", {1, 0, 2}},
      {"trailing blanks after a comma are no field", "5,  ", {5}},
      {"a line feed alone ends a field", "1\n2\n\n3", {1, 2, 0, 3}},
      {"a carriage return takes only the line feed right after it", "1\r\r\n2", {1, 0, 2}},
      {"a tab is part of the field", "\t5", {5}},
      {"sign, fraction and exponent", "-1.5E2,+3d-1,.5,2e", {-150, 0.3f, 0.5f, 2}},
      {"hexadecimal and trailing letters", "&H1F 12abc", {31, 12}},
      {"rounded to single", "16777217\r\n0.1", {16777216.0f, 0.1f}},
      {"Ctrl-Z ends the file",
       "1\r\n\x1a"
       "5\r\n",
       {1}},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.bytes);
    for (float expected : c.numbers) EXPECT_EQ(h.m.readFileNumber(), expected);
    EXPECT_EQ(failureOf([&] { h.m.readFileNumber(); }), "Input past end of file");
    h.m.closeTextFile();
  }
}

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(TextFileTest, ReadFileLineRules) {
  const LineCase cases[] = {
      {"the last line may lack its line end", "ab\r\ncd", {"ab", "cd"}},
      {"a line feed alone ends the line", "a\nb\r\n", {"a", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"a carriage return takes only the line feed right after it", "x\r\r\ny", {"x", "", "y"}},
      {"a line feed after the line end ends the next line", "\r\n\n", {"", ""}},
      {"blanks and quotes stay", "  \"q\", r \r\n", {"  \"q\", r "}},
      {"Ctrl-Z ends the file inside a line",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"a line longer than a block",
       std::string(1300, 'x') + "\r\nend",
       {std::string(1300, 'x'), "end"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.bytes);
    for (const std::string& expected : c.lines) EXPECT_EQ(h.m.readFileLine(), expected);
    EXPECT_TRUE(h.m.atEndOfFile());
    EXPECT_EQ(failureOf([&] { h.m.readFileLine(); }), "Input past end of file");
    h.m.closeTextFile();
  }
}

TEST_F(TextFileTest, ReadFileCharGivesEveryByteUpToCtrlZ) {
  // The Ctrl-Z is the first byte of the second 512-byte block.
  std::string bytes = "a\r\n";
  bytes.push_back('\0');
  bytes += std::string(508, 'x') + "\x1a" + "more";
  open(bytes);
  std::string read;
  while (!h.m.atEndOfFile()) read += h.m.readFileChar();
  EXPECT_EQ(read, bytes.substr(0, 512));
  EXPECT_EQ(failureOf([&] { h.m.readFileChar(); }), "Input past end of file");
}

TEST_F(TextFileTest, OpenFailures) {
  write("plain.txt", "x");
  fs::create_directory("sub");
  struct Case {
    const char* what;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"empty name", "", "Bad file name or number"},
      {"missing file", "missing.txt", "File not found"},
      {"missing file in an existing folder", "sub/missing.txt", "File not found"},
      {"missing folder", "nodir/x.txt", "Path not found"},
      {"a file used as a folder", "plain.txt/x", "Path not found"},
      {"a part too long", std::string(300, 'a'), "Bad file name"},
      {"a path too long", std::string(5000, 'a'), "Bad file name"},
      {"an embedded NUL", std::string("plain.txt\0x", 11), "Bad file name"},
      {"a folder", "sub", "Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      h.m.openTextFile(c.name);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.message, c.message);
      EXPECT_EQ(f.where, "openTextFile");
    }
    EXPECT_FALSE(h.file().isOpen());
  }
}

TEST_F(TextFileTest, OpenWithoutPermission) {
  write("secret.txt", "x");
  chmod("secret.txt", 0);
  if (geteuid() != 0) {
    EXPECT_EQ(failureOf([&] { h.m.openTextFile("secret.txt"); }), "Permission denied");
    return;
  }
  // Root reads any file: try as an ordinary user, in a child process of its own.
  chmod(scratch.path.c_str(), 0755);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = setgid(65534) == 0 && setuid(65534) == 0 &&
              failureOf([&] { h.m.openTextFile("secret.txt"); }) == "Permission denied";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TextFileTest, NameMatchesItsOnlyCaseInsensitiveTwin) {
  write("A-ELE.DTA", "1");
  fs::create_directory("sub");
  write("sub/Read.Me", "2");
  h.m.openTextFile("a-ele.dta");
  EXPECT_EQ(h.m.readFileChar(), "1");
  h.m.openTextFile("sub/READ.ME");
  EXPECT_EQ(h.m.readFileChar(), "2");
}

TEST_F(TextFileTest, TwoCaseInsensitiveCandidatesAreNotGuessed) {
  write("Data.txt", "1");
  write("DATA.TXT", "2");
  EXPECT_EQ(failureOf([&] { h.m.openTextFile("data.txt"); }), "File not found");
  write("data.txt", "3");  // the exact name always wins
  h.m.openTextFile("data.txt");
  EXPECT_EQ(h.m.readFileChar(), "3");
}

// A name is typed as screen text (code page 437: é is code 130) and reaches the system, and
// the report, in UTF-8 as it was typed.
TEST_F(TextFileTest, ANameBeyondAsciiReachesTheSystemAsTyped) {
  write("caf\xc3\xa9 \xc3\xbc" "ber.txt", "x");  // café über.txt
  h.m.openTextFile("caf\x82 \x81" "ber.txt");
  EXPECT_EQ(h.m.readFileChar(), "x");
  try {
    h.m.openTextFile("caf\x82s.txt");
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "File not found");
    EXPECT_EQ(f.file, "caf\xc3\xa9s.txt");
  }
}

TEST_F(TextFileTest, CloseWhenNotOpenDoesNothing) {
  h.m.closeTextFile();
  open("x");
  h.m.closeTextFile();
  h.m.closeTextFile();
  EXPECT_FALSE(h.file().isOpen());
  EXPECT_TRUE(h.m.atEndOfFile());
}

// ---- the console keyboard as a file

TEST_F(TextFileTest, ConReadsOneKeyPressPerByteWithoutEcho) {
  h.m.openTextFile("CoN");
  EXPECT_TRUE(h.file().isConsole());
  h.terminal.type("a\x1a");
  EXPECT_EQ(h.m.readFileChar(), "a");
  EXPECT_EQ(h.m.readFileChar(), "\x1a");  // Ctrl-Z is an ordinary key here
  h.terminal.press(keys::scan(keys::kUp));
  EXPECT_EQ(h.m.readFileChar(), std::string(1, '\0'));
  EXPECT_EQ(h.m.readFileChar(), std::string(1, static_cast<char>(keys::kUp)));
  EXPECT_EQ(h.row(1), "");
  EXPECT_THROW(h.m.readFileChar(), HeadlessStall);  // the next read waits for a key
}

TEST_F(TextFileTest, ConAtEndOfFileWaitsForAKeyAndKeepsIt) {
  h.m.openTextFile("con");
  h.terminal.type("z");
  EXPECT_FALSE(h.m.atEndOfFile());
  EXPECT_TRUE(h.terminal.scriptDone());
  EXPECT_EQ(h.m.readFileChar(), "z");  // no further wait: the key was kept
}

TEST_F(TextFileTest, ConLineEndsAtEnterWithoutWaitingForALineFeed) {
  h.m.openTextFile("con");
  h.terminal.type("hi\r");
  EXPECT_EQ(h.m.readFileLine(), "hi");
}

TEST_F(TextFileTest, ConReadFinishesBeforeCtrlBreakTakesEffect) {
  h.m.openTextFile("con");
  h.terminal.pressBreak();
  h.terminal.type("q");
  EXPECT_THROW(h.m.readFileChar(), BreakRequest);
  EXPECT_FALSE(h.keyboard().hasKey());  // the key was read before the break took effect
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

TEST_F(TextFileTest, ANamedPipeWithoutWriterIsAnEmptyFileNotAHang) {
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  h.m.openTextFile("pipe.txt");
  EXPECT_TRUE(h.m.atEndOfFile());
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// A read error is no end of the file: each read reports it as the device error it is.
TEST_F(TextFileTest, AReadErrorIsADeviceIOErrorNotTheEnd) {
  using Read = std::function<void(Machine&)>;
  const std::pair<const char*, Read> reads[] = {
      {"readFileChar", [](Machine& m) { m.readFileChar(); }},
      {"readFileLine", [](Machine& m) { m.readFileLine(); }},
      {"readFileNumber", [](Machine& m) { m.readFileNumber(); }},
      {"atEndOfFile", [](Machine& m) { m.atEndOfFile(); }},
  };
  for (const auto& [op, read] : reads) {
    SCOPED_TRACE(op);
    open("12345");
    int interrupted = 0;
    h.files.systemRead = [&](int, void*, std::size_t) -> ssize_t {
      errno = interrupted++ == 0 ? EINTR : EIO;  // an interrupted read is tried again
      return -1;
    };
    try {
      read(h.m);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.message, "Device I/O error");
      EXPECT_EQ(f.where, op);
      EXPECT_EQ(f.file, "in.txt");
    }
    EXPECT_EQ(interrupted, 2);
    h.m.closeTextFile();
  }
}

// A file that never ends may not fill the memory: one field or line holds a bounded count.
TEST_F(TextFileTest, AFieldOrALineHoldsABoundedNumberOfBytes) {
  const std::size_t bound = TextFile::kMaxItemBytes;
  write("long.txt", std::string(bound, 'x') + "\r\n" + std::string(bound + 1, 'y') + "\r\n");
  h.m.openTextFile("long.txt");
  EXPECT_EQ(h.m.readFileLine(), std::string(bound, 'x'));
  EXPECT_EQ(failureOf([&] { h.m.readFileLine(); }), "Line buffer overflow");
  h.m.closeTextFile();
  write("blanks.txt", std::string(bound - 1, ' ') + "7\r\n" + std::string(bound, ' ') + "8");
  h.m.openTextFile("blanks.txt");
  EXPECT_EQ(h.m.readFileNumber(), 7);
  EXPECT_EQ(failureOf([&] { h.m.readFileNumber(); }), "Line buffer overflow");

  h.m.openTextFile("/dev/zero");
  EXPECT_EQ(failureOf([&] { h.m.readFileNumber(); }), "Line buffer overflow");
  EXPECT_EQ(failureOf([&] { h.m.readFileLine(); }), "Line buffer overflow");
}

// A pipe whose writer is silent: the read waits in the machine's wait, where Ctrl-Break acts,
// and goes on once the writer writes.
TEST_F(TextFileTest, ABlockingReadWaitsWithTheKeys) {
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  int writer = ::open("pipe.txt", O_RDWR | O_CLOEXEC);  // a writer that says nothing
  ASSERT_GE(writer, 0);
  h.m.openTextFile("pipe.txt");
  h.terminal.pressBreak();
  EXPECT_THROW(h.m.readFileChar(), BreakRequest);
  h.keyboard().breakPending = false;

  std::jthread later([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(writer, "1.5,2\r\n", 7), 7);
  });
  EXPECT_EQ(h.m.readFileNumber(), 1.5f);
  EXPECT_EQ(h.m.readFileNumber(), 2);
  later.join();
  ::close(writer);
  EXPECT_TRUE(h.m.atEndOfFile());  // the writer is gone: the end of the file
}

}  // namespace
}  // namespace landline

namespace landline {
namespace {

// An installed program finds its shipped files: the current folder first, then the data
// folder; a name with a folder of its own is looked up only where it says.
TEST_F(TextFileTest, APlainNameMissingHereIsLookedUpInTheDataFolder) {
  fs::create_directories("share/landline");
  fs::create_directory("run");
  write("share/landline/A-ELE.DTA", "shipped");
  write("share/landline/Morse.txt", "m");
  write("share/landline/SEND1.TXT", "s");
  write("run/SEND1.TXT", "mine");
  fs::create_directory("run/sub");
  fs::current_path("run");
  h.m.setDataFolder((scratch.path / "share/landline").string());
  struct Case {
    const char* name;
    const char* firstChar;  // "" when it must fail with "File not found"
  };
  const Case cases[] = {
      {"A-ELE.DTA", "s"},  // from the data folder
      {"a-ele.dta", "s"},  // its one case-insensitive twin there
      {"MORSE.TXT", "m"},
      {"SEND1.TXT", "m"},  // the current folder first
      {"missing.txt", ""},
      {"sub/A-ELE.DTA", ""},
      {"./A-ELE.DTA", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.firstChar == '\0') {
      EXPECT_EQ(failureOf([&] { h.m.openTextFile(c.name); }), "File not found");
      continue;
    }
    h.m.openTextFile(c.name);
    EXPECT_EQ(h.m.readFileChar(), c.firstChar);
  }
  // Named as asked for, with the folders it was looked for in.
  const std::string here = (scratch.path / "run").string();
  const std::string shipped = (scratch.path / "share/landline").string();
  struct Missing {
    const char* name;
    std::vector<std::string> lookedIn;
  };
  const Missing missing[] = {
      {"MISSING.TXT", {here, shipped}},
      {"sub/MISSING.TXT", {here + "/sub"}},
      {"../run/MISSING.TXT", {here}},
      {"nodir/MISSING.TXT", {here + "/nodir"}},  // the folder that is not there
  };
  for (const Missing& c : missing) {
    SCOPED_TRACE(c.name);
    try {
      h.m.openTextFile(c.name);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.file, c.name);
      EXPECT_EQ(f.lookedIn, c.lookedIn);
    }
  }
  // A data folder that is not there is no place it was looked for.
  h.m.setDataFolder((scratch.path / "nowhere").string());
  try {
    h.m.openTextFile("MISSING.TXT");
  } catch (const Failure& f) {
    EXPECT_EQ(f.lookedIn, std::vector<std::string>{here});
  }
  // Started in the data folder itself (make run): the folder is named once.
  h.m.setDataFolder(here);
  try {
    h.m.openTextFile("MISSING.TXT");
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.lookedIn, std::vector<std::string>{here});
  }
}

}  // namespace
}  // namespace landline
