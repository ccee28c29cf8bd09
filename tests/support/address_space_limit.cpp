#include "tests/support/address_space_limit.hpp"

#include <cerrno>
#include <exception>
#include <fstream>

// The one platform spot of the tests' memory limits. Only Linux caps a process's address space
// (RLIMIT_AS): Windows limits a job's committed memory, macOS accepts the limit and ignores it,
// so a cap there would test nothing.
#if defined(__linux__)
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_ASAN 1
#endif
#endif

namespace corvane::testsupport {

#if defined(__linux__) && !defined(CORVANE_UNDER_ASAN)

namespace {

// The process's address space now: the first field of /proc/self/statm, in pages.
std::size_t addressSpaceBytes() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void runChild(int fd, std::size_t extraBytes,
                           const std::function<std::string()>& body) {
  std::string out;
#if defined(__GLIBC__)
  // Once glibc has freed a mapped block of up to 32 MiB it serves blocks of that size from its
  // heap, which under a cap wastes room (a refused heap growth is retried with larger mappings)
  // and keeps the address space of blocks freed inside it. Pinned here, blocks of a few MiB are
  // mapped and unmapped on their own, as every block over 32 MiB always is, so a small model
  // shows how a large one fares.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  try {
    const auto limit = static_cast<rlim_t>(addressSpaceBytes() + extraBytes);
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) {
      out = "setrlimit failed";
    } else {
      out = body();
    }
  } catch (const std::exception& e) {
    out = std::string("exception in the child: ") + e.what();
  }
  writeAll(fd, out);
  ::_exit(0);  // no destructors or atexit handlers of the parent's state
}

}  // namespace

bool CanLimitAddressSpace() {
  return true;
}

std::optional<std::string> RunWithAddressSpaceLimit(std::size_t extraBytes,
                                                    const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "fork failed";
  }
  if (child == 0) {
    ::close(fds[0]);
    runChild(fds[1], extraBytes, body);
  }
  ::close(fds[1]);
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  std::string out;
  char chunk[65536];
  for (;;) {
    const auto n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child died (wait status " + std::to_string(status) + ")";
  return out;
}

#else

bool CanLimitAddressSpace() {
  return false;
}

std::optional<std::string> RunWithAddressSpaceLimit(std::size_t,
                                                    const std::function<std::string()>&) {
  return std::nullopt;
}

#endif

}  // namespace corvane::testsupport
