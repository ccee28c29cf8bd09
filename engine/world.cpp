#include "engine/world.hpp"

namespace corvane::engine {

void FWorld::Tick() {
  const rule::FTimeRule* time = RuleWrap ? RuleWrap->TimeRule : nullptr;
  if (time == nullptr) return;
  const float delta = time->GetInterval();
  if (delta == 0.0f) return;  // -0 too; NaN is not equal to 0 and goes through
  for (rule::IRule* r : RuleList)
    r->Tick(this, delta);
}

}  // namespace corvane::engine
