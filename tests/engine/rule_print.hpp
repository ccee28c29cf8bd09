// Rules in failure messages: by kind (or a test rule's own name) and priority, never by
// address, so that a list in the wrong order reads as one.
#pragma once

#include <concepts>
#include <ostream>
#include <string>
#include <utility>

#include "engine/rule/actor.hpp"
#include "engine/rule/render.hpp"
#include "engine/rule/time.hpp"
#include "engine/rule/type.hpp"

namespace corvane::rule {

// A rule kind a test makes for itself, named by the test.
class FNamedTestRule : public IRule {
 public:
  explicit FNamedTestRule(std::string name) : Name(std::move(name)) {}
  std::string Name;
};

// What `r` is: "time rule", "render rule", "actor rule", a test rule's name, or "rule".
inline std::string RuleName(const IRule* r) {
  if (dynamic_cast<const FTimeRule*>(r) != nullptr) return "time rule";
  if (dynamic_cast<const FRenderRule*>(r) != nullptr) return "render rule";
  if (dynamic_cast<const FActorRule*>(r) != nullptr) return "actor rule";
  if (const auto* named = dynamic_cast<const FNamedTestRule*>(r)) return named->Name;
  return "rule";
}

// Any rule class, const or not.
template <typename Rule>
concept RuleKind = std::derived_from<std::remove_cv_t<Rule>, IRule>;

// GoogleTest's printer for a pointer to any rule kind: "time rule (priority 0)" or "no rule".
template <RuleKind Rule>
void PrintTo(Rule* r, std::ostream* os) {
  if (r == nullptr) {
    *os << "no rule";
    return;
  }
  *os << RuleName(r) << " (priority " << r->GetPriority() << ")";
}

}  // namespace corvane::rule
