// The entry's main loop, driven through SDL's real event queue with a scripted renderer and a
// scripted window: what runs, what the loop returns, which events it leaves queued, and that
// it waits rather than draws while the window is off screen.
#include "cmd/main_loop.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/error_print.hpp"

namespace corvane::entry {
namespace {

using testsupport::Succeeded;
using Log = std::vector<std::string>;
using Events = std::vector<std::pair<Uint32, Sint32>>;  // type and user code

// A renderer that notes its frames, its wait and the surface changes it is told of; frame
// `FailAt` (1-based) fails, frame `QuitAt` queues a quit event behind an event of its own, and
// frame `SkipAt` is skipped (not counted as drawn).
class FScriptedRenderer final : public instance::T {
 public:
  explicit FScriptedRenderer(Log* log) : log_(log) {}

  int FailAt = 0;
  int QuitAt = 0;
  int SkipAt = 0;
  bool HasArea = true;

  void Destroy() override { log_->push_back("Destroy"); }
  errors::Error DrawFrame() override {
    ++frames_;
    log_->push_back("frame");
    if (frames_ == QuitAt) {
      pushEvent(SDL_KEYDOWN);
      pushEvent(SDL_QUIT);
    }
    if (frames_ == FailAt) return errors::New("vulkan error: device lost");
    if (frames_ != SkipAt) ++drawn_;
    return {};
  }
  std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() override { return {}; }
  errors::Error Init() override { return {}; }
  [[nodiscard]] VkInstance Ptr() const override { return VK_NULL_HANDLE; }
  instance::FWaitIdleResult WaitIdle() override {
    log_->push_back("WaitIdle");
    return {VK_SUCCESS, {}};
  }
  void SurfaceChanged() override { log_->push_back("surface changed"); }
  [[nodiscard]] bool SurfaceHasArea() const override { return HasArea; }
  [[nodiscard]] uint64_t FramesDrawn() const override { return drawn_; }

  static void pushEvent(Uint32 type, Sint32 code = 0) {
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

 private:
  Log* log_;
  int frames_ = 0;
  uint64_t drawn_ = 0;
};

// SDL_WaitEvent, noted in the log of the test that runs ("wait"): a plain function, as SDL's is.
Log* waitLog = nullptr;
int SDLCALL notedWait(SDL_Event* event) {
  waitLog->push_back("wait");
  return SDL_WaitEvent(event);
}
int SDLCALL failedWait(SDL_Event*) {
  SDL_SetError("the event queue is gone");
  return 0;
}

void pushWindowEvent(Uint8 which) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = which;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    waitLog = &log_;
  }
  void TearDown() override {
    waitLog = nullptr;
    SDL_Quit();
  }

  // Runs the loop as main does; what it returns.
  errors::Error Run() { return RunUntilQuit(events_, renderer_); }

  // The events still in SDL's queue, in order.
  static Events queued() {
    Events out;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
      out.emplace_back(event.type, event.user.code);
    return out;
  }

  Log log_;
  FScriptedRenderer renderer_{&log_};
  // The window: on screen unless a test says otherwise through OnScreen.
  FWindowEvents events_{SDL_PollEvent, notedWait, [] { return true; }};
};

// A quit already queued at the first iteration: no frame; the events before it are consumed,
// the ones behind it stay queued. The shutdown (WaitIdle) is main's, not the loop's.
TEST_F(MainLoopTest, QuitQueuedBeforeTheFirstFrame) {
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 1);
  FScriptedRenderer::pushEvent(SDL_KEYDOWN);
  FScriptedRenderer::pushEvent(SDL_QUIT);
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 2);
  FScriptedRenderer::pushEvent(SDL_QUIT);
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 3);
  EXPECT_TRUE(Succeeded(Run()));
  EXPECT_EQ(log_, Log{});
  EXPECT_EQ(queued(), (Events{{SDL_USEREVENT, 2}, {SDL_QUIT, 0}, {SDL_USEREVENT, 3}}));
}

