// Every registered test runs in the shared test environment, whatever characters its
// name carries: a parameter printed with square brackets or a semicolon becomes part of
// the CTest name, and such names once lost the environment, timeout and labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct Name {
  std::string text;
};
void PrintTo(const Name& name, std::ostream* os) { *os << name.text; }

class Registration : public ::testing::TestWithParam<Name> {};

TEST_P(Registration, RunsInTheSharedEnvironment) {
  const char* registry = std::getenv("GST_REGISTRY");
  ASSERT_NE(registry, nullptr) << "test registered without the shared environment";
  EXPECT_NE(std::string(registry).find("gst-registry.bin"), std::string::npos) << registry;
  const char* debug = std::getenv("GST_DEBUG");
  ASSERT_NE(debug, nullptr);
  EXPECT_STREQ(debug, "*:0");
}

INSTANTIATE_TEST_SUITE_P(Names, Registration,
                         ::testing::Values(Name{"plain"}, Name{"[::1]"}, Name{"a;b"},
                                           Name{"[x;y]z"}, Name{"http://[fe80::1]:80/p"}));

}  // namespace
