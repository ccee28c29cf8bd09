/*
 * Gives the render rule the empty step that IRule requires.
 */
#include "engine/rule/render.hpp"

namespace corvane::rule {

void FRenderRule::Tick(IWorld*, float) {}

}  // namespace corvane::rule
