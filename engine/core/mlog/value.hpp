// Internal: the type-erased form in which a logging call hands its values to the formatter.
// A call packs each value into an FValue on the stack (no copy of the value's text, no
// allocation); the formatter renders them only when the record is actually written.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "library/errors/error.hpp"

namespace corvane::mlog::detail {

// The text buffer every rendering step appends to; short records stay in its inline storage.
using FBuffer = fmt::memory_buffer;

// What a value is, as far as formatting cares.
enum class EKind : std::uint8_t {
  Nil,      // an empty error, a null pointer, nullptr: prints "<nil>"
  Bool,     // true / false
  Int,      // any signed integer type
  Uint,     // any unsigned integer type
  Float32,  // float
  Float64,  // double, long double
  Char,     // plain char: the character itself
  String,   // any text: std::string, std::string_view, char arrays, const char*
  Error,    // a non-empty errors::Error: its message
  Pointer,  // any other non-null pointer: its address
  Other,    // anything else, rendered through Render
};

// One value of a logging call. Holds a view of the caller's object, valid for the call only.
struct FValue {
  EKind Kind = EKind::Nil;
  // Size of the original integer type. %u, %o, %x and %X print a negative value's bits in
  // this width, so an int8 -1 is ff and an int16 -1 ffff, as an int -1 is ffffffff: the width
  // is the type's, where C's printf would show every type below int as a 32-bit pattern.
  std::uint8_t Bytes = 0;
  std::string_view TypeName;  // shown where a value is printed with its type (EXTRA, mismatches)
  std::string_view Text;      // String and Error: the text
  union {
    bool Bool;
    std::int64_t Int;
    std::uint64_t Uint;
    float Float32;
    double Float64;
    char Char;
    const void* Pointer;
    struct {
      const void* Object;
      void (*Render)(const void* object, FBuffer& out);
    } Other;
  };
  constexpr FValue() noexcept : Int(0) {}
};

// The readable name of T as the compiler spells it, for types with no short name of their own.
template <class T>
constexpr std::string_view TypeName() noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  constexpr std::string_view sig = __FUNCSIG__;
  constexpr std::string_view open = "TypeName<";
  constexpr std::string_view close = ">(void)";
  constexpr std::size_t from = sig.find(open);
  constexpr std::size_t to = sig.rfind(close);
  if constexpr (from == std::string_view::npos || to == std::string_view::npos)
    return "value";
  else
    return sig.substr(from + open.size(), to - from - open.size());
#else
  // "... TypeName() [with T = int; ...]" (g++) or "... TypeName() [T = int]" (clang).
  constexpr std::string_view sig = __PRETTY_FUNCTION__;
  constexpr std::string_view open = "T = ";
  constexpr std::size_t from = sig.find(open);
  if constexpr (from == std::string_view::npos) {
    return "value";
  } else {
    constexpr std::size_t to = sig.find_first_of(";]", from);
    return sig.substr(from + open.size(), to - from - open.size());
  }
#endif
}

// Short names of the built-in types, independent of the platform's choice of long:
//   bool, char, string, error; int and uint for int and unsigned int; every other integer as
//   int8/int16/int32/int64 or uint8/.../uint64 by its size (signed char is int8, unsigned char
//   uint8); float32 for float, float64 for double, "long double"; any other type as the
//   compiler spells it (corvane::vec3::T, int*).
template <class T>
constexpr std::string_view ShortTypeName() noexcept {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, char>)
    return "char";
  else if constexpr (std::is_same_v<T, int>)
    return "int";
  else if constexpr (std::is_same_v<T, unsigned>)
    return "uint";
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    constexpr std::string_view names[] = {"int8", "int16", "int32", "int64"};
    return names[sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3];
  } else if constexpr (std::is_integral_v<T>) {
    constexpr std::string_view names[] = {"uint8", "uint16", "uint32", "uint64"};
    return names[sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3];
  } else if constexpr (std::is_same_v<T, float>)
    return "float32";
  else if constexpr (std::is_same_v<T, double>)
    return "float64";
  else if constexpr (std::is_same_v<T, long double>)
    return "long double";
  else
    return TypeName<T>();
}

