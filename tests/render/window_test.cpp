// The window record without a display: SDL's dummy video driver has no Vulkan support.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/window/sdl.hpp"

namespace corvane::sdl {
namespace {

TEST(WindowTest, AFailedCreateWindowCarriesSDLsMessageAndKeepsNoWindow) {
  auto win = NewSDLWindow(640, 720);
  EXPECT_EQ(win->GetInstance(), nullptr) << "NewSDLWindow makes no window";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  const auto err = win->CreateWindow();
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message(), "");
  EXPECT_EQ(win->GetInstance(), nullptr);
  // With no window SDL loaded no Vulkan library: the loader factory stops, naming SDL's reason.
  EXPECT_EXIT(CreateLoaderFromSDL(), ::testing::ExitedWithCode(2),
              "panic: no Vulkan loader from SDL: .+");
}

}  // namespace
}  // namespace corvane::sdl
