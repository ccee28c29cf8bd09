// The process-wide logging facade: ten levelled functions writing development-style records
// (time, level, caller, message, and a stack text from warn up) to standard error.
//
//   mlog::Infof("loaded %d positions", n);   // printf-style template and values
//   mlog::Error("open failed: ", err);        // values joined into the message
//
// The caller element of a record names the file and line of the call of these functions.
// Panicf/Panic end the process with exit status 2, Fatalf/Fatal with exit status 1. Nothing
// here throws to its caller.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/mlog/value.hpp"
#include "library/compiler/inline.hpp"

namespace corvane::mlog {

// The level scale; the numbers are what "LEVEL(%d)" prints for a value outside it.
enum class ELevel : std::int8_t {
  Debug = -1,
  Info = 0,
  Warn = 1,
  Error = 2,
  DPanic = 3,
  Panic = 4,
  Fatal = 5,
};

namespace detail {

// The ten logging operations as function variables. Each logger rebuild binds them to the
// new printf-style front (initFLog); the functions below read them at every call.
using FLogFunc = void (*)(const FCall& call);
struct FFunctions {
  FLogFunc Debugf, Infof, Warnf, Errorf, Panicf, Fatalf;
  FLogFunc Debug, Error, Panic, Fatal;
};
extern FFunctions functions;

// The first value of a joining call. Converting the value here captures the source location
// of the call, which a function template with a trailing parameter pack cannot take itself.
struct FLead {
  template <class T>
  FLead(const T& value, FSourceLocation caller = FSourceLocation::Current()) noexcept
      : Value(MakeValue(value)), Caller(caller) {}
  FValue Value;
  FSourceLocation Caller;
};

// The caller of a joining call without values.
struct FHere {
  FHere(FSourceLocation caller = FSourceLocation::Current()) noexcept : Caller(caller) {}
  FSourceLocation Caller;
};

// A text object that views as a string but is no C string (std::string, a string_view), which
// the template constructor taking a pointer does not cover.
template <class S>
concept TextObject =
    std::convertible_to<const S&, std::string_view> && !std::convertible_to<const S&, const char*>;

template <class... A>
std::array<FValue, sizeof...(A)> pack(const A&... values) noexcept {
  return {MakeValue(values)...};
}

}  // namespace detail

// A printf-style template text, together with the source location of the logging call.
struct FTemplate {
  FTemplate(const char* text,
            detail::FSourceLocation caller = detail::FSourceLocation::Current()) noexcept
      : Text(text != nullptr ? std::string_view(text) : std::string_view()), Caller(caller) {}
  template <detail::TextObject S>
  FTemplate(const S& text,
            detail::FSourceLocation caller = detail::FSourceLocation::Current()) noexcept
      : Text(text), Caller(caller) {}
  std::string_view Text;
  detail::FSourceLocation Caller;
};

// The facade functions are kept out of line: their return address is where the stack text of
// a record starts, so it must be the caller's.
#define CORVANE_MLOG_FORMATTED(Name)                                              \
  template <class... A>                                                           \
  CORVANE_NOINLINE void Name(FTemplate tmpl, const A&... values) noexcept {       \
    const auto packed = detail::pack(values...);                                  \
    detail::functions.Name(                                                       \
        detail::FCall{tmpl.Text, tmpl.Caller, packed, CORVANE_RETURN_ADDRESS()}); \
  }
#define CORVANE_MLOG_JOINED(Name)                                                             \
  template <class... A>                                                                       \
  CORVANE_NOINLINE void Name(detail::FLead lead, const A&... rest) noexcept {                 \
    const std::array<detail::FValue, 1 + sizeof...(A)> packed{lead.Value,                     \
                                                              detail::MakeValue(rest)...};    \
    detail::functions.Name(detail::FCall{{}, lead.Caller, packed, CORVANE_RETURN_ADDRESS()}); \
  }                                                                                           \
  CORVANE_NOINLINE inline void Name(detail::FHere here = {}) noexcept {                       \
    detail::functions.Name(detail::FCall{{}, here.Caller, {}, CORVANE_RETURN_ADDRESS()});     \
  }

// Debug-level record; the message is `tmpl` formatted printf-style with `values`.
CORVANE_MLOG_FORMATTED(Debugf)
// Info-level record; `Infof("err", err, n)` gives "err%!(EXTRA <nil>, int=n)" for an empty err.
CORVANE_MLOG_FORMATTED(Infof)
// Warn-level record, followed by the stack text.
CORVANE_MLOG_FORMATTED(Warnf)
// Error-level record, followed by the stack text.
CORVANE_MLOG_FORMATTED(Errorf)
// Panic-level record, then "panic: " and the message with a stack dump; exit status 2.
CORVANE_MLOG_FORMATTED(Panicf)
// Fatal-level record, then exit status 1 at once.
CORVANE_MLOG_FORMATTED(Fatalf)

// Debug-level record; the message is the values joined (a space between two non-texts).
CORVANE_MLOG_JOINED(Debug)
// Error-level record of the joined values, followed by the stack text.
CORVANE_MLOG_JOINED(Error)
// Panic-level record of the joined values, then the panic dump; exit status 2.
CORVANE_MLOG_JOINED(Panic)
// Fatal-level record of the joined values; exit status 1.
CORVANE_MLOG_JOINED(Fatal)

#undef CORVANE_MLOG_FORMATTED
#undef CORVANE_MLOG_JOINED

// Stops the process: "panic: " and `text`, then the call stack from the caller outward, on
// standard error, flushed, and exit status 2. The one writer of every panic dump: the
// panic-level records end in it, and so do the failures the program cannot go on from (no
// logger, no Vulkan loader, no instance).
[[noreturn]] CORVANE_NOINLINE void FatalStop(std::string_view text) noexcept;

}  // namespace corvane::mlog
