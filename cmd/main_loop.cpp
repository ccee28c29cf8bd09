#include "cmd/main_loop.hpp"

namespace corvane::entry {
namespace {

// Drains the queue; true when the user asked to quit. Events behind the quit stay queued.
bool quitRequested(FPollEvent poll) {
  SDL_Event event;
  while (poll(&event) != 0) {
    if (event.type == SDL_QUIT) return true;
  }
  return false;
}

}  // namespace

errors::Error RunUntilQuit(FPollEvent poll, instance::T& renderer) {
  while (!quitRequested(poll)) {
    if (auto frameErr = renderer.DrawFrame()) return frameErr;
  }
  return {};
}

}  // namespace corvane::entry
