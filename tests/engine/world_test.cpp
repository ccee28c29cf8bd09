/*
 * Builds worlds from lists of options and checks the order of their rules, the wrap they share and
 * the step a world tick hands on. Recording rules append to a call log owned by the test, so one
 * vector shows which rules ran, in what order and with what arguments. Rules, logs and actors are
 * locals of each test, and worlds hold plain pointers to the rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/world_new.hpp"
#include "tests/engine/rule_print.hpp"

namespace corvane::engine {
namespace {

using Rules = std::vector<const rule::IRule*>;

// A named rule of a chosen priority that records every tick it receives.
struct RecordingRule final : rule::FNamedTestRule {
  // Identifies the rule by address, so a rule must stay where it is while its calls are being
  // compared.
  struct Call {
    const RecordingRule* rule;
    rule::IWorld* world;
    float delta;
  };
  RecordingRule(std::string name, rule::RulePriority priority, std::vector<Call>* calls)
      : FNamedTestRule(std::move(name)), priority(priority), calls(calls) {}
  rule::RulePriority GetPriority() const override { return priority; }
  void Tick(rule::IWorld* w, float delta) override { calls->push_back({this, w, delta}); }

  rule::RulePriority priority;
  // Not owned; rules of one test share it, which is what makes the order between them visible.
  std::vector<Call>* calls;
};

// The rules ticked, in order.
Rules ticked(const std::vector<RecordingRule::Call>& calls) {
  Rules rules;
  for (const auto& call : calls)
    rules.push_back(call.rule);
  return rules;
}

// Touches only RuleList, never RuleWrap, so a rule added this way gets its place from its priority
// alone.
FWorldOption addRule(rule::IRule* r) {
  return [r](FWorld* w) { w->RuleList.push_back(r); };
}

TEST(NewWorld, EqualPrioritiesKeepOptionOrder) {
  std::vector<RecordingRule::Call> calls;
  RecordingRule late("late", 5, &calls), a("a", 1, &calls), b("b", 1, &calls), c("c", 1, &calls),
      early("early", 0, &calls);
  auto w =
      NewWorld(nullptr, addRule(&late), addRule(&a), addRule(&b), addRule(&c), addRule(&early));
  EXPECT_EQ(w->RuleList, (std::vector<rule::IRule*>{&early, &a, &b, &c, &late}));

  // Past 16 rules, where an unstable sort stops keeping equal ones in order by chance: 40
  // rules of three priorities, added in an order that interleaves them.
  std::vector<RecordingRule> many;
  many.reserve(40);
  // The priorities cycle 0, 1, 2, because (i * 7) % 3 equals i % 3: rules 0, 3, ... 39 get 0,
  // rules 1, 4, ... 37 get 1.
  for (int i = 0; i < 40; ++i)
    many.emplace_back("rule " + std::to_string(i), (i * 7) % 3, &calls);
  // Addresses are taken only after the vector is filled, since growth could move the rules.
  std::vector<FWorldOption> options;
  for (RecordingRule& r : many)
    options.push_back(addRule(&r));
  std::vector<rule::IRule*> want;
  // Scanning in insertion order once per priority gives the stable order without calling a sort:
  // rule 0, 3, ... 39, then 1, 4, and so on.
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
  // A null wrap still yields a world with a wrap of its own, its rule pointers null.
  auto w = NewWorld(nullptr);
  EXPECT_EQ(w->RuleList, std::vector<rule::IRule*>{});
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
  // Negative zero equals zero and so stops the tick, while NaN compares unequal to zero and goes
  // through. Pausing wins even over a NaN interval.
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
    RecordingRule first("first", 1, &calls), second("second", 2, &calls);
    // Added in reverse, so that seeing first before second proves sorting by priority.
    auto w = NewWorld(nullptr, addRule(&second), FTimeRuleOption(&time), addRule(&first));
    w->Tick();
    if (!c.ticks) {
      EXPECT_EQ(ticked(calls), Rules{});
      continue;
    }
    ASSERT_EQ(ticked(calls), (Rules{&first, &second}));
    for (const auto& call : calls) {
      EXPECT_EQ(call.world, w.get());
      // NaN is unequal even to itself, so EXPECT_EQ would fail on a correctly passed step.
      if (std::isnan(c.interval)) {
        EXPECT_TRUE(std::isnan(call.delta)) << call.delta;
      } else {
        EXPECT_EQ(call.delta, c.interval);
      }
    }
  }
}

// A time rule as the entry's is (tests/cmd holds the entry's to it): not paused, interval 0.
TEST(WorldTick, ATimeRuleOfIntervalZeroTicksNoRuleIn99Ticks) {
  std::vector<RecordingRule::Call> calls;
  rule::FTimeRule time;
  // A single nonzero step in the loop below would leave an entry in the log.
  RecordingRule watcher("watcher", 3, &calls);
  auto w = NewWorld(nullptr, FTimeRuleOption(&time), addRule(&watcher));
  for (int i = 0; i < 99; ++i)
    w->Tick();
  EXPECT_EQ(ticked(calls), Rules{});
}

TEST(ActorRule, VisitsActorsWithoutTouchingThem) {
  rule::FActor a, b;
  rule::FActorRule rule;
  rule.actorList = {&a, &b};
  // Called directly with a null world, so visiting the two actors must not depend on one.
  rule.Tick(nullptr, 1.0f);
  EXPECT_EQ(rule.GetPriority(), rule::EActorRule);
  EXPECT_EQ(rule::FRenderRule{}.GetPriority(), rule::ERenderRule);
  EXPECT_EQ(rule::FTimeRule{}.GetPriority(), rule::ETimeRule);
}

}  // namespace
}  // namespace corvane::engine
