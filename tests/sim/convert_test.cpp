#include "platform/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/blend.h"
#include "platform/elide.h"
#include "platform/random.h"

namespace velmor {
namespace {

TEST(RoundToInt, HalvesGoToTheEvenNeighbourAndExtremesAreClamped) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.0, 0},       {0.4, 0},         {0.5, 0},          {0.6, 1},         {1.5, 2},
      {2.5, 2},       {3.5, 4},         {-0.5, 0},         {-1.5, -2},       {-2.5, -2},
      {-2.6, -3},     {1499.5, 1500},   {1500.5, 1500},    {59999.5, 60000}, {1e300, kMax},
      {-1e300, kMin}, {INFINITY, kMax}, {-INFINITY, kMin}, {NAN, 0},
      // At the ends of the range: the last halves inside it, and the first values past them.
      {2147483645.5, 2147483646}, {2147483646.5, 2147483646}, {2147483646.7, kMax},
      {2147483647.2, kMax},       {-2147483647.5, kMin},      {-2147483646.5, -2147483646},
      {-2147483648.4, kMin},      {-2147483648.6, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToInt(c.in), c.out) << "round(" << c.in << ")";
}

TEST(FloorToInt, TakesTheLargestWholeNumberNotAbove) {
  EXPECT_EQ(floorToInt(2.999), 2);
  EXPECT_EQ(floorToInt(-0.5), -1);
  EXPECT_EQ(floorToInt(NAN), 0);
  EXPECT_EQ(floorToInt(1e20), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(floorToInt(-3.0), -3);
  EXPECT_EQ(floorToInt(2147483646.99), 2147483646);
  EXPECT_EQ(floorToInt(-2147483647.5), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(floorToInt(-2147483649.0), std::numeric_limits<std::int32_t>::min());
}

// Against the C library's own floor and round-half-even (the default rounding mode), clamped,
// over whole numbers, halves and near-halves across the range and past its ends.
TEST(RoundAndFloorToInt, AgreeWithTheMathsLibraryEverywhere) {
  const auto clamped = [](double whole) {
    if (std::isnan(whole)) return std::int32_t{0};
    if (whole <= std::numeric_limits<std::int32_t>::min()) {
      return std::numeric_limits<std::int32_t>::min();
    }
    if (whole >= std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(whole);
  };
  for (const double base : {0.0, 1.0, 7.0, 1500.0, 65535.0, 1e6, 2147483640.0, 2147483647.0,
                            2147483648.0, 3e9}) {
    for (double step = -8; step <= 8; step += 0.25) {
      for (const double nudge : {0.0, 1e-9, -1e-9}) {
        for (const double sign : {1.0, -1.0}) {
          const double value = sign * (base + step + nudge);
          EXPECT_EQ(floorToInt(value), clamped(std::floor(value))) << "floor(" << value << ")";
          EXPECT_EQ(roundToInt(value), clamped(std::nearbyint(value))) << "round(" << value << ")";
        }
      }
    }
  }
}

// Reading stops at the first character that does not fit, so "12abc" is 12 and "--3" is 0. The
// last case is too large for 32 bits and must come through whole.
TEST(TextToNumber, ReadsTheLeadingNumberAndGivesZeroForText) {
  const struct {
    const char* in;
    double out;
  } cases[] = {
      {"10", 10},
      {"1", 1},
      {"0", 0},
      {"-1", -1},
      {"-32757", -32757},
      {"", 0},
      {"-", 0},
      {"Shutting...", 0},
      {"12abc", 12},
      {"  7", 7},
      {"--3", 0},
      {"00009", 9},
      {"123456789012", 123456789012},
  };
  for (const auto& c : cases) EXPECT_EQ(textToNumber(c.in), c.out) << '"' << c.in << '"';
}

TEST(IntToText, HasNoLeadingBlankAndAMinusForNegatives) {
  EXPECT_EQ(intToText(9), "9");
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(-2), "-2");
  // The smallest value has no positive counterpart in 64 bits, so code that negates first and then
  // prints the digits would overflow here.
  EXPECT_EQ(intToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(LowerCase, LowersAsciiLettersOnly) {
  EXPECT_EQ(lowerCase("/S"), "/s");
  EXPECT_EQ(lowerCase("/P 1234 AbC"), "/p 1234 abc");
  // The text starts with a capital É, and it stays a capital.
  EXPECT_EQ(lowerCase("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // UTF-8 bytes untouched
}

TEST(UniformRandom, StaysInTheHalfOpenUnitRangeAndRepeatsFromTheSameStart) {
  UniformRandom a;
  UniformRandom b;
  double sum = 0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    const double value = a.next();
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
    // Two generators run in step and must agree exactly, so a default-constructed one has a fixed
    // start.
    ASSERT_EQ(value, b.next());
    sum += value;
  }
  // The mean of 100000 even draws strays by about 0.0009, so 0.01 leaves ample room; the fixed
  // start also makes the outcome the same on each run.
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// Widths as a terminal counts them: one a character, whatever its bytes.
int characters(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    // Bytes of the form 10xxxxxx continue a letter and are not counted: "J\xC3\xBC" is three bytes
    // but two characters.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool wholeUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The first byte tells the length: 0xE5 asks for three bytes, so a text cut after 0xE5 0xB1
    // runs past its end and fails.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(ElideMiddle, KeepsBothEndsWholeCharactersAndFits) {
  // 10 + 3 + 8 + ... characters, with two- to four-byte letters where cuts could fall.
  const std::string notice =
      "Could not start /home/J\xC3\xBCrgen/\xE5\xB1\x8F\xE5\xB9\x95/\xF0\x9F\x98\x80"
      "dir/velmor.bat: No such file or directory";
  const int whole = characters(notice);
  // Going through each width moves the cut across the multi-byte letters one step at a time.
  // Widths 0 to 2 cannot hold even the dots, so the fit is checked from 3 on.
  for (int width = 0; width <= whole + 2; ++width) {
    const std::string line = elideMiddle(notice, width, characters);
    SCOPED_TRACE(width);
    ASSERT_TRUE(wholeUtf8(line)) << line;
    if (width >= whole) {
      EXPECT_EQ(line, notice);
      continue;
    }
    // The notice has no "..." of its own, so the first one found marks the cut.
    const std::size_t dots = line.find("...");
    ASSERT_NE(dots, std::string::npos) << line;
    EXPECT_TRUE(notice.starts_with(line.substr(0, dots))) << line;
    EXPECT_TRUE(notice.ends_with(line.substr(dots + 3))) << line;
    EXPECT_EQ(characters(line.substr(0, dots)), characters(line.substr(dots + 3))) << line;
    // As much as fits: one more character of each end would not.
    if (width >= 3) {
      EXPECT_LE(characters(line), width) << line;
      // With equal ends the length is 3 + 2n: at width 10 that is 9 with n = 3, and the next step,
      // 11, would not fit.
      EXPECT_GT(characters(line) + 2, width) << line;
    }
  }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(Blend, OpaqueKeepsTheColourTransparentShowsTheBackgroundAndHalfMixes) {
  const struct {
    // Plain ints, so that a failure prints numbers; a std::uint8_t would go to the stream as a
    // character.
    int colour, alpha, background, composed;
  } cases[] = {
      {200, 255, 0, 200}, {200, 255, 90, 200},  {200, 0, 90, 90},   {200, 0, 0, 0},
      {200, 128, 0, 100}, {200, 128, 255, 227}, {0, 128, 255, 127}, {255, 51, 255, 255},
  };
  // 200 at alpha 128 is 200 * 128 / 255, about 100; over 255 the background adds 127, which makes
  // 227. The last case gives 51 + 204 = 255, the most a byte can hold.
  for (const auto& c : cases) {
    const auto a = static_cast<std::uint8_t>(c.alpha);
    EXPECT_EQ(overBackground(premultiplied(static_cast<std::uint8_t>(c.colour), a), a,
                             static_cast<std::uint8_t>(c.background)),
              c.composed)
        << c.colour << " at alpha " << c.alpha << " over " << c.background;
  }
}

}  // namespace
}  // namespace velmor
