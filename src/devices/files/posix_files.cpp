/*
 * Opens files for non-blocking reading and answers questions about paths. open() turns a path into
 * either a byte source or the reason it failed, and the source owns the descriptor until it is
 * destroyed. Each read goes back through systemRead of the file system object, which must
 * therefore outlive the sources it handed out.
 */
#include "devices/files/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "devices/system_call.hpp"

namespace landline {

namespace {

class FileBytes : public ByteSource {
 public:
  FileBytes(int descriptor, PosixFileSystem& fileSystem, bool regularFile)
      : fd(descriptor), files(fileSystem), regular(regularFile) {}
  ~FileBytes() override { ::close(fd); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  Result read(unsigned char* buffer, std::size_t capacity) override {
    ssize_t n = retryInterrupted([&] { return files.systemRead(fd, buffer, capacity); });
    // Zero bytes still counts as Read: the end of a file, or a pipe that no writer has open.
    if (n >= 0) return {Status::Read, static_cast<std::size_t>(n)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::NotYet, 0};
    return {Status::Failed, 0};
  }
  int readyDescriptor() const override { return fd; }
  bool regularFile() const override { return regular; }

 private:
  int fd;
  PosixFileSystem& files;
  bool regular;
};

OpenError openErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return OpenError::Missing;
    case ENOTDIR:
      return OpenError::NotAFolder;
    case EACCES:
    case EPERM:
      return OpenError::Denied;
    case ENAMETOOLONG:
    case EINVAL:
      return OpenError::BadName;
    case EISDIR:
      return OpenError::IsFolder;
    default:
      return OpenError::Other;
  }
}

}  // namespace

OpenedFile PosixFileSystem::open(const std::string& path) {
  // Not blocking in open: a named pipe with no writer must not hang the program.
  int fd =
      retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return {nullptr, openErrorOf(errno)};
  struct stat st {};
  // When fstat fails the file is still handed out, but reported as not regular.
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {nullptr, OpenError::IsFolder};
  }
  return {std::make_unique<FileBytes>(fd, *this, known && S_ISREG(st.st_mode)), OpenError::None};
}

bool PosixFileSystem::missing(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling symbolic link is not missing, nor is a path that
  // fails for another reason such as EACCES.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool PosixFileSystem::isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> PosixFileSystem::folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as an empty one.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<std::string> PosixFileSystem::absolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  // Normalised as text alone: "a/../b" loses its "a/.." without a look at whether a exists or is a
  // link.
  return full.lexically_normal().string();
}

}  // namespace landline
