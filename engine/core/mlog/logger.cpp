#include "engine/core/mlog/logger.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <boost/stacktrace.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string_view>

#include "engine/core/mlog/format.hpp"

// The C runtime's own headers, for the logger's two platform spots: an output's line endings
// (keepLineEndings) and the local time of an instant (localTime).
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <time.h>  // localtime_r or localtime_s, which <ctime> need not declare

namespace corvane::mlog {
namespace detail {
namespace {

template <class Buffer>
void append(Buffer& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

// 0..999 as three digits.
void appendThreeDigits(spdlog::memory_buf_t& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 100));
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// The local time at `t`. The reentrant call of each C runtime, as std::localtime hands every
// caller one shared result; Windows names it localtime_s and takes the result first.
std::tm localTime(std::time_t t) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local;
}

// Local time "YYYY-MM-DDThh:mm:ss.mmm" and the zone of an instant, the text of the second
// cached.
class FTimeText final {
 public:
  void Append(std::chrono::system_clock::time_point instant, spdlog::memory_buf_t& dest) {
    using namespace std::chrono;
    const auto sinceEpoch = instant.time_since_epoch();
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
    if (millis < 0) {  // a clock before 1970: the second starts earlier
      secs -= seconds(1);
      millis += 1000;
    }
    if (secs.count() != cachedSecond_) cache(static_cast<std::time_t>(secs.count()));
    dest.append(second_.data(), second_.data() + second_.size());
    dest.push_back('.');
    appendThreeDigits(dest, static_cast<unsigned>(millis));
    dest.append(zone_.data(), zone_.data() + zone_.size());
  }

 private:
  void cache(std::time_t t) {
    const std::tm local = localTime(t);
    second_.clear();
    fmt::format_to(std::back_inserter(second_), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
    zone_.clear();
    AppendZone(zone_, ZoneOffset(local, t));
    cachedSecond_ = static_cast<long long>(t);
  }

  long long cachedSecond_ = -1LL << 62;
  fmt::basic_memory_buffer<char, 24> second_;
  FBuffer zone_;
};

// ---------------------------------------------------------------------------------------
// Pattern flags: the record elements spdlog has no flag for.

// %k: the record's time as FTimeText writes it. The broken-down time spdlog passes is filled
// only for patterns with one of its own time flags.
class FTimeFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    text_.Append(msg.time, dest);
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<FTimeFlag>();
  }

 private:
  FTimeText text_;
};

// %V: the level text.
class FLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    char scratch[24];
    append(dest, LevelText(static_cast<int>(msg.level) - kSpdlogLevelBase, scratch));
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<FLevelFlag>();
  }
};

// %K: the separator and the short caller form, or nothing when the caller is unknown (the
// element and its separator are left out together).
class FCallerFlag final : public spdlog::custom_flag_formatter {
 public:
  explicit FCallerFlag(std::string separator) : separator_(std::move(separator)) {}
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    if (msg.source.empty()) return;
    append(dest, separator_);
    AppendShortCaller(dest, msg.source.filename);
    dest.push_back(':');
    const fmt::format_int line(msg.source.line);
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<FCallerFlag>(separator_);
  }

 private:
  std::string separator_;
};

// ---------------------------------------------------------------------------------------
// Outputs.

