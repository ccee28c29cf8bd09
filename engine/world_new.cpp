/*
 * Builds a world by running option functions on it, then ordering its rules. Options capture raw
 * rule pointers, so the rules must outlive the world.
 */
#include "engine/world_new.hpp"

#include <algorithm>

namespace corvane::engine {

FWorldOption FTimeRuleOption(rule::FTimeRule* rule) {
  return [rule](FWorld* w) {
    w->RuleWrap->TimeRule = rule;
    w->RuleList.push_back(rule);
  };
}

FWorldOption FActorRuleOption(rule::FActorRule* rule) {
  return [rule](FWorld* w) {
    w->RuleWrap->ActorRule = rule;
    w->RuleList.push_back(rule);
  };
}

FWorldOption FRenderRuleOption(rule::FRenderRule* rule) {
  return [rule](FWorld* w) { w->RuleList.push_back(rule); };
}

std::unique_ptr<FWorld> NewWorldFromOptions(std::shared_ptr<FWorldRuleWrap> wrap,
                                            const std::vector<FWorldOption>& ops) {
  auto world = std::make_unique<FWorld>();
  // Must be set before the options run, since they write through RuleWrap.
  world->RuleWrap = wrap ? std::move(wrap) : std::make_shared<FWorldRuleWrap>();
  for (const FWorldOption& op : ops)
    op(world.get());
  // Options given as actor (2), time (0), render (1) end up as time, render, actor; equal
  // priorities keep option order.
  std::stable_sort(world->RuleList.begin(), world->RuleList.end(),
                   [](const rule::IRule* a, const rule::IRule* b) {
                     return a->GetPriority() < b->GetPriority();
                   });
  return world;
}

}  // namespace corvane::engine
