// The entry's main loop and shutdown, driven through SDL's real event queue with a scripted
// renderer and a world whose ticks are seen: what runs, in which order, and which events the
// loop leaves queued.
#include "cmd/main_loop.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/rule/time.hpp"
#include "engine/world_new.hpp"

namespace corvane::entry {
namespace {

using Log = std::vector<std::string>;

// A renderer that notes its frames and its wait; frame `FailAt` (1-based) fails, and frame
// `QuitAt` queues a quit event behind an event of its own.
class FScriptedRenderer final : public instance::T {
 public:
  explicit FScriptedRenderer(Log* log) : log_(log) {}

  int FailAt = 0;
  int QuitAt = 0;
  errors::Error IdleErr;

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
    return {IdleErr ? VK_ERROR_DEVICE_LOST : VK_SUCCESS, IdleErr};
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

// A rule that notes each tick it receives.
struct FTickRecorder final : rule::IRule {
  explicit FTickRecorder(Log* log) : log(log) {}
  [[nodiscard]] rule::RulePriority GetPriority() const override { return rule::EActorRule; }
  void Tick(rule::IWorld*, float) override { log->push_back("tick"); }
  Log* log;
};

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    time_.interval = 1;  // a step, so that every world tick reaches the recorder
  }
  void TearDown() override { SDL_Quit(); }

  // Runs the loop as main does, its records written into the log.
  void Run() {
    auto world = engine::NewWorld(nullptr, engine::FTimeRuleOption(&time_),
                                  [this](engine::FWorld* w) { w->RuleList.push_back(&ticks_); });
    auto record = [this](const char* kind) {
      return [this, kind](const errors::Error& err) {
        log_.push_back(std::string(kind) + " " +
                       (err ? std::string(err.Message()) : std::string("<nil>")));
      };
    };
    RunUntilQuit(SDL_PollEvent, renderer_, *world, {record("frame-record"), record("idle-record")});
  }

  // The events still in SDL's queue: type and user code, in order.
  static std::vector<std::pair<Uint32, Sint32>> queued() {
    std::vector<std::pair<Uint32, Sint32>> out;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
      out.emplace_back(event.type, event.user.code);
    return out;
  }

  // `head`, then the 99 ticks of the shutdown.
  static Log thenTicks(Log head) {
    head.insert(head.end(), kWorldTicksAtShutdown, "tick");
    return head;
  }

  Log log_;
  FScriptedRenderer renderer_{&log_};
  rule::FTimeRule time_;
  FTickRecorder ticks_{&log_};
};

// A quit already queued at the first iteration: no frame; the events before it are consumed,
// the ones behind it stay queued; WaitIdle, its record and the ticks follow.
TEST_F(MainLoopTest, QuitQueuedBeforeTheFirstFrame) {
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 1);
  FScriptedRenderer::pushEvent(SDL_KEYDOWN);
  FScriptedRenderer::pushEvent(SDL_QUIT);
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 2);
  FScriptedRenderer::pushEvent(SDL_QUIT);
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 3);
  Run();
  EXPECT_EQ(log_, thenTicks({"WaitIdle", "idle-record <nil>"}));
  const std::vector<std::pair<Uint32, Sint32>> behind{
      {SDL_USEREVENT, 2}, {SDL_QUIT, 0}, {SDL_USEREVENT, 3}};
  EXPECT_EQ(queued(), behind);
}

// Frames are drawn while no quit is queued; one that arrives between frames ends the loop
// before the next frame.
TEST_F(MainLoopTest, FramesUntilTheQuit) {
  renderer_.QuitAt = 3;
  Run();
  EXPECT_EQ(log_, thenTicks({"frame", "frame", "frame", "WaitIdle", "idle-record <nil>"}));
  EXPECT_TRUE(queued().empty());
}

// A failed frame is reported and runs the same shutdown; a failed WaitIdle is reported in its
// record and the ticks follow all the same.
TEST_F(MainLoopTest, AFailedFrameRunsTheSameShutdown) {
  renderer_.FailAt = 2;
  renderer_.IdleErr = errors::New("vulkan error: device lost");
  FScriptedRenderer::pushEvent(SDL_USEREVENT, 1);
  Run();
  EXPECT_EQ(log_, thenTicks({"frame", "frame", "frame-record vulkan error: device lost", "WaitIdle",
                             "idle-record vulkan error: device lost"}));
  EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace corvane::entry
