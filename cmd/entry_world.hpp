// The world the program starts with, kept apart from main so that a test holds the very list
// the program ticks.
#pragma once

#include <memory>

#include "engine/world.hpp"

namespace corvane::entry {

// A world of one time, one actor and one render rule, given in that order (they tick as time,
// render, actor). The rules live as long as the process: every call's world points at the
// same three.
std::unique_ptr<engine::FWorld> NewEntryWorld();

}  // namespace corvane::entry
