// The entry's main loop, kept apart from main so that a test can hand it an event source and a
// renderer of its own, and the frame bench can run the same turns. It writes no record: main
// reports what it returns.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

#include "engine/render/vulkan/instance/instance.hpp"
#include "library/errors/error.hpp"

namespace corvane::entry {

// Takes one event: SDL_PollEvent (0 when none is pending) or SDL_WaitEvent (waits for one; 0
// on SDL's error).
using FTakeEvent = int(SDLCALL*)(SDL_Event* event);

// Where the loop takes its events from, and whether the window can be drawn in.
struct FWindowEvents {
  FTakeEvent Poll = nullptr;
  FTakeEvent Wait = nullptr;
  // The window is shown, not minimised, and its drawable has an area.
  std::function<bool()> OnScreen;
};

// The program's: SDL's event queue and the flags and drawable size of `window`.
FWindowEvents SDLWindowEvents(SDL_Window* window);

// What one turn of the loop did.
enum class ETurn : uint8_t {
  EQuit,     // a quit event came: the loop ends
  EDrawn,    // a frame was drawn and queued for presentation
  ESkipped,  // DrawFrame skipped the frame (the swapchain was out of date, or being rebuilt)
  EWaited,   // the window was off screen or its surface had no area: one event was waited for
  EFailed,   // DrawFrame failed: the loop ends with its error
};

struct [[nodiscard]] FTurnResult {
  ETurn Turn;
  errors::Error Err;  // set with EFailed
};

// One turn: takes the pending events one by one, ending the turn at once on SDL_QUIT (the
// events behind it stay queued) and telling the renderer of each drawable-size change; then
// draws one frame, or, while the window is off screen or its surface has no area, waits for
// the next event without drawing.
FTurnResult RunTurn(const FWindowEvents& events, instance::T& renderer);

// Turns until a quit event or a failed frame. Returns the failed frame's error, or empty after
// a quit.
[[nodiscard]] errors::Error RunUntilQuit(const FWindowEvents& events, instance::T& renderer);

}  // namespace corvane::entry
