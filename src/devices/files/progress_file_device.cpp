#include "devices/files/progress_file_device.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "console/scope_exit.hpp"
#include "devices/system_call.hpp"

namespace landline {

namespace {

std::string failure(const std::string& what, int error) {
  if (error == kNotAFile) return what + ": not a regular file";
  // What O_NOFOLLOW answers for a symbolic link.
  if (error == ELOOP) return what + ": a symbolic link, not followed";
  return what + ": " + std::strerror(error);
}

constexpr unsigned kWritableByOthers = S_IWGRP | S_IWOTH;

std::string notOwned(const std::string& what) {
  return what + ": not owned by you, not used";
}

std::string writableByOthers(const std::string& what) {
  return what + ": writable by group or others, not used";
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
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW,
                  0644);
  });
  return fd >= 0 ? 0 : errno;
}

int ProgressSystem::openRead(const std::string& path, int& fd) {
  fd = retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW); });
  return fd >= 0 ? 0 : errno;
}

int ProgressSystem::size(int fd, long long& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotAFile;
  bytes = st.st_size;
  return 0;
}

int ProgressSystem::ownership(int fd, FileOwnership& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  out = {st.st_uid, st.st_mode & 07777u};
  return 0;
}

int ProgressSystem::folderOwnership(const std::string& path, FileOwnership& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  out = {st.st_uid, st.st_mode & 07777u};
  return 0;
}

unsigned ProgressSystem::userId() {
  return ::geteuid();
}

// Tried for a second at most: whoever may read the file may also hold its lock.
int ProgressSystem::lock(int fd) {
  for (int tries = 0;; ++tries) {
    if (retryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
    if (errno != EWOULDBLOCK || tries == 200) return errno;
    ::usleep(5000);
  }
}

int ProgressSystem::byteAt(int fd, long long offset, char& byte) {
  ssize_t n = retryInterrupted([&] { return ::pread(fd, &byte, 1, offset); });
  if (n < 0) return errno;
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
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/landline";
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/landline";
  return "";
}

DiskProgressFile::DiskProgressFile(std::string folderPath, ProgressSystem& system,
                                   std::string fileName)
    : folder(std::move(folderPath)), sys(system), name(std::move(fileName)) {}

std::string DiskProgressFile::path() const {
  return folder.empty() ? std::string("~/.local/state/landline/") + name : folder + "/" + name;
}

// Each missing folder of the path, from the top down.
std::string DiskProgressFile::makeFolders() {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (int error = sys.makeFolder(part); error != 0 && error != EEXIST) {
      return failure(part, error);
    }
    if (slash == std::string::npos) return "";
  }
}

// The folder is judged in two steps: one others may write is refused before anything is
// opened in it, one of another owner only once the open has not failed on its own, so that
// a folder that cannot be written is told as such.
std::string DiskProgressFile::refusedFolder(bool owner) {
  FileOwnership o;
  if (int error = sys.folderOwnership(folder, o)) return failure(folder, error);
  if (!owner && (o.mode & kWritableByOthers) != 0) return writableByOthers(folder);
  if (owner && o.owner != sys.userId()) return notOwned(folder);
  return "";
}

std::string DiskProgressFile::refusedFile(int fd) {
  const std::string file = path();
  long long size = 0;
  if (int error = sys.size(fd, size)) return failure(file, error);
  FileOwnership o;
  if (int error = sys.ownership(fd, o)) return failure(file, error);
  if (o.owner != sys.userId()) return notOwned(file);
  if ((o.mode & kWritableByOthers) != 0) return writableByOthers(file);
  return refusedFolder(true);
}

std::string DiskProgressFile::append(std::string_view line, std::string_view header) {
  if (folder.empty()) return "no folder for the record: neither XDG_STATE_HOME nor HOME is set";
  if (std::string made = makeFolders(); !made.empty()) return made;
  if (std::string refused = refusedFolder(false); !refused.empty()) return refused;
  const std::string file = path();
  int fd = -1;
  if (int error = sys.openAppend(file, fd)) return failure(file, error);
  ScopeExit closer{[&] { sys.close(fd); }};
  if (std::string refused = refusedFile(fd); !refused.empty()) return refused;
  // Whoever appends at the same time waits here, so that only the first writes the header.
  // Where the file system has no locks, or the lock is held too long, the line is appended
  // all the same.
  if (int error = sys.lock(fd);
      error != 0 && error != ENOLCK && error != EOPNOTSUPP && error != EWOULDBLOCK) {
    return failure(file, error);
  }
  long long size = 0;
  if (int error = sys.size(fd, size)) return failure(file, error);
  std::string bytes;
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
  if (written != bytes.size()) return failure(file, ENOSPC);
  return "";
}

ProgressStatus DiskProgressFile::read(const ProgressLineSink& line) {
  ProgressStatus out;
  if (folder.empty()) return out;
  const std::string file = path();
  FileOwnership o;
  if (int error = sys.folderOwnership(folder, o)) {
    if (error != ENOENT) out.error = failure(folder, error);
    return out;
  }
  if (out.error = refusedFolder(false); !out.error.empty()) return out;
  int fd = -1;
  if (int error = sys.openRead(file, fd)) {
    if (error != ENOENT) out.error = failure(file, error);
    return out;
  }
  ScopeExit closer{[&] { sys.close(fd); }};
  out.exists = true;
  if (out.error = refusedFile(fd); !out.error.empty()) return out;
  try {
    ProgressLines lines(line);
    std::string buffer(1 << 20, '\0');
    for (;;) {
      std::size_t got = 0;
      if (int error = sys.read(fd, buffer.data(), buffer.size(), got)) {
        out.error = failure(file, error);
        return out;
      }
      if (got == 0) break;
      lines.feed(std::string_view(buffer.data(), got));
    }
    lines.finish();
  } catch (const std::bad_alloc&) {
    out.error = file + ": not enough memory to read it";
  }
  return out;
}

}  // namespace landline
