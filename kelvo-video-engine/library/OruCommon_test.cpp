/*
 * Pins each status number to its exact text, through the message map and through the lookup
 * function, and checks that numbers outside the table get the fallback text.
 */
#include "OruCommon.h"

#include <gtest/gtest.h>

using namespace qarn::oru;

TEST(StatusTable, ElevenCodesWithTheirTexts) {
  const std::pair<int, const char*> rows[] = {
      {0, "No error was reported"},
      {1, "Failed to start the pipeline"},
      {2, "Failed to parse the pipeline configuration"},
      {3, "An error occured while configuring the pipeline"},
      {100, "An error occured during streaming"},
      {101, "Invalid streaming URL"},
      {102, "Failed to connect to the streaming server"},
      {103, "Got an End-of-stream signal"},
      {104, "Invalid snapshot URL"},
      {200, "An error occured during capture"},
      {201, "An invalid screen index was provided"},
  };
  // With the size fixed at 11, the loop below covers the whole map, so a code added there fails
  // here until it gets a row.
  ASSERT_EQ(oruStatusTerminationMessages.size(), 11u);
  for (const auto& [code, text] : rows) {
    const auto it = oruStatusTerminationMessages.find(static_cast<eOruStatus>(code));
    ASSERT_NE(it, oruStatusTerminationMessages.end()) << code;
    EXPECT_EQ(it->second, text) << code;
    EXPECT_EQ(oruStatusMessage(static_cast<eOruStatus>(code)), text) << code;
  }
  EXPECT_EQ(defaultOruStatusMessage, "Unknown status");
  // 7 and 4 fall between 3 and 100, and 105 falls between 104 and 200.
  for (int code : {7, 4, 105, 202, -1}) {
    EXPECT_EQ(oruStatusMessage(static_cast<eOruStatus>(code)), "Unknown status") << code;
  }
  EXPECT_EQ(sizeof(eOruStatus), 4u);
}
