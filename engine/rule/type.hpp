// The rule interface, the world handle rules see, and the rule priorities.
#pragma once

#include <cstdint>

namespace corvane::rule {

// Orders the rules of a world: a smaller value runs earlier in a tick.
using RulePriority = std::int64_t;

inline constexpr RulePriority ETimeRule = 0;
inline constexpr RulePriority ERenderRule = 1;
inline constexpr RulePriority EActorRule = 2;

// What a rule sees of the world. It declares nothing yet; the world passes itself.
class IWorld {
 public:
  virtual ~IWorld() = default;
};

// One step of simulation behaviour, run by the world in priority order.
class IRule {
 public:
  virtual ~IRule() = default;
  // The rule's place in the tick order.
  [[nodiscard]] virtual RulePriority GetPriority() const = 0;
  // One step of the rule with the world and the time step.
  virtual void Tick(IWorld* w, float delta) = 0;
};

}  // namespace corvane::rule
