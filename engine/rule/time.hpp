// The time rule: the source of every world step.
#pragma once

#include "engine/rule/type.hpp"

namespace corvane::rule {

struct FTimeRule final : IRule {
  bool isPause = false;  // a paused world steps by 0
  float interval = 0;    // the step of one world tick

  [[nodiscard]] RulePriority GetPriority() const override { return ETimeRule; }
  // Time does not advance by itself yet: the rule only supplies the step.
  void Tick(IWorld* w, float delta) override;
  // The step of one world tick: 0 when paused, otherwise the interval.
  [[nodiscard]] float GetInterval() const { return isPause ? 0.0f : interval; }
};

}  // namespace corvane::rule
