// A program that makes the log records its arguments name, so the tests can read what the
// facade writes to a real standard error. Each call carries a tag the tests find its line by.
#include <spdlog/logger.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/mlog/logger.hpp"
#include "engine/core/mlog/mlog.hpp"
#include "library/errors/error.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace corvane;

// Says on standard output when it is formatted, which a dropped record must never do.
struct FLoud {
  std::string String() const {
    std::fputs("formatted\n", stdout);
    return "loud";
  }
};

// Prints the time element of a record made now, then lets the clock pass two milliseconds,
// so a record stamped after its message was built would read later than this.
struct FClockStamp {
  std::string String() const {
    spdlog::memory_buf_t now;
    mlog::detail::AppendTime(now, std::chrono::system_clock::now());
    std::fwrite(now.data(), 1, now.size(), stdout);
    std::fputc('\n', stdout);
    const auto until = std::chrono::system_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::system_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return "stamped";
  }
};

// Writes a record through the process's logger as if made `seconds` after
// 1970-01-01T00:00:00Z; the records of one run share the logger and its time element.
void recordAt(std::string_view seconds) {
  const std::chrono::system_clock::time_point instant{
      std::chrono::seconds(std::stoll(std::string(seconds)))};
  mlog::logger->log(instant, {}, mlog::detail::ToSpdlog(mlog::ELevel::Info), "at");
}

void manyThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string filler(300, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i)
        mlog::Infof("thread %d record %d %s", t, i, filler);
    });
  }
  for (auto& thread : threads)
    thread.join();
}

// MSVC ignores the GNU attribute and spells it its own way.
#if defined(_MSC_VER)
#define PROBE_NOINLINE __declspec(noinline)
#else
#define PROBE_NOINLINE [[gnu::noinline]]
#endif

// Kept out of line so the first frame of the stack text is this function on every compiler.
PROBE_NOINLINE void run(std::string_view what) {
  const errors::Error none;
  if (what == "info") mlog::Infof("err");                                 // @info
  if (what == "info-d") mlog::Infof("x=%d", 5);                           // @info-d
  if (what == "info-extra") mlog::Infof("err", none, 482);                // @info-extra
  if (what == "info-percent") mlog::Infof("100%");                        // @info-percent
  if (what == "debugf") mlog::Debugf("d=%s", "deep");                     // @debugf
  if (what == "debug-text") mlog::Debug("a b");                           // @debug-text
  if (what == "debug-ints") mlog::Debug(1, 2);                            // @debug-ints
  if (what == "debug-mixed") mlog::Debug("a", 1);                         // @debug-mixed
  if (what == "debug-none") mlog::Debug();                                // @debug-none
  if (what == "warn") mlog::Warnf("careful %s", "now");                   // @warn
  if (what == "errorf") mlog::Errorf("bad %d", 9);                        // @errorf
  if (what == "error") mlog::Error(errors::New("broken"));                // @error
  if (what == "panic") mlog::Panicf("boom %d", 7);                        // @panic
  if (what == "panic-values") mlog::Panic("lost ", errors::New("disk"));  // @panic-values
  if (what == "fatal") mlog::Fatalf("bye %d", 3);                         // @fatal
  if (what == "fatal-values") mlog::Fatal(1, 2);                          // @fatal-values
  if (what == "fatal-stop") mlog::FatalStop("no way on");                 // @fatal-stop
  if (what == "warn-stamped") mlog::Warnf("%s", FClockStamp{});           // @warn-stamped
  if (what.rfind("record-at=", 0) == 0) recordAt(what.substr(10));
  if (what == "threads") manyThreads();
  if (what == "source") {
    mlog::source = "probe \"x\"";
    mlog::rebuildLoggerFromCfg();
    mlog::Infof("with source");  // @source
  }
  if (what == "info-level") {
    mlog::cfg.Level = mlog::ELevel::Info;
    mlog::rebuildLoggerFromCfg();
    mlog::Debug(FLoud{});
    mlog::Debugf("hidden %s", FLoud{});
    mlog::Infof("shown");  // @info-level
  }
  if (what == "bad-config") {
    mlog::cfg.Encoding = "json";
    mlog::rebuildLoggerFromCfg();
  }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The tests read what the probe prints byte for byte, as they read the log: a line ends in
  // "\n" alone, where Windows' text-mode stdout would write "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  for (int i = 1; i < argc; ++i)
    run(argv[i]);
  return 0;
}
