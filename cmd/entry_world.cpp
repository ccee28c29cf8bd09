#include "cmd/entry_world.hpp"

#include "engine/rule/actor.hpp"
#include "engine/rule/render.hpp"
#include "engine/rule/time.hpp"
#include "engine/world_new.hpp"

namespace corvane::entry {

std::unique_ptr<engine::FWorld> NewEntryWorld() {
  // The world only points at its rules, so they outlive every world made from them.
  static rule::FTimeRule timeRule{};
  static rule::FActorRule actorRule{};
  static rule::FRenderRule renderRule{};
  return engine::NewWorld(nullptr, engine::FTimeRuleOption(&timeRule),
                          engine::FActorRuleOption(&actorRule),
                          engine::FRenderRuleOption(&renderRule));
}

}  // namespace corvane::entry
