/*
 * Leaves the time rule's step empty; FWorld::Tick reads its interval directly.
 */
#include "engine/rule/time.hpp"

namespace corvane::rule {

void FTimeRule::Tick(IWorld*, float) {}

}  // namespace corvane::rule
