/*
 * Passes each world step to the listed actors, whose own step is empty.
 */
#include "engine/rule/actor.hpp"

namespace corvane::rule {

void FActor::Tick(float) {}

void FActorRule::Tick(IWorld*, float delta) {
  for (FActor* actor : actorList)
    actor->Tick(delta);
}

}  // namespace corvane::rule
