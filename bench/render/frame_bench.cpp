// Frame bench: brings up the window and the renderer the way the entry does, draws N frames
// and prints, one `name value` pair per line on standard output:
//   first_frame_ms   time from process start to the first presented frame
//   fps              frames per second over the frames drawn
//   rss_kb_start     resident memory after the first 1,000 frames (at the start for N < 1000)
//   rss_kb_end       resident memory after the last frame
//   frames           frames drawn (fewer than N when the window was closed or a frame failed)
// The frames are drawn by the entry's own loop turns, so a resize, a minimise and a close are
// handled as in the program; a frame skipped for a changed surface is not counted.
// Usage: frame_bench [N]   (default 1000). Quits early on SDL_QUIT; exits 0 after WaitIdle.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/main_loop.hpp"
#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/window/sdl.hpp"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Taken during static initialisation, as close to process start as portable code gets.
const Clock::time_point processStart = Clock::now();

constexpr long kWarmupFrames = 1000;

// Resident set size in KB; -1 where it cannot be read.
long residentKB() {
#if defined(__linux__)
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long pages = 0;
  long resident = -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
#else
  return -1;
#endif
}

double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  long frames = kWarmupFrames;
  if (argc > 1) {
    char* end = nullptr;
    frames = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || frames < 1) {
      std::fprintf(stderr, "usage: %s [frames >= 1]\n", argv[0]);
      return 2;
    }
  }

  auto win = sdl::NewSDLWindow(640, 720);
  if (auto err = win->CreateWindow())
    std::fprintf(stderr, "window: %.*s\n", static_cast<int>(err.Message().size()),
                 err.Message().data());
  auto vulkan = instance::New("test", win.get(), sdl::CreateLoaderFromSDL);
  (void)vulkan->EnumeratePhysicalDevices();
  if (auto err = vulkan->Init()) {
    std::fprintf(stderr, "init: %.*s\n", static_cast<int>(err.Message().size()),
                 err.Message().data());
    return 1;
  }

  long rssStart = frames < kWarmupFrames ? residentKB() : -1;
  long drawn = 0;
  double firstFrameMs = -1;
  const auto events = entry::SDLWindowEvents(win->GetInstance());
  Clock::time_point loopStart = Clock::now();
  while (drawn < frames) {
    auto [turn, err] = entry::RunTurn(events, *vulkan);
    if (turn == entry::ETurn::EQuit) break;
    if (turn == entry::ETurn::EFailed) {
      std::fprintf(stderr, "frame %ld: %.*s\n", drawn, static_cast<int>(err.Message().size()),
                   err.Message().data());
      break;
    }
    if (turn != entry::ETurn::EDrawn) continue;
    ++drawn;
    if (drawn == 1) firstFrameMs = msSince(processStart, Clock::now());
    if (drawn == kWarmupFrames) rssStart = residentKB();
  }
  const double seconds = msSince(loopStart, Clock::now()) / 1000.0;
  auto [result, idleErr] = vulkan->WaitIdle();
  (void)result;
  if (idleErr)
    std::fprintf(stderr, "wait idle: %.*s\n", static_cast<int>(idleErr.Message().size()),
                 idleErr.Message().data());
  const long rssEnd = residentKB();

  std::printf("first_frame_ms %.3f\n", firstFrameMs);
  std::printf("fps %.1f\n", seconds > 0 ? static_cast<double>(drawn) / seconds : 0.0);
  std::printf("rss_kb_start %ld\n", rssStart);
  std::printf("rss_kb_end %ld\n", rssEnd);
  std::printf("frames %ld\n", drawn);
  return 0;
}
