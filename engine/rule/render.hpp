// The render rule: the slot where drawing joins the world's tick.
#pragma once

#include "engine/rule/type.hpp"

namespace corvane::rule {

struct FRenderRule final : IRule {
  [[nodiscard]] RulePriority GetPriority() const override { return ERenderRule; }
  // Drawing is driven by the main loop for now, so the rule has nothing to do.
  void Tick(IWorld* w, float delta) override;
};

}  // namespace corvane::rule