// Frames are drawn while no quit is queued; one that arrives between frames ends the loop
// before the next frame, with nothing to report.
TEST_F(MainLoopTest, FramesUntilTheQuit) {
  renderer_.QuitAt = 3;
  EXPECT_TRUE(Succeeded(Run()));
  EXPECT_EQ(log_, (Log{"frame", "frame", "frame"}));
  EXPECT_EQ(queued(), Events{});
}

// A failed frame ends the loop at once, no quit needed, and its error is what the loop returns
// for main to report. (The quit at frame 5 only keeps a loop that draws on from running
// forever.)
TEST_F(MainLoopTest, AFailedFrameEndsTheLoopWithItsError) {
  renderer_.FailAt = 2;
  renderer_.QuitAt = 5;
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 1);
  EXPECT_EQ(std::string(Run().Message()), "vulkan error: device lost");
  EXPECT_EQ(log_, (Log{"frame", "frame"}));
  EXPECT_EQ(queued(), Events{});
}

// A drawable-size change reaches the renderer before the frame that follows it, whichever of
// SDL's two size events brings it; other window events change nothing.
TEST_F(MainLoopTest, SizeChangesReachTheRendererBeforeTheNextFrame) {
  for (const Uint8 sizeEvent : {SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_RESIZED}) {
    SCOPED_TRACE(testing::Message() << "window event " << int{sizeEvent});
    TearDown();
    SetUp();
    log_.clear();
    renderer_ = FScriptedRenderer(&log_);
    renderer_.QuitAt = 2;
    pushWindowEvent(SDL_WINDOWEVENT_MOVED);
    pushWindowEvent(sizeEvent);
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_TRUE(Succeeded(Run()));
    EXPECT_EQ(log_, (Log{"surface changed", "frame", "frame"}));
  }
}

// While the window is off screen (minimised, hidden, 0x0) or the renderer's surface has no
// area, a turn draws nothing and sleeps in SDL until an event comes; the first turn that finds
// the window back draws at once. The window here comes back when its third turn asks, having
// been restored while the loop waited.
TEST_F(MainLoopTest, OffScreenTurnsWaitForAnEventAndDrawNothing) {
  for (const bool windowOff : {true, false}) {
    SCOPED_TRACE(windowOff ? "the window off screen" : "the surface without area");
    log_.clear();
    renderer_ = FScriptedRenderer(&log_);
    renderer_.QuitAt = 1;
    int asked = 0;
    events_.OnScreen = [&] {
      ++asked;
      if (asked <= 2) pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
      renderer_.HasArea = windowOff || asked > 2;
      return !windowOff || asked > 2;
    };
    EXPECT_TRUE(Succeeded(Run()));
    EXPECT_EQ(log_, (Log{"wait", "wait", "frame"}));
  }
}

// A close request while the window is minimised ends the loop from the wait, with no frame.
TEST_F(MainLoopTest, AQuitWhileOffScreenEndsTheLoop) {
  events_.OnScreen = [] {
    FScriptedRenderer::pushEvent(SDL_QUIT);
    return false;
  };
  EXPECT_TRUE(Succeeded(Run()));
  EXPECT_EQ(log_, (Log{"wait"}));
}

// What one turn did: a skipped frame is told apart from a drawn one, and a failed wait for
// events is an error with SDL's reason, as a failed frame is.
TEST_F(MainLoopTest, WhatATurnDid) {
  renderer_.SkipAt = 2;
  EXPECT_EQ(RunTurn(events_, renderer_).Turn, ETurn::EDrawn);
  EXPECT_EQ(RunTurn(events_, renderer_).Turn, ETurn::ESkipped);

  events_ = {SDL_PollEvent, failedWait, [] { return false; }};
  auto [turn, err] = RunTurn(events_, renderer_);
  EXPECT_EQ(turn, ETurn::EFailed);
  EXPECT_EQ(std::string(err.Message()), "waiting for a window event: the event queue is gone");
}

}  // namespace
}  // namespace corvane::entry
