// Runs a piece of a test in a child process whose address space is capped, so a test can show
// what code does when the system refuses memory, without starving the test process itself.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvane::testsupport {

// True where RunWithAddressSpaceLimit can cap a child: on Linux, and not under the address
// sanitizer, whose shadow memory alone takes more address space than any cap a test would set.
bool CanLimitAddressSpace();

// Runs `body` in a child process whose address space may grow by at most `extraBytes` beyond
// what it holds when the body starts, and returns the bytes the body returned. An exception
// from the body, or a child that dies, gives a text saying so. nullopt where
// CanLimitAddressSpace is false.
std::optional<std::string> RunWithAddressSpaceLimit(std::size_t extraBytes,
                                                    const std::function<std::string()>& body);

}  // namespace corvane::testsupport