// Types that describe themselves with a String() function, member or found beside the type.
template <class T>
concept HasMemberString = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasFreeString = requires(const T& v) {
  { String(v) } -> std::convertible_to<std::string_view>;
};

template <class T>
void renderOther(const void* object, FBuffer& out) {
  const T& v = *static_cast<const T*>(object);
  if constexpr (HasMemberString<T>) {
    const auto& text = v.String();
    const std::string_view view(text);
    out.append(view.data(), view.data() + view.size());
  } else if constexpr (HasFreeString<T>) {
    const auto& text = String(v);
    const std::string_view view(text);
    out.append(view.data(), view.data() + view.size());
  } else if constexpr (fmt::is_formattable<T>::value) {
    fmt::format_to(std::back_inserter(out), "{}", v);
  } else {
    // Nothing knows how to print it: name the type so the record still says what was passed.
    constexpr std::string_view name = TypeName<T>();
    out.push_back('{');
    out.append(name.data(), name.data() + name.size());
    out.push_back('}');
  }
}

// Packs one value. Strings keep a view of the caller's text; nothing is copied or formatted.
template <class T>
FValue MakeValue(const T& v) noexcept {
  FValue out;
  out.TypeName = ShortTypeName<T>();
  if constexpr (std::is_same_v<T, errors::Error>) {
    out.TypeName = "error";
    if (v) {
      out.Kind = EKind::Error;
      out.Text = v.Message();
    }
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out.Kind = EKind::Nil;
  } else if constexpr (std::is_same_v<T, bool>) {
    out.Kind = EKind::Bool;
    out.Bool = v;
  } else if constexpr (std::is_same_v<T, char>) {
    out.Kind = EKind::Char;
    out.Char = v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.Kind = EKind::Int;
    out.Bytes = sizeof(T);
    out.Int = v;
  } else if constexpr (std::is_integral_v<T>) {
    out.Kind = EKind::Uint;
    out.Bytes = sizeof(T);
    out.Uint = v;
  } else if constexpr (std::is_enum_v<T>) {
    // An enumeration prints as its number; its type name says which enumeration it is.
    using U = std::underlying_type_t<T>;
    out = MakeValue(static_cast<U>(v));
    out.TypeName = TypeName<T>();
  } else if constexpr (std::is_same_v<T, float>) {
    out.Kind = EKind::Float32;
    out.Float32 = v;
  } else if constexpr (std::is_floating_point_v<T>) {
    out.Kind = EKind::Float64;
    out.Float64 = static_cast<double>(v);
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    const char* text = v;
    out.TypeName = "string";
    if (text != nullptr) {
      out.Kind = EKind::String;
      out.Text = text;
    }
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out.TypeName = "string";
    out.Kind = EKind::String;
    out.Text = std::string_view(v);
  } else if constexpr (std::is_pointer_v<T> && std::is_object_v<std::remove_pointer_t<T>>) {
    if (v != nullptr) {
      out.Kind = EKind::Pointer;
      out.Pointer = static_cast<const void*>(v);
    }
  } else {
    out.Kind = EKind::Other;
    out.Other.Object = static_cast<const void*>(&v);
    out.Other.Render = &renderOther<T>;
  }
  return out;
}

// Where a call was written. It plays the part of std::source_location, which libstdc++ does
// not offer to clang 14; the builtins behind it take the caller's file and line in a default
// argument on g++, clang and MSVC alike.
struct FSourceLocation {
  static constexpr FSourceLocation Current(const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE()) noexcept {
    return FSourceLocation{file, line};
  }
  const char* File = "";  // the path as the compiler was given it
  unsigned Line = 0;      // 0: unknown
};

// Everything one logging call hands to the logger.
struct FCall {
  std::string_view Template;       // the printf-style template; empty for the joining functions
  FSourceLocation Caller;          // where the facade function was called
  std::span<const FValue> Values;  // the values, in order
  const void* ReturnAddress;       // the caller's return address: where its stack text starts
};

}  // namespace corvane::mlog::detail
