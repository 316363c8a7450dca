/*
 * Tests the strict semantic-version parser and the ordering of the values it returns. Parsing
 * splits a text into three numbers plus dot-separated pre-release and build identifiers, and must
 * refuse every loose form. The order tests use the helper `v`, which fails the current test on bad
 * text instead of stopping it, and then compare neighbours in hand-written precedence chains with
 * both `<` and `>`.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace lomira {
namespace {

// Records a non-fatal failure with the parser's error text and returns a default SemVer, so the
// rest of the test still runs and then compares that default value.
SemVer v(const char* text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : SemVer{};
}

TEST(SemVerParse, ReadsAllParts) {
  SemVer version = v("10.20.30-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 10u);
  EXPECT_EQ(version.minor, 20u);
  EXPECT_EQ(version.patch, 30u);
  EXPECT_EQ(version.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));
}

TEST(SemVerParse, AcceptsValidForms) {
  for (const char* text : {"0.0.0", "0.1.1", "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD", "1.0.0-alpha-a.b-c"})
    EXPECT_TRUE(parse_semver(text).ok()) << text;
}

TEST(SemVerParse, RefusesAnythingLoose) {
  // The last entry has a major number too large for its unsigned field, so it must be refused
  // rather than wrapped.
  for (const char* text : {"", "v0.2.0", "0.2", "1", "1.2.3.4", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a+b", "a.b.c", "1..3",
                           "1.2.-3", "99999999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(text).ok()) << text;
}

// Each version ranks below the next one.
TEST(SemVerOrder, FollowsPrecedenceChains) {
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0"},
      {"0.9.99", "0.10.0", "0.10.1-rc.1", "0.10.1"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-a"},  // numbers numerically, below text
      {"1.0.0-rc.1+zzz", "1.0.0"},          // build metadata never outweighs the pre-release
      {"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1"},  // build metadata decides last
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      // Checking both operators on each adjacent pair catches an operator that is defined apart
      // from the other; pairs further apart in a chain are not compared.
      EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
      EXPECT_GT(v(chain[i + 1]), v(chain[i])) << chain[i + 1] << " > " << chain[i];
    }
  }
}

TEST(SemVerOrder, EqualOnlyWhenEveryPartIs) {
  // Build metadata takes part in equality here, so two versions are equal only when their build
  // identifiers match as well.
  EXPECT_EQ(v("1.2.3-rc.1+b.2"), v("1.2.3-rc.1+b.2"));
  EXPECT_NE(v("1.2.3+b.2"), v("1.2.3+b.3"));
  EXPECT_NE(v("1.2.3"), v("1.2.3+b"));
}

}  // namespace
}  // namespace lomira
