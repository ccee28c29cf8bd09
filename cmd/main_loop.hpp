// The entry's main loop, kept apart from main so that a test can hand it an event source and a
// renderer of its own. It writes no record: main reports what it returns.
#pragma once

#include <SDL.h>

#include "engine/render/vulkan/instance/instance.hpp"
#include "library/errors/error.hpp"

namespace corvane::entry {

// Where the loop takes its events from: SDL_PollEvent in the program.
using FPollEvent = int(SDLCALL*)(SDL_Event* event);

// Draws frames until a quit event or a failed frame. Each iteration takes the pending events
// one by one and leaves the loop at once on SDL_QUIT, the events behind it left queued; an
// iteration that meets no quit draws one frame. Returns the failed frame's error, or empty
// after a quit.
[[nodiscard]] errors::Error RunUntilQuit(FPollEvent poll, instance::T& renderer);

}  // namespace corvane::entry
