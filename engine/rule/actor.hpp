// The actor rule: holds the world's actors and steps them.
#pragma once

#include <vector>

#include "engine/rule/type.hpp"

namespace corvane::rule {

// Something that lives in the world. It has no behaviour yet.
struct FActor {
  void Tick(float delta);
};

struct FActorRule final : IRule {
  std::vector<FActor*> actorList;  // non-owning; visited in list order

  [[nodiscard]] RulePriority GetPriority() const override { return EActorRule; }
  // Steps every actor in list order.
  void Tick(IWorld* w, float delta) override;
};

}  // namespace corvane::rule
