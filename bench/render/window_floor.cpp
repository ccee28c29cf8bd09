// Window floor: the entry's window step alone (SDL_Init and SDL_CreateWindow with the entry's
// size and flags, which loads the Vulkan loader and the driver), then exit. Its wall time is
// what the program pays before its first Vulkan call of its own, so no start-up figure of a
// program built on SDL can fall below it.
// Usage: window_floor   (exits 0 once the window is open, 1 when it cannot be opened)
#include <SDL.h>

#include <cstdio>

#include "engine/window/main_window.hpp"
#include "engine/window/sdl.hpp"

// On Windows SDL.h renames main to SDL_main, which SDL2main calls with (argc, argv): the
// parameters must be there, or the entry is another function and the link fails.
int main(int, char**) {
  auto window =
      corvane::sdl::NewSDLWindow(corvane::sdl::kMainWindowWidth, corvane::sdl::kMainWindowHeight);
  if (auto err = window->CreateWindow()) {
    std::fprintf(stderr, "window: %.*s\n", static_cast<int>(err.Message().size()),
                 err.Message().data());
    return 1;
  }
  return 0;
}
