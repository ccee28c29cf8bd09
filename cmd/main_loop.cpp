#include "cmd/main_loop.hpp"

#include <SDL_vulkan.h>

#include "engine/window/sdl.hpp"

namespace corvane::entry {
namespace {

// Acts on one event; true when it asks to quit. Every event but a quit and a size change is
// taken and ignored.
bool quitOrResize(const SDL_Event& event, instance::T& renderer) {
  if (event.type == SDL_QUIT) return true;
  // SIZE_CHANGED comes for every change, RESIZED for those from outside the program; either
  // may arrive alone behind another SDL's compatibility layer.
  if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                        event.window.event == SDL_WINDOWEVENT_RESIZED))
    renderer.SurfaceChanged();
  return false;
}

// Drains the queue; true when the user asked to quit. Events behind the quit stay queued.
bool quitRequested(FTakeEvent poll, instance::T& renderer) {
  SDL_Event event;
  while (poll(&event) != 0) {
    if (quitOrResize(event, renderer)) return true;
  }
  return false;
}

}  // namespace

FWindowEvents SDLWindowEvents(SDL_Window* window) {
  return {
      .Poll = SDL_PollEvent,
      .Wait = SDL_WaitEvent,
      .OnScreen =
          [window] {
            // Without a window there is nothing to wait for (and Init has failed already).
            if (window == nullptr) return true;
            if ((SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0)
              return false;
            int width = 0;
            int height = 0;
            SDL_Vulkan_GetDrawableSize(window, &width, &height);
            return width > 0 && height > 0;
          },
  };
}

FTurnResult RunTurn(const FWindowEvents& events, instance::T& renderer) {
  if (quitRequested(events.Poll, renderer)) return {ETurn::EQuit, {}};
  // Nothing to draw in: sleep in SDL until the window changes (or the user closes it).
  if (!events.OnScreen() || !renderer.SurfaceHasArea()) {
    SDL_Event event;
    if (events.Wait(&event) == 0)
      return {ETurn::EFailed,
              errors::New("waiting for a window event: " + sdl::ErrorText(SDL_GetError()))};
    return {quitOrResize(event, renderer) ? ETurn::EQuit : ETurn::EWaited, {}};
  }
  const uint64_t before = renderer.FramesDrawn();
  if (auto frameErr = renderer.DrawFrame()) return {ETurn::EFailed, frameErr};
  return {renderer.FramesDrawn() > before ? ETurn::EDrawn : ETurn::ESkipped, {}};
}

errors::Error RunUntilQuit(const FWindowEvents& events, instance::T& renderer) {
  for (;;) {
    auto [turn, err] = RunTurn(events, renderer);
    if (turn == ETurn::EQuit) return {};
    if (turn == ETurn::EFailed) return err;
  }
}

}  // namespace corvane::entry
