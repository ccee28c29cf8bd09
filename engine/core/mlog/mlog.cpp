// The facade's package state, its start-up and the binding of the ten function variables.
#include "engine/core/mlog/mlog.hpp"

#include "engine/core/mlog/logger.hpp"

namespace corvane::mlog {

// Constant-initialised, so they are valid even for a record made before start-up has run.
constinit FConfig cfg;
constinit std::shared_ptr<spdlog::logger> logger;
constinit std::shared_ptr<FSugar> sugar;
constinit std::string_view source;
constinit ELevel currentLevel = ELevel::Info;

namespace {

// Package start-up: the development preset and the first logger.
void startUp() {
  static bool started = false;
  if (started) return;
  started = true;
  currentLevel = ELevel::Debug;
  cfg = NewDevelopmentConfig();
  cfg.Development = true;
  rebuildLoggerFromCfg();
}

// What the function variables hold until start-up has bound them: a record made by another
// package's start-up code builds the logger first instead of calling through nothing.
// One of the function variables, named by its member.
using FSlot = detail::FLogFunc detail::FFunctions::*;
template <FSlot Slot>
void beforeStartUp(const detail::FCall& call) {
  startUp();
  (detail::functions.*Slot)(call);
}

}  // namespace

namespace detail {
using F = FFunctions;
constinit FFunctions functions{
    beforeStartUp<&F::Debugf>, beforeStartUp<&F::Infof>,  beforeStartUp<&F::Warnf>,
    beforeStartUp<&F::Errorf>, beforeStartUp<&F::Panicf>, beforeStartUp<&F::Fatalf>,
    beforeStartUp<&F::Debug>,  beforeStartUp<&F::Error>,  beforeStartUp<&F::Panic>,
    beforeStartUp<&F::Fatal>,
};
}  // namespace detail

void initFLog() {
  using detail::FCall;
  using detail::functions;
  functions.Debugf = [](const FCall& c) { sugar->Debugf(c); };
  functions.Infof = [](const FCall& c) { sugar->Infof(c); };
  functions.Warnf = [](const FCall& c) { sugar->Warnf(c); };
  functions.Errorf = [](const FCall& c) { sugar->Errorf(c); };
  functions.Panicf = [](const FCall& c) { sugar->Panicf(c); };
  functions.Fatalf = [](const FCall& c) { sugar->Fatalf(c); };
  functions.Debug = [](const FCall& c) { sugar->Debug(c); };
  functions.Error = [](const FCall& c) { sugar->Error(c); };
  functions.Panic = [](const FCall& c) { sugar->Panic(c); };
  functions.Fatal = [](const FCall& c) { sugar->Fatal(c); };
}

namespace {
// Runs before main: the facade is ready when the entry starts.
[[maybe_unused]] const bool startedUp = (startUp(), true);
}  // namespace

}  // namespace corvane::mlog
