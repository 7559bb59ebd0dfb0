/*
 * Runs DiskProgressFile against real files in scratch directories and compares the messages it
 * returns, and what is left on disk, with what is expected. An empty string from append, or in the
 * error of a read, means success; otherwise the text names the path at fault and the reason.
 * Failures and owners that are hard to arrange come from subclasses of ProgressSystem, passed as
 * the second constructor argument, which alter a few calls and forward to the base. Cases that
 * need an unprivileged user or many writers at once fork children, which report back only through
 * their exit status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "devices/files/progress_file_device.hpp"
#include "practice/progress_record.hpp"
#include "tools/scratch_dir.hpp"

namespace landline {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so callers cannot tell a missing file from
// an empty one.
std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f as an ordinary user in a child process (root may write anywhere); true when it
// returned true there.
template <typename F>
bool asOrdinaryUser(F f) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group is dropped before the user: once setuid has given up root, setgid would be
    // refused. Only the returned bool reaches the parent, so expectations that fail inside f would
    // go unnoticed.
    bool ok = (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) && f();
    // _exit ends the child without unwinding or exit handlers, so it neither goes on with the
    // remaining tests nor destroys its copies of the parent's objects.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // A child killed by a signal also counts as false, because WIFEXITED is then not set.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProgressFile, FolderOfTheEnvironment) {
  EXPECT_EQ(progressFolder("/x/state", "/home/u"), "/x/state/landline");
  EXPECT_EQ(progressFolder(nullptr, "/home/u"), "/home/u/.local/state/landline");
  EXPECT_EQ(progressFolder("", "/home/u"), "/home/u/.local/state/landline");
  EXPECT_EQ(progressFolder("state", "/home/u"), "/home/u/.local/state/landline");  // not absolute
  EXPECT_EQ(progressFolder(nullptr, nullptr), "");
  // An empty folder name is what progressFolder gives when neither variable helps: append must
  // then return a message, and read must report no record.
  DiskProgressFile nowhere("");
  EXPECT_NE(nowhere.append("line", "header"), "");
  EXPECT_FALSE(nowhere.read().exists);
}

TEST(ProgressFile, AppendsWholeLinesAndMakesTheFolders) {
  testing::ScratchDir scratch;
  // Neither of these two levels exists yet, so the first append has to make both.
  const fs::path folder = scratch.path / "state" / "landline";
  DiskProgressFile file(folder.string());
  // A record not yet written is no error: exists is false and error stays empty.
  ProgressText none = file.read();
  EXPECT_FALSE(none.exists);
  EXPECT_EQ(none.error, "");

  EXPECT_EQ(file.append("one", "head"), "");
  // The header goes along with every append but may land in the file only when the record is new.
  EXPECT_EQ(file.append("two", "head"), "");
  EXPECT_EQ(contentOf(folder / "progress.tsv"), "head\none\ntwo\n");
  // Exactly 0700 is expected, with nothing for group or others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  ProgressText read = file.read();
  EXPECT_TRUE(read.exists);
  EXPECT_EQ(read.text, "head\none\ntwo\n");
  EXPECT_EQ(file.path(), (folder / "progress.tsv").string());
}

// A line cut short (a disk that filled up) stays on its own, and is skipped when read.
TEST(ProgressFile, ALineCutShortStaysApart) {
  testing::ScratchDir scratch;
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  // The first 30 characters end at the tab after the fifth field, with no line end. Were the next
  // append simply added on, both would merge into one damaged line and no practice would be
  // counted.
  scratch.write("progress.tsv", std::string(kProgressHeader) + "\n" + good.substr(0, 30));
  DiskProgressFile file(scratch.path.string());
  EXPECT_EQ(file.append(good, kProgressHeader), "");
  ProgressLog log = parseProgress(file.read().text);
  EXPECT_EQ(log.practices.size(), 1u);
  EXPECT_EQ(log.skippedLines, 1);
}

TEST(ProgressFile, FoldersThatCannotBeMadeOrWritten) {
  testing::ScratchDir scratch;
  scratch.write("plain", "not a folder");
  // The parent is a plain file, so making the folder fails, and the message names the folder
  // rather than progress.tsv.
  DiskProgressFile under((scratch.path / "plain" / "landline").string());
  EXPECT_EQ(under.append("one", "head"),
            (scratch.path / "plain").string() + "/landline: Not a directory");

  const fs::path locked = scratch.path / "locked";
  fs::create_directory(locked);
  // Mode 0555: the folder can be entered and listed, but nothing can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  // The child must be able to pass through the scratch directory, or it would be stopped there and
  // not at the locked folder.
  fs::permissions(scratch.path, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  EXPECT_TRUE(asOrdinaryUser([&] {
    // Two different steps fail here: in the existing folder it is opening the file, below it it is
    // making the new folder. Each message names the path of its own step.
    DiskProgressFile readOnly(locked.string());
    DiskProgressFile inside((locked / "landline").string());
    return readOnly.append("one", "head") == locked.string() + "/progress.tsv: Permission denied" &&
           inside.append("one", "head") == locked.string() + "/landline: Permission denied";
  }));
  EXPECT_TRUE(fs::is_empty(locked));
}

// A named pipe in the record's place is refused, not waited on.
TEST(ProgressFile, APipeInItsPlace) {
  testing::ScratchDir scratch;
  const fs::path pipe = scratch.path / "progress.tsv";
  // Nobody holds the other end, so an ordinary blocking open would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  DiskProgressFile file(scratch.path.string());
  EXPECT_EQ(file.append("one", "head"), pipe.string() + ": not a regular file");
  EXPECT_EQ(file.read().error, pipe.string() + ": not a regular file");
}

// Failures the file system gives seldom, injected.
struct FailingSystem : ProgressSystem {
  // Error numbers returned in place of the real call; 0 lets the call through.
  int openError = 0;
  int readError = 0;
  // Bytes held back from the end of each write, so that the count comes back short as on a disk
  // that fills up.
  std::size_t shortBy = 0;
  std::string written;
  int openAppend(const std::string& path, int& fd) override {
    return openError != 0 ? openError : ProgressSystem::openAppend(path, fd);
  }
  int write(int fd, const std::string& bytes, std::size_t& count) override {
    // Keeps what was asked for, not what reached the disk. The bytes must number at least shortBy,
    // or the subtraction below wraps round and nothing is held back.
    written += bytes;
    int error = ProgressSystem::write(fd, bytes.substr(0, bytes.size() - shortBy), count);
    return error;
  }
  int read(int fd, char* buffer, std::size_t capacity, std::size_t& got) override {
    return readError != 0 ? readError : ProgressSystem::read(fd, buffer, capacity, got);
  }
};

TEST(ProgressFile, InjectedFailuresAreTold) {
  testing::ScratchDir scratch;
  const std::string file = (scratch.path / "progress.tsv").string();
  FailingSystem sys;
  DiskProgressFile record(scratch.path.string(), sys);
  sys.openError = EROFS;
  EXPECT_EQ(record.append("one", "head"), file + ": Read-only file system");
  sys.openError = 0;
  // Of the 9 bytes "head\none\n" only 7 are written, and the short count alone must be reported as
  // a full disk.
  sys.shortBy = 2;
  EXPECT_EQ(record.append("one", "head"), file + ": No space left on device");
  // A second attempt at the 2 missing bytes would show up here as well.
  EXPECT_EQ(sys.written, "head\none\n");  // one write for the whole of it
  sys.readError = EIO;
  ProgressText read = record.read();
  EXPECT_EQ(read.error, file + ": Input/output error");
  EXPECT_EQ(read.text, "");
}

// Owners that a test cannot give without being root, told through the seam.
struct OwnedBySomeoneElse : ProgressSystem {
  bool file = false;
  bool folder = false;
  int ownership(int fd, FileOwnership& out) override {
    int error = ProgressSystem::ownership(fd, out);
    // Changed after the base call, which fills in the real values; one more than the user's own id
    // is a different owner whoever runs the test.
    if (file) out.owner = userId() + 1;
    return error;
  }
  int folderOwnership(const std::string& path, FileOwnership& out) override {
    int error = ProgressSystem::folderOwnership(path, out);
    if (folder) out.owner = userId() + 1;
    return error;
  }
};

// A record that someone else could have put there or could change is neither written nor
// read, and the one line says which, as ssh says of its keys.
TEST(ProgressFile, RefusedWhereOthersCouldChangeIt) {
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, OwnedBySomeoneElse& sys)> arrange;
    bool namesFile;  // else the folder
    const char* says;
    bool onlyAsRoot = false;
  };
  const Case cases[] = {
      {"a symbolic link to another file of the user's",
       [](const fs::path& folder, OwnedBySomeoneElse&) {
         // The target is written before arrange runs, so a link that was followed would lead to a
         // real file whose content could change.
         fs::create_symlink(folder.parent_path() / "other", folder / "progress.tsv");
       },
       true, ": a symbolic link, not followed"},
      {"a folder writable by all",
       [](const fs::path& folder, OwnedBySomeoneElse&) { fs::permissions(folder, fs::perms::all); },
       false, ": writable by group or others, not used"},
      {"a folder writable by its group",
       [](const fs::path& folder, OwnedBySomeoneElse&) {
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
       },
       false, ": writable by group or others, not used"},
      {"a file writable by others",
       [](const fs::path& folder, OwnedBySomeoneElse&) {
         std::ofstream(folder / "progress.tsv") << kProgressHeader << "\n";
         // Adds one bit to the mode the file has, leaving the folder itself acceptable so that the
         // file is what gets refused.
         fs::permissions(folder / "progress.tsv", fs::perms::others_write, fs::perm_options::add);
       },
       true, ": writable by group or others, not used"},
      {"a folder of another owner",
       [](const fs::path&, OwnedBySomeoneElse& sys) { sys.folder = true; }, false,
       ": not owned by you, not used"},
      {"a file of another owner",
       [](const fs::path& folder, OwnedBySomeoneElse& sys) {
         std::ofstream(folder / "progress.tsv") << kProgressHeader << "\n";
         sys.file = true;
       },
       true, ": not owned by you, not used"},
      // The same for real where the test may give a folder away.
      {"a folder given to nobody",
       [](const fs::path& folder, OwnedBySomeoneElse&) {
         // A failed ASSERT leaves only this lambda; the loop below still goes on with the case.
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       },
       false, ": not owned by you, not used", true},
  };
  for (const Case& c : cases) {
    if (c.onlyAsRoot && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    const fs::path folder = scratch.path / "landline";
    fs::create_directory(folder);
    // Set outright, since a umask such as 002 would leave the folder writable by its group and
    // every case would be refused for that reason.
    fs::permissions(folder, fs::perms::owner_all);
    scratch.write("other", "the user's own\n");
    OwnedBySomeoneElse sys;
    c.arrange(folder, sys);
    // Empty where the case made no file, so the comparison at the end also catches a record filled
    // despite the refusal.
    const std::string before = contentOf(folder / "progress.tsv");
    DiskProgressFile record(folder.string(), sys);
    const std::string named = c.namesFile ? (folder / "progress.tsv").string() : folder.string();
    EXPECT_EQ(record.append(good, kProgressHeader), named + c.says);
    EXPECT_EQ(record.read().error, named + c.says);
    EXPECT_EQ(contentOf(scratch.path / "other"), "the user's own\n");
    EXPECT_EQ(contentOf(folder / "progress.tsv"), before);
  }
}

// Twenty practices scored at once into a new record: one header, and every line whole.
TEST(ProgressFile, TwentyWritersAtOnceWriteOneHeader) {
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  constexpr int kWriters = 20;
  // Each round starts without the folder, so the writers compete to make it as well as to write
  // the header.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    testing::ScratchDir scratch;
    const fs::path folder = scratch.path / "landline";
    // Nothing is ever written to this pipe; it only holds the children back until its last write
    // end is closed.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      // The child closes its own copy of the write end first. While it kept one, read would never
      // return 0 and it would wait for ever.
      if (child == 0) {
        ::close(gate[1]);
        char byte;
        // All start together when the gate closes.
        while (::read(gate[0], &byte, 1) > 0) {
        }
        DiskProgressFile record(folder.string());
        _exit(record.append(good, kProgressHeader).empty() ? 0 : 1);
      }
      writers.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Every writer is waited for before the file is looked at, so the text compared is final.
    for (pid_t child : writers) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = contentOf(folder / "progress.tsv");
    std::string expected = std::string(kProgressHeader) + "\n";
    // The lines are identical, so the order in which the writers got their turn does not matter.
    for (int i = 0; i < kWriters; ++i) expected += good + "\n";
    EXPECT_EQ(text, expected);
  }
}

// Lines with CR LF ends, as a record copied from another system has them.
TEST(ProgressFile, CrLfLinesReadAsLfLines) {
  const std::string good = "2026-05-01 14:03:22\t5\t20\t20\t2\t3\t2\t1\t0\t0\tK=2/1\tM=1/1";
  testing::ScratchDir scratch;
  scratch.write("progress.tsv",
                std::string(kProgressHeader) + "\r\n" + good + "\r\n" + good + "\r\n");
  DiskProgressFile file(scratch.path.string());
  ProgressTotals totals;
  // This form of read hands over line by line and returns only a status, while the one without
  // arguments returns the whole text; both must find the same two practices.
  ProgressStatus status =
      file.read([&](std::string_view line, bool whole) { totals.addLine(line, whole); });
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.error, "");
  EXPECT_EQ(totals.practices, 2);
  // The header ends in CR LF too, and must still be known as the header and not counted as
  // damaged.
  EXPECT_EQ(totals.skippedLines, 0);
  EXPECT_EQ(parseProgress(file.read().text).practices.size(), 2u);
}

}  // namespace
}  // namespace landline
