// Error values in failure messages: GoogleTest prints them by their text, and a check for
// success shows the error it got. Include it wherever an assertion takes an error value, so
// every test of a program prints them alike.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "library/errors/error.hpp"

namespace corvane::errors {

// "no error", or the message in quotes. Two errors of one text but distinct identity print
// alike: an equality that fails between them is one of identity.
inline void PrintTo(const Error& err, std::ostream* os) {
  if (!err) {
    *os << "no error";
    return;
  }
  *os << "error " << ::testing::PrintToString(std::string(err.Message()));
}

}  // namespace corvane::errors

namespace corvane::testsupport {

// Passes when `err` is empty; otherwise fails with its text: ASSERT_TRUE(Succeeded(vk.Init())).
inline ::testing::AssertionResult Succeeded(const errors::Error& err) {
  if (!err) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(err);
}

}  // namespace corvane::testsupport
