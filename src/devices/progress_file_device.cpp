/*
 * Appends lines to a record file in the user's state folder and reads the whole file back.
 * DiskProgressFile works through ProgressSystem, whose calls return 0 or an error number, and
 * failure() turns that number into a sentence naming the path. append() makes the folders, opens
 * the file, checks its kind and last byte, and then writes; read() collects the text until the end
 * of the file. No descriptor is kept between calls.
 */
#include "devices/progress_file_device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/system_call.hpp"

namespace landline {

namespace {

std::string failure(const std::string& what, int error) {
  // kNotAFile is this program's own code, so it is told apart before std::strerror sees it.
  if (error == kNotAFile) return what + ": not a regular file";
  return what + ": " + std::strerror(error);
}

}  // namespace

int ProgressSystem::makeFolder(const std::string& path) {
  // Private, as a state folder should be.
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

// Read as well as written: the last byte tells whether the file ends with a whole line.
int ProgressSystem::openAppend(const std::string& path, int& fd) {
  // Not blocking: a named pipe put in its place must not hang the program.
  fd = retryInterrupted([&] {
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  });
  return fd >= 0 ? 0 : errno;
}

// Without O_CREAT a missing file gives ENOENT, which read() takes as no record yet.
int ProgressSystem::openRead(const std::string& path, int& fd) {
  fd = retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  return fd >= 0 ? 0 : errno;
}

// Also the check of the file's kind, made on the open descriptor, so that it holds for the very
// file that is then read or written.
int ProgressSystem::size(int fd, long long& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotAFile;
  bytes = st.st_size;
  return 0;
}

int ProgressSystem::byteAt(int fd, long long offset, char& byte) {
  ssize_t n = retryInterrupted([&] { return ::pread(fd, &byte, 1, offset); });
  if (n < 0) return errno;
  // No byte at that offset means the file became shorter after its size was taken.
  return n == 1 ? 0 : EIO;
}

int ProgressSystem::write(int fd, const std::string& bytes, std::size_t& written) {
  ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (n < 0) return errno;
  written = static_cast<std::size_t>(n);
  return 0;
}

int ProgressSystem::read(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  ssize_t n = retryInterrupted([&] { return ::read(fd, buffer, capacity); });
  if (n < 0) return errno;
  got = static_cast<std::size_t>(n);
  return 0;
}

void ProgressSystem::close(int fd) {
  ::close(fd);
}

ProgressSystem& realProgressSystem() {
  static ProgressSystem sys;
  return sys;
}

std::string progressFolder(const char* xdgStateHome, const char* home) {
  // A relative XDG_STATE_HOME is passed over: "/s" gives "/s/landline", while "s" falls through to
  // HOME.
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/landline";
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/landline";
  return "";
}

DiskProgressFile::DiskProgressFile(std::string folderPath, ProgressSystem& system)
    : folder(std::move(folderPath)), sys(system) {}

// The path with the tilde is for showing to the user; append() and read() return before using it
// when the folder is empty.
std::string DiskProgressFile::path() const {
  return folder.empty() ? std::string("~/.local/state/landline/") + kProgressFileName
                        : folder + "/" + kProgressFileName;
}

// Each missing folder of the path, from the top down.
std::string DiskProgressFile::makeFolders() {
  // The search starts at 1 to pass the root's slash: "/a/b" makes "/a", then finds no further
  // slash, makes the whole "/a/b" and returns.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (int error = sys.makeFolder(part); error != 0 && error != EEXIST) {
      return failure(part, error);
    }
    if (slash == std::string::npos) return "";
  }
}

std::string DiskProgressFile::append(std::string_view line, std::string_view header) {
  if (folder.empty()) return "no folder for the record: neither XDG_STATE_HOME nor HOME is set";
  if (std::string made = makeFolders(); !made.empty()) return made;
  const std::string file = path();
  int fd = -1;
  if (int error = sys.openAppend(file, fd)) return failure(file, error);
  // Closes the descriptor on every return below, the failures included.
  struct Closer {
    ProgressSystem& sys;
    int fd;
    ~Closer() { sys.close(fd); }
  } closer{sys, fd};
  long long size = 0;
  if (int error = sys.size(fd, size)) return failure(file, error);
  std::string bytes;
  // A file that exists but is empty gets the header too, as a new one does.
  if (size == 0) {
    bytes = std::string(header) + "\n";
  } else {
    // A last line cut short (a full disk) stays a line of its own, skipped when read.
    char last = '\n';
    if (int error = sys.byteAt(fd, size - 1, last)) return failure(file, error);
    if (last != '\n') bytes.push_back('\n');
  }
  bytes += std::string(line) + "\n";
  std::size_t written = 0;
  if (int error = sys.write(fd, bytes, written)) return failure(file, error);
  // A short write is reported as a full disk. The part written stays in the file, and the next
  // append() ends it with a newline first.
  if (written != bytes.size()) return failure(file, ENOSPC);
  return "";
}

ProgressText DiskProgressFile::read() {
  ProgressText out;
  if (folder.empty()) return out;
  const std::string file = path();
  int fd = -1;
  if (int error = sys.openRead(file, fd)) {
    // A missing file is no error: exists stays false and error empty.
    if (error != ENOENT) out.error = failure(file, error);
    return out;
  }
  struct Closer {
    ProgressSystem& sys;
    int fd;
    ~Closer() { sys.close(fd); }
  } closer{sys, fd};
  out.exists = true;
  long long size = 0;
  if (int error = sys.size(fd, size)) {
    out.error = failure(file, error);
    return out;
  }
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (int error = sys.read(fd, buffer, sizeof buffer, got)) {
      out.error = failure(file, error);
      // Part of a record must not pass for the whole, so what was read so far is dropped.
      out.text.clear();
      return out;
    }
    if (got == 0) return out;
    out.text.append(buffer, got);
  }
}

}  // namespace landline
