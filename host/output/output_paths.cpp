#include "host/output/output_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "host/run/runner.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The file a path names, its symbolic links followed (at most 40, as the
// kernel does); a dangling link gives the file it would make.
fs::path link_target(const fs::path& path) {
  fs::path target = path;
  std::error_code error;
  for (int links = 0; links < 40 && fs::is_symlink(target, error); ++links) {
    const fs::path link = fs::read_symlink(target, error);
    if (error) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

std::string failure_text(const std::string& path, int error_number) {
  return path + ": " + (error_number != 0 ? std::strerror(error_number) : "the write failed");
}

// Temporary files of this process, numbered so that threads never share one.
std::atomic<unsigned> g_temporaries{0};

// The name a file's temporary has beside its target: NAME.PID-N.tmp.
std::string temporary_name(const std::string& target) {
  return target + "." + std::to_string(::getpid()) + "-" + std::to_string(++g_temporaries) + ".tmp";
}

// The longest temporary name's part beyond its target's: ".PID-N.tmp".
constexpr std::size_t kTemporarySuffixMost = 1 + 10 + 1 + 10 + 4;

// A new file beside `target` that nobody else sees: unnamed where the system
// makes one (O_TMPFILE), else a temporary name, put in `named`. -1 with
// errno when none can be made.
int open_temporary(const std::string& target, std::string& named) {
  named.clear();
#ifdef O_TMPFILE
  const int unnamed = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return unnamed;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = temporary_name(target);
    const int fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int failure = errno;
  named.clear();
  errno = failure;
  return -1;
}

// Gives an unnamed file the name `named`, which nothing may have yet.
bool link_unnamed(int fd, const std::string& named) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
#ifdef AT_EMPTY_PATH
  // Without /proc, a descriptor is linked by itself (which needs a privilege).
  if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, named.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
  return false;
}

// Opens a device or FIFO for writing as it is. A FIFO without a reader is
// waited on, a little at a time, until one comes or a stop signal asks the
// run to end: open() itself would wait through the signal. A FIFO stays
// non-blocking, for write_some() to wait on it the same way.
int open_in_place(const std::string& path, std::string& error) {
  struct stat status {};
  const bool fifo = ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
    if (fd >= 0) return fd;
    if (!fifo || errno != ENXIO) {
      error = failure_text(path, errno);
      return -1;
    }
    if (const int signal_number = stop_signal_received()) {
      error = path + ": no reader opened the FIFO; stopped by " +
              std::string(stop_signal_name(signal_number)) + " while waiting for one";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What is wrong with the place a file of `name` is made in `folder`: the
// name and its temporary's too long for the file system, or no file can be
// made there (tried, and nothing left). Empty when all is well.
std::string making_problem(const std::string& path, const fs::path& folder,
                           const std::string& name) {
  long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  if (name.size() + kTemporarySuffixMost > std::size_t(most)) {
    return path + ": the name is too long (at most " +
           std::to_string(most - long(kTemporarySuffixMost)) + " characters here)";
  }
  if ((folder / name).string().size() + kTemporarySuffixMost >= PATH_MAX) {
    return path + ": the path is too long";
  }
  std::string named;
  const int fd = open_temporary((folder / name).string(), named);
  if (fd < 0) {
    return path + ": the folder " + folder.string() + " cannot be written (" +
           std::strerror(errno) + ")";
  }
  ::close(fd);
  if (!named.empty()) ::unlink(named.c_str());
  return {};
}

// A path's problem that stat() tells: a loop of symbolic links, a name too long.
std::string lookup_problem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 && (errno == ELOOP || errno == ENAMETOOLONG)) {
    return failure_text(path, errno);
  }
  return {};
}

}  // namespace

bool is_special_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool has_extension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() &&
         std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

std::string file_path_problem(const std::string& path) {
  if (std::string problem = lookup_problem(path); !problem.empty()) return problem;
  if (is_special_file(path)) {
    if (::access(path.c_str(), W_OK) != 0) return path + ": " + std::strerror(errno);
    return {};
  }
  std::error_code error;
  const fs::path file = link_target(path);
  const fs::file_status status = fs::status(file, error);
  if (fs::is_directory(status)) return path + " is a folder, not a file";
  // The file is made beside its target and renamed: the folder is written.
  const fs::path folder = folder_of(file);
  if (!fs::is_directory(folder, error)) return path + ": there is no folder " + folder.string();
  if (fs::exists(status) && ::access(file.c_str(), W_OK) != 0) {
    return path + ": " + std::strerror(errno);
  }
  return making_problem(path, folder, file.filename().string());
}

