// Internal: the logger behind the facade, its configuration and the package state.
#pragma once

// spdlog's types and the logger's name alone: its whole logger header, header-only here,
// costs seconds in every file that reads it, and only logger.cpp needs it.
#include <spdlog/common.h>
#include <spdlog/fwd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/mlog/mlog.hpp"
#include "library/errors/error.hpp"

namespace corvane::mlog {

// The settings a logger is built from. The texts are views (literals in practice) so that the
// record is constant-initialised and valid before any start-up code runs.
struct FConfig {
  ELevel Level = ELevel::Info;                  // records below this level are dropped unformatted
  bool Development = false;                     // development records: stack text from warn up
  std::string_view Encoding = "console";        // the only encoding there is
  std::string_view ElementSeparator = "\t";     // between time, level, caller and message
  std::string_view LineEnding = "\n";           // after every record, on every platform
  std::string_view OutputPath = "stderr";       // "stderr" or "stdout"
  std::string_view ErrorOutputPath = "stderr";  // where the logger reports its own failures
  bool DisableCaller = false;                   // leave the caller element out
  bool DisableStacktrace = false;               // never add stack text (else: from warn up in
                                                // development, from error up otherwise)
};

// The development preset: minimum level debug, caller on, stack text from warn up.
FConfig NewDevelopmentConfig();

// The printf-style front of a logger, which the ten function variables are bound to.
class FSugar final {
 public:
  // `fields` is the logger's fields already encoded ("{\"source\": \"x\"}"), or empty.
  FSugar(std::shared_ptr<spdlog::logger> logger, const FConfig& cfg, std::string fields);

  void Debugf(const detail::FCall& call) { log(ELevel::Debug, true, call); }
  void Infof(const detail::FCall& call) { log(ELevel::Info, true, call); }
  void Warnf(const detail::FCall& call) { log(ELevel::Warn, true, call); }
  void Errorf(const detail::FCall& call) { log(ELevel::Error, true, call); }
  void Panicf(const detail::FCall& call) { log(ELevel::Panic, true, call); }
  void Fatalf(const detail::FCall& call) { log(ELevel::Fatal, true, call); }
  void Debug(const detail::FCall& call) { log(ELevel::Debug, false, call); }
  void Error(const detail::FCall& call) { log(ELevel::Error, false, call); }
  void Panic(const detail::FCall& call) { log(ELevel::Panic, false, call); }
  void Fatal(const detail::FCall& call) { log(ELevel::Fatal, false, call); }

 private:
  void log(ELevel level, bool formatted, const detail::FCall& call) noexcept;

  std::shared_ptr<spdlog::logger> logger_;
  std::string fields_;
  bool withCaller_;
  ELevel stackLevel_;  // records at or above it carry stack text
  FILE* errorOutput_;
};

// The result of building a logger.
struct [[nodiscard]] FBuildResult {
  std::shared_ptr<spdlog::logger> Logger;
  errors::Error Err;
};

// A logger writing records in the console encoding described by `cfg`.
FBuildResult Build(const FConfig& cfg);

// Package state; see mlog.cpp for how start-up fills it.
extern FConfig cfg;                             // what the logger is built from
extern std::shared_ptr<spdlog::logger> logger;  // the current logger; empty until built
extern std::shared_ptr<FSugar> sugar;           // the front the functions are bound to
extern std::string_view source;                 // origin label, added as the field "source"
extern ELevel currentLevel;                     // set at start-up; nothing reads it

// Builds a logger from cfg and replaces the current one; a build failure stops the process.
void rebuildLoggerFromCfg();

// Binds the ten function variables to the current sugar.
void initFLog();

namespace detail {

// spdlog's own levels end at `off`; the facade's levels sit above that range, in order, so
// that spdlog's level gates and flush threshold order them and the level flag maps back.
constexpr int kSpdlogLevelBase = 16;
constexpr spdlog::level::level_enum ToSpdlog(ELevel level) {
  return static_cast<spdlog::level::level_enum>(kSpdlogLevelBase + static_cast<int>(level));
}

// The level text: "DEBUG" ... "FATAL", or "LEVEL(n)" for a number outside the scale.
std::string_view LevelText(int level, char (&scratch)[24]);

// Appends the short caller form: the path after its second-to-last separator ('/' or '\\', on
// every platform), or the whole path when it has fewer than two, written with '/' throughout
// so that a record reads "cmd/main.cpp:41" wherever it was made.
void AppendShortCaller(spdlog::memory_buf_t& out, std::string_view path);

// The zone offset in seconds at the instant `t`, whose local time is `local`.
long ZoneOffset(const std::tm& local, std::time_t t);

// The zone offset as "Z" or "+hhmm" / "-hhmm".
void AppendZone(FBuffer& out, long offsetSeconds);

// The time element of a record made at `instant`: its local time "YYYY-MM-DDThh:mm:ss.mmm"
// and the zone offset there and then, as the record's time flag writes it.
void AppendTime(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point instant);

// The stack text from the frame that returns to `returnAddress` outward, without the
// outermost frame: per frame the function name, newline, tab, "path:line".
void AppendStack(FBuffer& out, const void* returnAddress);

// One field as a JSON object: {"key": "value"}.
std::string EncodeField(std::string_view key, std::string_view value);

// Writes "panic: " + message, a blank line and `stack` (the stack text) to standard error,
// flushes every stream, then exits with status 2 at once (FatalStop's writer).
[[noreturn]] void PanicExit(std::string_view message, std::string_view stack) noexcept;

}  // namespace detail
}  // namespace corvane::mlog
