// The program's window as it opens: its title and its size. This is the one place they live:
// the entry, the benchmarks and their peers take them from here, and the scripts and tests
// that find or size the window read them from this file (scripts/lib/window.sh), so each
// stays on a line of its own in this form.
#pragma once

#include <cstdint>

namespace corvane::sdl {

inline constexpr char kMainWindowTitle[] = "Vulkan";
inline constexpr int32_t kMainWindowWidth = 640;   // in SDL screen coordinates
inline constexpr int32_t kMainWindowHeight = 720;  // in SDL screen coordinates

}  // namespace corvane::sdl
