#include "library/errors/error.hpp"

#include <gtest/gtest.h>

#include "tests/support/error_print.hpp"

namespace corvane::errors {
namespace {

TEST(Error, EmptyIsSuccessWithNoText) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  EXPECT_FALSE(ok.Unwrap());
}

TEST(Error, IdentityNotText) {
  const Error a = New("read: buffer full");
  const Error copy = a;
  EXPECT_TRUE(a);
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, New("read: buffer full"));  // same words, another error
}

TEST(Error, WrapPrefixesAndKeepsTheInnerIdentity) {
  const Error inner = New("surface lost");
  const Error outer = Wrap("could not retrieve surface from SDL", inner);
  EXPECT_EQ(outer.Message(), "could not retrieve surface from SDL: surface lost");
  EXPECT_EQ(outer.Unwrap(), inner);
  EXPECT_TRUE(Is(outer, inner));
  EXPECT_TRUE(Is(Wrap("again", outer), inner));
  // The chain is followed from wrapper to wrapped only.
  EXPECT_FALSE(Is(inner, outer));
}

TEST(Error, WrappingSuccessIsSuccess) {
  EXPECT_FALSE(Wrap("step", Error{}));
  // An empty prefix still gets its ": " separator.
  EXPECT_EQ(Wrap("", New("x")).Message(), ": x");
}

}  // namespace
}  // namespace corvane::errors
