// The fake awg's keys and counter plan: the end-to-end tests predict their
// tick values and key checks from these.
#include "awg_text.h"

#include <gtest/gtest.h>

namespace kelvor::fakes {
namespace {

// A well-formed private key. The test below changes it by one character, shortens it or adds a
// line end.
constexpr char kKey[] = "oK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKrQM=";

// A trailing CR LF must not change the result, and a different first character must give a
// different key. Dropping the first character, or putting '-' in place of a character, must make
// derivation fail.
TEST(AwgFakeKeys, PublicKeyIsStableAndNeedsAWholeKey) {
  const std::optional<std::string> derived = DerivePublicKey(kKey);
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->size(), 44u);
  EXPECT_NE(*derived, kKey);
  EXPECT_EQ(DerivePublicKey(std::string(kKey) + "\r\n"), derived);
  EXPECT_NE(DerivePublicKey("pK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKrQM="), derived);
  EXPECT_FALSE(DerivePublicKey(""));
  EXPECT_FALSE(DerivePublicKey(std::string(kKey).substr(1)));
  EXPECT_FALSE(DerivePublicKey("oK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKr-M="));
}

// Call numbers start at 1, and call n takes step n. Calls past the end keep taking the last step,
// so call 9 repeats 50:5. One malformed entry, such as a missing number, a trailing comma, a sign
// or an unknown word, rejects the whole plan.
TEST(AwgFakeTransfer, StepsRunInOrderAndTheLastRepeats) {
  const auto steps = ParseTransferSteps("100:20,fail,empty,50:5");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 4u);
  EXPECT_EQ(StepOfCall(*steps, 1).received, 100);
  EXPECT_EQ(StepOfCall(*steps, 2).kind, TransferStep::Kind::kFail);
  EXPECT_EQ(StepOfCall(*steps, 3).kind, TransferStep::Kind::kEmpty);
  EXPECT_EQ(StepOfCall(*steps, 4).sent, 5);
  EXPECT_EQ(StepOfCall(*steps, 9).sent, 5);
  // After the first 44 characters, the line carries the received and sent counts, each preceded by
  // a tab, and ends with a line end.
  EXPECT_EQ(TransferLine(StepOfCall(*steps, 1)).substr(44), "\t100\t20\n");
  for (const char* bad : {"", "1:", ":1", "1:2,", "x:1", "-1:2", "fail,nope"}) {
    EXPECT_FALSE(ParseTransferSteps(bad)) << bad;
  }
}

TEST(AwgFakeTransfer, WithoutAPlanCountersGrowPerCall) {
  // An unparsable plan comes back empty, and counters then follow the call number instead. When
  // the option is given more than once, only its last value is used.
  const auto plan = TransferPlan({{"transfer-steps", {"bad"}}});
  EXPECT_TRUE(plan.empty());
  EXPECT_EQ(StepOfCall(plan, 3).received, 15000);
  EXPECT_EQ(StepOfCall(plan, 3).sent, 3000);
  const auto last_wins = TransferPlan({{"transfer-steps", {"1:1"}}, {"transfer-steps", {"7:8"}}});
  ASSERT_EQ(last_wins.size(), 1u);
  EXPECT_EQ(last_wins[0].received, 7);
}

}  // namespace
}  // namespace kelvor::fakes
