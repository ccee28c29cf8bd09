// Building a world from option functions, one per rule kind.
#pragma once

#include <functional>
#include <memory>

#include "engine/rule/render.hpp"
#include "engine/world.hpp"

namespace corvane::engine {

// Changes a world under construction.
using FWorldOption = std::function<void(FWorld*)>;

// Adds a time rule and makes it the world's source of steps.
FWorldOption FTimeRuleOption(rule::FTimeRule* rule);
// Adds an actor rule and makes it the world's actor rule.
FWorldOption FActorRuleOption(rule::FActorRule* rule);
// Adds a render rule.
FWorldOption FRenderRuleOption(rule::FRenderRule* rule);

// A new world: a fresh wrap unless `wrap` is given, the options applied in order, then the
// rules sorted by priority (equal priorities keep the order the options added them in).
template <typename... Options>
std::unique_ptr<FWorld> NewWorld(std::shared_ptr<FWorldRuleWrap> wrap, Options&&... ops);

// The same with the options as a list.
std::unique_ptr<FWorld> NewWorldFromOptions(std::shared_ptr<FWorldRuleWrap> wrap,
                                            const std::vector<FWorldOption>& ops);

template <typename... Options>
std::unique_ptr<FWorld> NewWorld(std::shared_ptr<FWorldRuleWrap> wrap, Options&&... ops) {
  return NewWorldFromOptions(std::move(wrap), {FWorldOption(std::forward<Options>(ops))...});
}

}  // namespace corvane::engine
