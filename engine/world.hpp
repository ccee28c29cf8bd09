// The world: an ordered list of rules, stepped together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/rule/actor.hpp"
#include "engine/rule/time.hpp"
#include "engine/rule/type.hpp"

namespace corvane::engine {

// Typed access to the rules the world needs by kind. Non-owning.
struct FWorldRuleWrap {
  rule::FTimeRule* TimeRule = nullptr;    // its interval drives the world's tick
  rule::FActorRule* ActorRule = nullptr;  // the world's actors
};

struct FWorld final : rule::IWorld {
  std::string Name;                          // left empty
  std::vector<rule::IRule*> RuleList;        // non-owning, in tick order
  std::shared_ptr<FWorldRuleWrap> RuleWrap;  // shared with a caller that supplied it

  // One world step: every rule, in order, with the time rule's step. A step of 0 (or a world
  // without a time rule, which has no step to give) ticks nothing.
  void Tick();
};

}  // namespace corvane::engine