std::string folder_path_problem(const std::string& folder) {
  if (std::string problem = lookup_problem(folder); !problem.empty()) return problem;
  std::error_code error;
  fs::path existing = fs::path(folder);
  while (!existing.empty() && !fs::exists(existing, error)) existing = existing.parent_path();
  if (existing.empty()) existing = ".";
  if (!fs::is_directory(existing, error)) {
    return "cannot make the directory " + folder + ": " + existing.string() + " is not a folder";
  }
  // The frames' own names, as they are written.
  return making_problem(folder, existing, "frame-000000.png");
}

std::string data_directory_problem(const std::string& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return {};
  return folder + " is not a directory";
}

std::optional<std::pair<std::size_t, std::size_t>> shared_output_file(
    const std::vector<std::string>& paths) {
  struct Identity {
    std::size_t index = 0;  // in `paths`
    std::string resolved;   // the absolute path, links followed
    dev_t device = 0;       // and the file's own, when it exists
    ino_t inode = 0;
    bool exists = false;
  };
  std::vector<Identity> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Identity identity;
    identity.index = i;
    std::error_code error;
    const fs::path target = link_target(paths[i]);
    identity.resolved = fs::weakly_canonical(fs::absolute(target, error), error).string();
    struct stat status {};
    if (::stat(paths[i].c_str(), &status) == 0) {
      // Several outputs may well go to /dev/null.
      if (S_ISCHR(status.st_mode)) continue;
      identity.exists = true;
      identity.device = status.st_dev;
      identity.inode = status.st_ino;
    }
    for (const Identity& other : seen) {
      if (other.resolved == identity.resolved ||
          (other.exists && identity.exists && other.device == identity.device &&
           other.inode == identity.inode)) {
        return std::pair(other.index, i);
      }
    }
    seen.push_back(std::move(identity));
  }
  return std::nullopt;
}

// --- files written whole -------------------------------------------------------------

WholeFile::~WholeFile() { discard(); }

bool WholeFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  if (std::string problem = lookup_problem(path); !problem.empty()) {
    error = std::move(problem);
    return false;
  }
  if (is_special_file(path)) {
    target_ = path;
    in_place_ = true;
    fd_ = open_in_place(path, error);
    return fd_ >= 0;
  }
  target_ = link_target(path).string();
  struct stat before {};
  replacing_ = ::stat(target_.c_str(), &before) == 0;
  fd_ = open_temporary(target_, temporary_);
  if (fd_ < 0) {
    error = failure_text(path, errno);
    return false;
  }
  // The file that takes the old one's place keeps its permissions.
  if (replacing_) (void)::fchmod(fd_, before.st_mode & 07777);
  return true;
}

bool WholeFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = path_ + ": not open";
    return false;
  }
  int failure = 0;
  bool written = true;
  // An unnamed file gets its name while it is open: the target's own when
  // there is none there (so that nothing else is ever named), else a
  // temporary one that is renamed over the target.
  bool named_as_target = false;
  if (written && !in_place_ && temporary_.empty()) {
    const std::string named = temporary_name(target_);
    if (!replacing_ && link_unnamed(fd_, target_)) {
      named_as_target = true;
    } else if (link_unnamed(fd_, named)) {
      temporary_ = named;
    } else {
      written = false;
      failure = errno;
    }
  }
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 && written) {
    written = false;
    failure = errno;
    if (named_as_target) ::unlink(target_.c_str());
  }
  if (written && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    written = false;
    failure = errno;
  }
  if (!written) {
    error = failure_text(path_, failure);
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void WholeFile::settle_unfinished() {
  if (fd_ < 0) return;
  if (replacing_ && !in_place_) return discard();
  std::string ignored;  // the failure was said when it happened
  commit(ignored);
}

void WholeFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Only the temporary file is ever removed: it is this run's own.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  in_place_ = false;
  replacing_ = false;
}

ssize_t write_some(int fd, const void* bytes, std::size_t size) {
  // How long a reader may take nothing once a stop signal has come.
  constexpr int kPatienceMilliseconds = 200;
  for (;;) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote >= 0 || errno != EAGAIN) {
      if (wrote < 0 && errno == EINTR) continue;
      return wrote;
    }
    pollfd room{fd, POLLOUT, 0};
    const int stop_signal = stop_signal_received();
    const int ready = ::poll(&room, 1, stop_signal ? kPatienceMilliseconds : 50);
    if (ready == 0 && stop_signal) {
      errno = ECANCELED;
      return -1;
    }
  }
}

bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error) {
  WholeFile file;
  if (!file.open(path, error)) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write_some(file.descriptor(), bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) {
      error = failure_text(path, wrote < 0 ? errno : ENOSPC);
      return false;  // the temporary file goes with `file`
    }
    done += std::size_t(wrote);
  }
  return file.commit(error);
}

}  // namespace host
