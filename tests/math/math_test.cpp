// The float constants by their bits, the infinite vectors, the vec3 operations where they
// could go wrong, and the start-up seed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "plugin/math/math32.hpp"
#include "plugin/math/random/random.hpp"
#include "plugin/math/vec2/vec2.hpp"
#include "plugin/math/vec3/vec3.hpp"

namespace {

using namespace corvane;

// Bit patterns let a NaN match itself, which == on floats does not.
constexpr std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

TEST(Math, ConstantsHaveExactBits) {
  EXPECT_EQ(bits(math::Pi), 0x40490FDBu);
  EXPECT_EQ(bits(math::PiOver2), 0x3FC90FDBu);
  EXPECT_EQ(bits(math::PiOver4), 0x3F490FDBu);
  EXPECT_EQ(bits(math::InfPos), 0x7F800000u);
  EXPECT_EQ(bits(math::InfNeg), 0xFF800000u);
  EXPECT_EQ(bits(math::NaN), 0x7FC00000u);
  // The fractions are the float products, not roundings of the exact fractions of pi.
  volatile float pi = math::Pi;
  // Halving only lowers the exponent field by one (0x40490FDB to 0x3FC90FDB), so the product is
  // exact; reading the volatile pi keeps the multiplication at run time.
  EXPECT_EQ(bits(pi * 0.5f), bits(math::PiOver2));
  EXPECT_EQ(bits(pi * 0.25f), bits(math::PiOver4));
}

TEST(Math, NaNAndInfinitiesCompareAsIEEESays) {
  volatile float nan = math::NaN;
  EXPECT_FALSE(nan == nan);
  EXPECT_GT(math::InfPos, std::numeric_limits<float>::max());
  EXPECT_LT(math::InfNeg, std::numeric_limits<float>::lowest());
}

TEST(Math, InfiniteVectorsAreInfiniteInEveryComponent) {
  for (float f : vec3::Slice(vec3::InfPos))
    EXPECT_EQ(bits(f), 0x7F800000u);
  for (float f : vec3::Slice(vec3::InfNeg))
    EXPECT_EQ(bits(f), 0xFF800000u);
  EXPECT_EQ(bits(vec2::InfPos.X), 0x7F800000u);
  EXPECT_EQ(bits(vec2::InfPos.Y), 0x7F800000u);
  EXPECT_EQ(bits(vec2::InfNeg.X), 0xFF800000u);
  EXPECT_EQ(bits(vec2::InfNeg.Y), 0xFF800000u);
}

TEST(Math, StartupSeedIsTheNanosecondOfTheSecond) {
  EXPECT_GE(random::StartupSeed(), 0);
  EXPECT_LE(random::StartupSeed(), 999'999'999);
}

TEST(Math, SeedMakesTheSourceRepeatable) {
  random::Seed(42);
  const auto first = random::Source()();
  random::Seed(42);
  // Reseeding must restart the shared source, so its first draw comes out again.
  EXPECT_EQ(random::Source()(), first);
  random::Seed(43);
  EXPECT_NE(random::Source()(), first);
}

// Bit for bit, so that -0 and 0 differ; a failure shows both vectors.
testing::AssertionResult same(vec3::T got, vec3::T want) {
  if (bits(got.X) == bits(want.X) && bits(got.Y) == bits(want.Y) && bits(got.Z) == bits(want.Z))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "got " << vec3::String(got) << ", want " << vec3::String(want);
}

TEST(Vec3, ArithmeticIsComponentwise) {
  constexpr vec3::T a{1, -2, 3}, b{4, 5, -6};
  static_assert(vec3::Add(a, b).Z == -3);  // usable in constant expressions
  EXPECT_TRUE(same(vec3::Add(a, b), {5, 3, -3}));
  EXPECT_TRUE(same(vec3::Sub(a, b), {-3, -7, 9}));
  EXPECT_TRUE(same(vec3::Mul(a, b), {4, -10, -18}));
  EXPECT_TRUE(same(vec3::Div(b, vec3::T{2, 5, -3}), {2, 1, 2}));
  EXPECT_TRUE(same(vec3::Scaled(a, 2), {2, -4, 6}));
  EXPECT_TRUE(same(vec3::ScaleI(a, -3), {-3, 6, -9}));
  vec3::T c = a;
  // Scale and Invert change c in place, so Invert starts from the halved vector.
  vec3::Scale(c, 0.5f);
  EXPECT_TRUE(same(c, {0.5f, -1, 1.5f}));
  vec3::Invert(c);
  EXPECT_TRUE(same(c, {-0.5f, 1, -1.5f}));
  EXPECT_TRUE(same(vec3::Inverted(a), {-1, 2, -3}));
}

TEST(Vec3, AbsClearsTheSignOfNegativeZero) {
  // -0.0f < 0 is false, so an Abs that negates only values below zero would leave the sign bit set
  // and fail here.
  EXPECT_TRUE(same(vec3::Abs({-0.0f, -2, 3}), {0.0f, 2, 3}));
}

TEST(Vec3, RoundingFunctions) {
  const vec3::T v{-1.5f, 0.5f, 2.25f};
  EXPECT_TRUE(same(vec3::Floor(v), {-2, 0, 2}));
  EXPECT_TRUE(same(vec3::Ceil(v), {-1, 1, 3}));
  // Y tells the rules apart: half-to-even would turn 0.5 into 0, while -1.5 becomes -2 either way.
  EXPECT_TRUE(same(vec3::Round(v), {-2, 1, 2}));  // halves away from zero
}

TEST(Vec3, LengthAndNormalize) {
  const vec3::T v{3, 4, 12};
  EXPECT_EQ(vec3::LengthSqr(v), 169.0f);
  EXPECT_EQ(vec3::Length(v), 13.0f);
  EXPECT_NEAR(vec3::Length(vec3::Normalized(v)), 1.0f, 1e-6f);
  // No direction to keep: zero stays zero instead of turning into NaN.
  vec3::T zero{0, 0, 0};
  vec3::Normalize(zero);
  EXPECT_TRUE(same(zero, {0, 0, 0}));
  // Far below float's normal range the length underflows to a subnormal; dividing keeps it
  // finite where multiplying by 1/length would overflow to infinity.
  const vec3::T tiny = vec3::Normalized({1e-40f, 0, 0});
  EXPECT_TRUE(std::isfinite(tiny.X)) << tiny.X;
  EXPECT_NEAR(tiny.X, 1.0f, 1e-6f);
}

TEST(Vec3, ApproxEqual) {
  const vec3::T v{1, 1000, -2};
  EXPECT_TRUE(vec3::ApproxEqual(v, v));
  // The tolerance grows with the value: 0.0005 passes at 1000, yet the far smaller 0.00001 is
  // refused at 1.
  EXPECT_TRUE(vec3::ApproxEqual(v, {1.0000005f, 1000.0005f, -2}));
  EXPECT_FALSE(vec3::ApproxEqual(v, {1.00001f, 1000, -2}));
  // Infinity minus infinity is NaN, so a check on the difference alone would refuse equal
  // infinities.
  EXPECT_TRUE(vec3::ApproxEqual(vec3::InfPos, vec3::InfPos));
  EXPECT_FALSE(vec3::ApproxEqual(vec3::InfPos, vec3::InfNeg));
  EXPECT_FALSE(vec3::ApproxEqual({math::NaN, 0, 0}, {math::NaN, 0, 0}));
}

TEST(Vec3, PartsAndReplacements) {
  constexpr vec3::T v{1, 2, 3};
  EXPECT_TRUE(same(vec3::WithX(v, 9), {9, 2, 3}));
  EXPECT_TRUE(same(vec3::WithY(v, 9), {1, 9, 3}));
  EXPECT_TRUE(same(vec3::WithZ(v, 9), {1, 2, 9}));
  EXPECT_EQ(vec3::XY(v).X, 1);
  EXPECT_EQ(vec3::XY(v).Y, 2);
  // The pair is a vec2, so the Z component arrives in its Y.
  EXPECT_EQ(vec3::XZ(v).Y, 3);
  EXPECT_EQ(vec3::YZ(v).X, 2);
  EXPECT_EQ(vec3::Slice(v)[2], 3);
}

TEST(Vec3, StringUsesShortestExactTexts) {
  // 0.1 already reads back as the same float, so no further digits are printed.
  EXPECT_EQ(vec3::String({1, -0.5f, 0.1f}), "{1 -0.5 0.1}");
  EXPECT_EQ(vec3::String(vec3::InfNeg), "{-inf -inf -inf}");
  // The lowest finite float and the smallest subnormal, about 1.4e-45, for which one digit is
  // enough.
  EXPECT_EQ(vec3::String({-3.4028235e38f, 1e-45f, math::NaN}), "{-3.4028235e+38 1e-45 nan}");
}

}  // namespace