// Every line of an output ends in "\n" alone. The console sinks write records past the C
// runtime on Windows, but its standard streams are in text mode there and would turn the "\n"
// of everything else written through them (the panic dump, the reports below) into "\r\n".
void keepLineEndings(FILE* stream) {
#if defined(_WIN32)
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

FILE* openOutput(std::string_view path) {
  FILE* stream = nullptr;
  if (path == "stderr") stream = stderr;
  if (path == "stdout") stream = stdout;
  if (stream != nullptr) keepLineEndings(stream);
  return stream;
}

spdlog::sink_ptr makeSink(std::string_view path) {
  if (openOutput(path) == nullptr) return nullptr;
  // Each console sink writes a record with one fwrite under its stream's lock.
  if (path == "stderr") return std::make_shared<spdlog::sinks::stderr_sink_mt>();
  return std::make_shared<spdlog::sinks::stdout_sink_mt>();
}

bool isOwnFrame(const std::string& name) {
  return name.rfind("corvane::mlog::", 0) == 0 || name.rfind("boost::stacktrace::", 0) == 0;
}

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string EncodeField(std::string_view key, std::string_view value) {
  std::string out = "{";
  appendJsonString(out, key);
  out += ": ";
  appendJsonString(out, value);
  out += "}";
  return out;
}

std::string_view LevelText(int level, char (&scratch)[24]) {
  static constexpr std::string_view names[] = {"DEBUG",  "INFO",  "WARN", "ERROR",
                                               "DPANIC", "PANIC", "FATAL"};
  if (level >= -1 && level <= 5) return names[level + 1];
  const auto end = fmt::format_to_n(scratch, sizeof scratch, "LEVEL({})", level);
  return std::string_view(scratch, end.size < sizeof scratch ? end.size : sizeof scratch);
}

void AppendShortCaller(spdlog::memory_buf_t& out, std::string_view path) {
  // MSVC spells source paths with backslashes, the others with slashes.
  constexpr std::string_view separators = "/\\";
  std::string_view shortForm = path;
  const std::size_t last = path.find_last_of(separators);
  if (last != std::string_view::npos && last != 0) {
    const std::size_t before = path.find_last_of(separators, last - 1);
    if (before != std::string_view::npos) shortForm = path.substr(before + 1);
  }
  for (const char c : shortForm)
    out.push_back(c == '\\' ? '/' : c);
}

long ZoneOffset(const std::tm& local, std::time_t t) {
  // The local fields read as if they were UTC, less the instant: no gmtime, and no tm_gmtoff,
  // which Windows lacks.
  using namespace std::chrono;
  const sys_days date = year(local.tm_year + 1900) /
                        month(static_cast<unsigned>(local.tm_mon + 1)) /
                        day(static_cast<unsigned>(local.tm_mday));
  const seconds localAsUtc = date.time_since_epoch() + hours(local.tm_hour) +
                             minutes(local.tm_min) + seconds(local.tm_sec);
  return static_cast<long>(localAsUtc.count() - t);
}

void AppendZone(FBuffer& out, long offsetSeconds) {
  if (offsetSeconds == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offsetSeconds < 0 ? '-' : '+');
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  fmt::format_to(std::back_inserter(out), "{:02}{:02}", minutes / 60, minutes % 60);
}

void AppendTime(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point instant) {
  FTimeText().Append(instant, out);
}

void AppendStack(FBuffer& out, const void* returnAddress) {
  const boost::stacktrace::stacktrace trace;
  const auto& frames = trace.as_vector();
  std::size_t first = frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].address() == returnAddress) {
      first = i;
      break;
    }
  }
  if (first == frames.size()) {
    // No facade call to start from: leave out the logger's own frames by name.
    first = 0;
    while (first < frames.size() && isOwnFrame(frames[first].name()))
      ++first;
  }
  // The outermost frame is the runtime's entry, not the program's, and is left out.
  for (std::size_t i = first; i + 1 < frames.size(); ++i) {
    if (i > first) out.push_back('\n');
    // A frame's address is where its call returns to; one byte back is the call itself, so
    // the line is the call's and a call that ends a function is not named after the next.
    const boost::stacktrace::frame call(static_cast<const char*>(frames[i].address()) - 1);
    const std::string name = call.name();
    const std::string file = call.source_file();
    append(out, name.empty() ? std::string_view("??") : std::string_view(name));
    append(out, "\n\t");
    append(out, file.empty() ? std::string_view("??") : std::string_view(file));
    out.push_back(':');
    fmt::format_to(std::back_inserter(out), "{}", call.source_line());
  }
}

