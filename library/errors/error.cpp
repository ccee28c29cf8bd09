/*
 * Builds shared, constant nodes: wrapping links to the inner node rather than copying it, and the
 * search follows those links comparing identity.
 */
#include "library/errors/error.hpp"

namespace corvane::errors {

Error New(std::string message) {
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), {}}));
}

Error Wrap(std::string_view prefix, const Error& inner) {
  if (!inner) return {};
  std::string text;
  text.reserve(prefix.size() + 2 + inner.Message().size());
  text.append(prefix).append(": ").append(inner.Message());
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(text), inner.node_}));
}

bool Is(const Error& err, const Error& target) noexcept {
  for (Error e = err; e; e = e.Unwrap()) {
    if (e == target) return true;
  }
  // The loop never runs for an empty `err`, so success matches only success.
  return !err && !target;
}

}  // namespace corvane::errors
