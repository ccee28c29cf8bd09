// The entry's main loop and its shutdown, kept apart from main so that a test can hand them
// an event source, a renderer and a world of its own.
#pragma once

#include <SDL.h>

#include <functional>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/world.hpp"
#include "library/errors/error.hpp"

namespace corvane::entry {

// Where the loop takes its events from: SDL_PollEvent in the program.
using FPollEvent = int(SDLCALL*)(SDL_Event* event);

// The loop's two records, each the entry's own Infof("err", err), so that every record names
// its own line of the entry.
struct FLoopRecords {
  std::function<void(const errors::Error& err)> FrameFailed;  // a frame's error
  std::function<void(const errors::Error& err)> WaitedIdle;   // WaitIdle's error, empty too
};

// How often the world ticks on the way out.
inline constexpr int kWorldTicksAtShutdown = 99;

// Draws frames until a quit event or a failed frame, then shuts down. Each iteration takes the
// pending events one by one and leaves the loop at once on SDL_QUIT, the events behind it left
// queued; an iteration that meets no quit draws one frame, and a frame's error is reported and
// ends the loop. Shutdown, the same after either: WaitIdle, its record (an empty error too),
// then 99 world ticks.
void RunUntilQuit(FPollEvent poll, instance::T& renderer, engine::FWorld& world,
                  const FLoopRecords& records);

}  // namespace corvane::entry