void PanicExit(std::string_view message, std::string_view stack) noexcept {
  // What others wrote first, so the dump comes after it and nothing is lost by _Exit.
  std::fflush(nullptr);
  keepLineEndings(stderr);  // also when no logger was ever built
  // One write, so the dump is never interleaved with a half-written record. Should the buffer
  // fail, the pieces go out one by one.
  try {
    FBuffer text;
    append(text, "panic: ");
    append(text, message);
    append(text, "\n\n");
    append(text, stack);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
  } catch (...) {
    std::fputs("panic: ", stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputs("\n\n", stderr);
    std::fwrite(stack.data(), 1, stack.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  // No exit handlers or static destructors: the process is in a state it cannot go on from,
  // and what they would run (a driver's, a layer's) is no help now.
  std::_Exit(2);
}

}  // namespace detail

void FatalStop(std::string_view text) noexcept {
  detail::FBuffer stack;
  try {
    detail::AppendStack(stack, CORVANE_RETURN_ADDRESS());
  } catch (...) {
    stack.clear();  // the stop goes on without its stack rather than not at all
  }
  detail::PanicExit(text, std::string_view(stack.data(), stack.size()));
}

FConfig NewDevelopmentConfig() {
  FConfig c;
  c.Level = ELevel::Debug;
  c.Development = true;
  return c;
}

FBuildResult Build(const FConfig& c) {
  if (c.Encoding != "console") {
    return {nullptr, errors::New(fmt::format("no encoder registered for name \"{}\"", c.Encoding))};
  }
  auto sink = detail::makeSink(c.OutputPath);
  if (!sink) return {nullptr, errors::New(fmt::format("cannot open output \"{}\"", c.OutputPath))};
  FILE* errorOutput = detail::openOutput(c.ErrorOutputPath);
  if (errorOutput == nullptr) {
    return {nullptr,
            errors::New(fmt::format("cannot open error output \"{}\"", c.ErrorOutputPath))};
  }

  // time, level, caller (which brings its own separator, absent with the caller), message.
  const std::string separator(c.ElementSeparator);
  const std::string pattern = "%k" + separator + "%V%K" + separator + "%v";
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                               std::string(c.LineEnding));
  formatter->add_flag<detail::FTimeFlag>('k');
  formatter->add_flag<detail::FLevelFlag>('V');
  formatter->add_flag<detail::FCallerFlag>('K', separator);
  formatter->set_pattern(pattern);
  sink->set_formatter(std::move(formatter));

  auto built = std::make_shared<spdlog::logger>("", std::move(sink));
  built->set_level(detail::ToSpdlog(c.Level));
  built->flush_on(detail::ToSpdlog(ELevel::DPanic));
  // A record that cannot be written is reported once on the error output and dropped.
  built->set_error_handler([errorOutput](const std::string& what) {
    std::fprintf(errorOutput, "mlog: a record could not be written: %s\n", what.c_str());
  });
  return {std::move(built), {}};
}

void rebuildLoggerFromCfg() {
  auto [built, err] = Build(cfg);
  if (err) FatalStop(err.Message());
  if (logger) logger->flush();  // spdlog reports a failed flush itself and goes on
  logger = std::move(built);
  std::string fields;
  if (!source.empty()) fields = detail::EncodeField("source", source);
  // The caller of a record is the source location captured where the facade function was
  // called, so the front needs no frame counting to find it.
  sugar = std::make_shared<FSugar>(logger, cfg, std::move(fields));
  initFLog();
}

FSugar::FSugar(std::shared_ptr<spdlog::logger> logger, const FConfig& c, std::string fields)
    : logger_(std::move(logger)),
      fields_(fields.empty() ? std::string() : std::string(c.ElementSeparator) + fields),
      withCaller_(!c.DisableCaller),
      stackLevel_(c.DisableStacktrace ? static_cast<ELevel>(127)
                  : c.Development     ? ELevel::Warn
                                      : ELevel::Error),
      errorOutput_(detail::openOutput(c.ErrorOutputPath)) {}

void FSugar::log(ELevel level, bool formatted, const detail::FCall& call) noexcept {
  const auto spdLevel = detail::ToSpdlog(level);
  // Levels that end the process go on even when the logger would drop the record.
  if (level < ELevel::DPanic && !logger_->should_log(spdLevel)) return;
  // The time of the call, before the message and the stack text take theirs.
  const auto now = spdlog::log_clock::now();

  detail::FBuffer record;
  detail::FBuffer stack;
  std::size_t messageSize = 0;
  try {
    detail::AppendMessage(record, formatted, call);
    messageSize = record.size();
    detail::append(record, fields_);
    if (level >= stackLevel_ || level == ELevel::Panic) {
      detail::AppendStack(stack, call.ReturnAddress);
    }
    if (level >= stackLevel_) {
      record.push_back('\n');
      record.append(stack.data(), stack.data() + stack.size());
    }
    spdlog::source_loc where;
    if (withCaller_ && call.Caller.Line != 0 && call.Caller.File != nullptr &&
        call.Caller.File[0] != '\0') {
      where = {call.Caller.File, static_cast<int>(call.Caller.Line), nullptr};
    }
    logger_->log(now, where, spdLevel, spdlog::string_view_t(record.data(), record.size()));
  } catch (const std::exception& e) {
    std::fprintf(errorOutput_, "mlog: a record could not be made: %s\n", e.what());
  } catch (...) {
    std::fprintf(errorOutput_, "mlog: a record could not be made\n");
  }

  if (level == ELevel::Panic) {
    detail::PanicExit(std::string_view(record.data(), messageSize),
                      std::string_view(stack.data(), stack.size()));
  }
  if (level == ELevel::Fatal) {
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

}  // namespace corvane::mlog
