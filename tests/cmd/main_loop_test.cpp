// The entry's main loop, driven through SDL's real event queue with a scripted renderer: what
// runs, what the loop returns, and which events it leaves queued.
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

// A renderer that notes its frames and its wait; frame `FailAt` (1-based) fails, and frame
// `QuitAt` queues a quit event behind an event of its own.
class FScriptedRenderer final : public instance::T {
 public:
  explicit FScriptedRenderer(Log* log) : log_(log) {}

  int FailAt = 0;
  int QuitAt = 0;

  void Destroy() override { log_->push_back("Destroy"); }
  errors::Error DrawFrame() override {
    ++frames_;
    log_->push_back("frame");
    if (frames_ == QuitAt) {
      pushEvent(SDL_KEYDOWN);
      pushEvent(SDL_QUIT);
    }
    if (frames_ == FailAt) return errors::New("vulkan error: device lost");
    return {};
  }
  std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() override { return {}; }
  errors::Error Init() override { return {}; }
  [[nodiscard]] VkInstance Ptr() const override { return VK_NULL_HANDLE; }
  instance::FWaitIdleResult WaitIdle() override {
    log_->push_back("WaitIdle");
    return {VK_SUCCESS, {}};
  }

  static void pushEvent(Uint32 type, Sint32 code = 0) {
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

 private:
  Log* log_;
  int frames_ = 0;
};

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_Quit(); }

  // Runs the loop as main does; what it returns.
  errors::Error Run() { return RunUntilQuit(SDL_PollEvent, renderer_); }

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

}  // namespace
}  // namespace corvane::entry
