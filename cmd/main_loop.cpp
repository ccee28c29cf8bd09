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

void RunUntilQuit(FPollEvent poll, instance::T& renderer, engine::FWorld& world,
                  const FLoopRecords& records) {
  while (!quitRequested(poll)) {
    if (auto frameErr = renderer.DrawFrame()) {
      records.FrameFailed(frameErr);
      break;
    }
  }

  auto [result, idleErr] = renderer.WaitIdle();
  (void)result;
  records.WaitedIdle(idleErr);
  for (int i = 0; i < kWorldTicksAtShutdown; ++i)
    world.Tick();
}

}  // namespace corvane::entry
