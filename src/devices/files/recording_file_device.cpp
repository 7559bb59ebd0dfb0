#include "devices/files/recording_file_device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

#include "devices/system_call.hpp"

namespace landline {

namespace {

std::string failure(const std::string& name, int error) {
  if (error == ELOOP) return name + ": a symbolic link is not recorded to";
  return name + ": " + std::strerror(error);
}

}  // namespace

DiskRecordingFile::DiskRecordingFile(std::string path) : name(std::move(path)) {
  // A file-size limit is a write that fails (EFBIG), told as a full disk is, and no end of
  // the program in the middle of keying.
  ::signal(SIGXFSZ, SIG_IGN);
  // Without blocking on a pipe that nobody reads; the file itself must be a plain one.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  fd = retryInterrupted([&] { return ::open(name.c_str(), kFlags | O_CREAT | O_EXCL, 0644); });
  if (fd >= 0) {
    ::fchmod(fd, 0644);  // whatever the umask says: a recording is to be shared
  } else if (errno == EEXIST) {
    fd = retryInterrupted([&] { return ::open(name.c_str(), kFlags); });
  }
  if (fd < 0) {
    problem = failure(name, errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = name + ": not a plain file";
    ::close(fd);
    fd = -1;
    return;
  }
  if (st.st_size > 0) {
    // A last line cut short (a full disk) stays a line of its own.
    char last = '\n';
    int rfd = retryInterrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
    if (rfd >= 0) {
      if (::pread(rfd, &last, 1, st.st_size - 1) == 1) lineEndFirst = last != '\n';
      ::close(rfd);
    }
  }
}

DiskRecordingFile::~DiskRecordingFile() {
  if (fd >= 0) ::close(fd);
}

std::string DiskRecordingFile::append(std::string_view line) {
  if (fd < 0) return problem;
  std::string bytes;
  if (lineEndFirst) bytes.push_back('\n');
  bytes.append(line);
  bytes.push_back('\n');
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;
  // One write: with O_APPEND the line lands at the end; one cut short (a full disk, a size
  // limit) is cut back to the line's start, so that the recording holds whole lines only.
  ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (n < 0) return failure(name, errno);
  if (static_cast<std::size_t>(n) != bytes.size()) {
    if (sized && n > 0 && ::ftruncate(fd, before.st_size) != 0) lineEndFirst = true;
    if (!sized && n > 0) lineEndFirst = true;
    return failure(name, ENOSPC);
  }
  lineEndFirst = false;
  return "";
}

}  // namespace landline
