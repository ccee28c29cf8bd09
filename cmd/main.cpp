// The entry: builds the world, loads the mesh, opens the window, brings up the renderer,
// draws until the window is closed, then shuts down.
// On Windows SDL.h renames main to SDL_main and SDL2main supplies the real entry, which
// prepares SDL first; elsewhere main stays main.
#include <SDL.h>

#include <cstddef>

#include "cmd/entry_world.hpp"
#include "cmd/main_loop.hpp"
#include "engine/core/mlog/mlog.hpp"
#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/window/sdl.hpp"
#include "library/errors/error.hpp"
#include "plugin/objloader/parser.hpp"

namespace {

using namespace corvane;

// How often the world ticks on the way out.
constexpr int kWorldTicksAtShutdown = 99;

}  // namespace

int main(int, char**) {
  auto w = entry::NewEntryWorld();

  auto [err, mesh] = objloader::LoadObj("asset/model/sphere.obj");
  // A file that cannot be opened gives no mesh; it is reported as holding no positions.
  const std::size_t positions = mesh ? mesh->Positions.size() : 0;
  mlog::Infof("err", err, positions);

  auto win = sdl::NewSDLWindow(640, 720);
  if (auto winErr = win->CreateWindow()) mlog::Infof("err", winErr);

  auto vulkan = instance::New("test", win.get(), sdl::CreateLoaderFromSDL);
  (void)vulkan->EnumeratePhysicalDevices();
  if (auto initErr = vulkan->Init()) {
    mlog::Infof("err", initErr);
    return 0;
  }

  // A failed frame ends the loop like a quit does; the shutdown is the same after either.
  if (auto frameErr = entry::RunUntilQuit(entry::SDLWindowEvents(win->GetInstance()), *vulkan))
    mlog::Infof("err", frameErr);
  mlog::Infof("err", vulkan->WaitIdle().Err);
  for (int i = 0; i < kWorldTicksAtShutdown; ++i)
    w->Tick();
  return 0;
}
