// The world the program starts with, made by the very function main calls.
#include "cmd/entry_world.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/rule_print.hpp"

namespace corvane::entry {
namespace {

TEST(EntryWorld, RulesTickAsTimeRenderActor) {
  const auto w = NewEntryWorld();
  std::vector<std::string> kinds;
  for (const rule::IRule* r : w->RuleList)
    kinds.push_back(rule::RuleName(r));
  EXPECT_EQ(kinds, (std::vector<std::string>{"time rule", "render rule", "actor rule"}))
      << testing::PrintToString(w->RuleList);
  ASSERT_EQ(w->RuleList.size(), 3u);
  EXPECT_EQ(w->RuleWrap->TimeRule, w->RuleList[0]);
  EXPECT_EQ(w->RuleWrap->ActorRule, w->RuleList[2]);
  EXPECT_EQ(w->Name, "");
}

// A step of 0, so the 99 ticks at shutdown run no rule.
TEST(EntryWorld, TheTimeRuleStepsByZero) {
  const auto w = NewEntryWorld();
  ASSERT_NE(w->RuleWrap->TimeRule, nullptr);
  EXPECT_FALSE(w->RuleWrap->TimeRule->isPause);
  EXPECT_EQ(w->RuleWrap->TimeRule->GetInterval(), 0.0f);
}

}  // namespace
}  // namespace corvane::entry
