// The compiler's inlining controls and the return address, spelled once for every compiler the
// engine builds with.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// Keeps a function out of line: its own frame, and no copy of its body in every caller.
#define CORVANE_NOINLINE __declspec(noinline)
// Inlines a function into every caller, also where the optimiser would not.
#define CORVANE_FORCE_INLINE __forceinline
// The address the current function returns to.
#define CORVANE_RETURN_ADDRESS() _ReturnAddress()
#elif defined(__GNUC__) || defined(__clang__)  // GCC, MinGW-w64's GCC, clang and clang-cl
#define CORVANE_NOINLINE __attribute__((noinline))
#define CORVANE_FORCE_INLINE __attribute__((always_inline)) inline
#define CORVANE_RETURN_ADDRESS() __builtin_return_address(0)
#else
#error "corvane builds with MSVC, GCC (MinGW-w64's too) or clang"
#endif
