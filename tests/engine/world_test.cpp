/*
 * Checks how a world is assembled from options and how one tick hands a time step to its rules.
 * Each world test builds its rules as locals, passes their addresses through options, then reads
 * the sorted rule list, the shared wrap or a log of calls. Recording rules in one test write to
 * the same log, so its order is the tick order across rules. The world keeps plain pointers, so
 * the rules are declared before it and outlive it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/world_new.hpp"

namespace corvane::engine {
namespace {

// A rule of a chosen priority that records every tick it receives.
struct RecordingRule final : rule::IRule {
  // One tick as received: which rule got it, from which world and with what step, so order, caller
  // and value can be checked apart.
  struct Call {
    const RecordingRule* rule;
    rule::IWorld* world;
    float delta;
  };
  RecordingRule(rule::RulePriority priority, std::vector<Call>* calls)
      : priority(priority), calls(calls) {}
  rule::RulePriority GetPriority() const override { return priority; }
  void Tick(rule::IWorld* w, float delta) override { calls->push_back({this, w, delta}); }

  rule::RulePriority priority;
  std::vector<Call>* calls;
};

// Appends to the list alone and leaves the wrap untouched, so the rule is sorted and ticked
// without becoming the world's time or actor rule. The pointer is captured, not the rule, which
// must outlive the world.
FWorldOption addRule(rule::IRule* r) {
  return [r](FWorld* w) { w->RuleList.push_back(r); };
}

TEST(NewWorld, EntryOptionsSortToTimeRenderActor) {
  rule::FTimeRule time;
  rule::FActorRule actor;
  rule::FRenderRule render;
  auto w = NewWorld(nullptr, FTimeRuleOption(&time), FActorRuleOption(&actor),
                    FRenderRuleOption(&render));
  EXPECT_EQ(w->RuleList, (std::vector<rule::IRule*>{&time, &render, &actor}));
  EXPECT_EQ(w->RuleWrap->TimeRule, &time);
  EXPECT_EQ(w->RuleWrap->ActorRule, &actor);
  EXPECT_EQ(w->Name, "");
}

// Ties must keep the order of their options: a, b and c share priority 1 and stay in that order
// between early (0) and late (5).
TEST(NewWorld, EqualPrioritiesKeepOptionOrder) {
  std::vector<RecordingRule::Call> calls;
  RecordingRule late(5, &calls), a(1, &calls), b(1, &calls), c(1, &calls), early(0, &calls);
  auto w =
      NewWorld(nullptr, addRule(&late), addRule(&a), addRule(&b), addRule(&c), addRule(&early));
  EXPECT_EQ(w->RuleList, (std::vector<rule::IRule*>{&early, &a, &b, &c, &late}));

  // Past 16 rules, where an unstable sort stops keeping equal ones in order by chance: 40
  // rules of three priorities, added in an order that interleaves them.
  std::vector<RecordingRule> many;
  many.reserve(40);
  // As 7 leaves 1 modulo 3, the priorities run 0, 1, 2, 0, 1, 2 and so on, so equal ones are never
  // neighbours.
  for (int i = 0; i < 40; ++i)
    many.emplace_back((i * 7) % 3, &calls);
  // The options hold addresses of elements of `many`, so it must not grow from here on.
  std::vector<FWorldOption> options;
  for (RecordingRule& r : many)
    options.push_back(addRule(&r));
  // One pass per priority over the insertion order gives the stable result: rules 0, 3, 6 and so
  // on first, then 1, 4, 7.
  std::vector<rule::IRule*> want;
  for (rule::RulePriority p = 0; p < 3; ++p) {
    for (RecordingRule& r : many) {
      if (r.priority == p) want.push_back(&r);
    }
  }
  EXPECT_EQ(NewWorldFromOptions(nullptr, options)->RuleList, want);
}

TEST(NewWorld, CallerWrapIsUsedNotCopied) {
  auto wrap = std::make_shared<FWorldRuleWrap>();
  rule::FTimeRule first, second;
  rule::FActorRule actor;
  auto w =
      NewWorld(wrap, FTimeRuleOption(&first), FActorRuleOption(&actor), FTimeRuleOption(&second));
  EXPECT_EQ(w->RuleWrap.get(), wrap.get());
  EXPECT_EQ(wrap->TimeRule, &second);  // the later option of a kind wins the wrap
  EXPECT_EQ(wrap->ActorRule, &actor);
  EXPECT_EQ(w->RuleList.size(), 3u);  // both time rules are still ticked
}

TEST(NewWorld, NoOptionsGiveAnEmptyWorld) {
  auto w = NewWorld(nullptr);
  EXPECT_TRUE(w->RuleList.empty());
  // Fatal on failure, because the next checks dereference the wrap.
  ASSERT_NE(w->RuleWrap, nullptr);
  EXPECT_EQ(w->RuleWrap->TimeRule, nullptr);
  EXPECT_EQ(w->RuleWrap->ActorRule, nullptr);
  w->Tick();  // no time rule: nothing to step, and no crash
}

TEST(WorldTick, StepComesFromTheTimeRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool paused;
    float interval;
    bool ticks;
  };
  // Only a step equal to zero is skipped, and a pause counts as zero whatever the interval.
  // Negative zero compares equal to zero; NaN does not, so it is passed on.
  const Case cases[] = {
      {"zero", false, 0.0f, false},     {"negative zero", false, -0.0f, false},
      {"paused", true, 0.5f, false},    {"half", false, 0.5f, true},
      {"negative", false, -2.0f, true}, {"nan", false, nan, true},
      {"paused nan", true, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordingRule::Call> calls;
    rule::FTimeRule time;
    time.isPause = c.paused;
    time.interval = c.interval;
    RecordingRule first(1, &calls), second(2, &calls);
    // Added in reverse, so the expected order can come only from the priorities.
    auto w = NewWorld(nullptr, addRule(&second), FTimeRuleOption(&time), addRule(&first));
    w->Tick();
    if (!c.ticks) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rule, &first);
    EXPECT_EQ(calls[1].rule, &second);
    for (const auto& call : calls) {
      EXPECT_EQ(call.world, w.get());
      // NaN is unequal even to itself, so it needs its own check.
      if (std::isnan(c.interval)) {
        EXPECT_TRUE(std::isnan(call.delta));
      } else {
        EXPECT_EQ(call.delta, c.interval);
      }
    }
  }
}

TEST(WorldTick, EntryWorldTicksNoRuleIn99Ticks) {
  std::vector<RecordingRule::Call> calls;
  rule::FTimeRule time;  // not paused, interval 0, as the entry builds it
  RecordingRule watcher(3, &calls);
  auto w = NewWorld(nullptr, FTimeRuleOption(&time), addRule(&watcher));
  for (int i = 0; i < 99; ++i)
    w->Tick();
  EXPECT_TRUE(calls.empty());
}

// The world passed is null, so the actor rule's tick has to manage with its own list.
TEST(ActorRule, VisitsActorsWithoutTouchingThem) {
  rule::FActor a, b;
  rule::FActorRule rule;
  rule.actorList = {&a, &b};
  rule.Tick(nullptr, 1.0f);
  EXPECT_EQ(rule.GetPriority(), rule::EActorRule);
  EXPECT_EQ(rule::FRenderRule{}.GetPriority(), rule::ERenderRule);
  EXPECT_EQ(rule::FTimeRule{}.GetPriority(), rule::ETimeRule);
}

}  // namespace
}  // namespace corvane::engine
