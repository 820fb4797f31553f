#pragma once
// Sets the process's limit of open files (RLIMIT_NOFILE) for one test and puts it back after.

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kalvort::test {

// The descriptors this process has open (the one that lists them not counted).
inline long long OpenDescriptors() {
  long long open = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
  return open - 1;
}

// The number the next open descriptor gets: a limit of it leaves none to open.
inline long long LowestFreeDescriptor() {
  const int fd = ::dup(STDERR_FILENO);
  if (fd >= 0) ::close(fd);
  return fd;
}

class ScopedFileLimit {
 public:
  explicit ScopedFileLimit(long long limit) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    ok_ = ok_ && limit >= 0 && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  ScopedFileLimit(const ScopedFileLimit &) = delete;
  ScopedFileLimit &operator=(const ScopedFileLimit &) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

}  // namespace kalvort::test
