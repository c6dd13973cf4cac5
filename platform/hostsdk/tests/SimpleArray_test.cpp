// The guarded array: order, exact growth with the system's step value, failures that
// change nothing, and the guard-word checks that stop the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostsdk/HWcommon.h"

namespace {

using Array = HWcommon::SimpleArray<uint64_t>;

// An array as every owner in the system makes it.
void makeOwned(Array& a) {
  // A step value of 2 makes growth exact. EnsureReserve(0) then allocates the two guard words, so
  // the guards can be read while the array is still empty.
  a.SetStepValue(2);
  // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(a.EnsureReserve(0));
}

std::vector<uint64_t> contents(const Array& a) {
  std::vector<uint64_t> v;
  for (uint64_t i = 0; i < a.GetCount(); ++i) v.push_back(a[i]);
  return v;
}

// The front guard is the word just before element 0. Both guard helpers need allocated storage,
// since GetElements() is null once it is freed.
uint64_t frontGuard(const Array& a) { return reinterpret_cast<const uint64_t*>(a.GetElements())[-1]; }
// The end guard sits behind the last element in use, not at the end of the room, so it moves with
// each change of the count.
uint64_t endGuard(const Array& a) { return a.GetElements()[a.GetCount()]; }

TEST(SimpleArray, NewArrayHoldsOnlyItsTwoGuardWords) {
  Array a;
  makeOwned(a);
  EXPECT_EQ(a.GetCount(), 0u);
  EXPECT_EQ(a.GetAllocatedBytes(), 16u);
  EXPECT_EQ(frontGuard(a), 0xDEADBEEFDEADBEEFull);
  EXPECT_EQ(endGuard(a), 0xDEADBEEFDEADBEEFull);
}

TEST(SimpleArray, OperationsKeepOrderExactSizeAndGuards) {
  enum Op { kInsert, kDelete, kClear, kSetSize, kReserve };
  // a is an index or an element count; b is the value to insert or, for kSetSize, the extra room.
  // Operations that return nothing expect true.
  struct Step {
    const char* what;
    Op op;
    uint64_t a;
    uint64_t b;
    bool answer;
    std::vector<uint64_t> after;
    uint64_t allocated;
  };
  // The steps share one array, so each starts from the state the last one left, and moving one
  // changes what follows. Storage is 8 bytes per place plus 16 for the guards. Reserve counts
  // places beyond the current elements: with one element, reserving 2 needs 3 places and fits in
  // 40 bytes, while reserving 4 needs 5 and grows to 56. Deleting and clearing keep the room.
  const Step steps[] = {
      {"clear on empty", kClear, 0, 0, true, {}, 16},
      {"append 10", kInsert, 0, 10, true, {10}, 24},
      {"append 20", kInsert, 1, 20, true, {10, 20}, 32},
      {"insert at 0 into two", kInsert, 0, 5, true, {5, 10, 20}, 40},
      {"insert past the count", kInsert, 4, 99, false, {5, 10, 20}, 40},
      {"delete at the count (no-op)", kDelete, 3, 0, true, {5, 10, 20}, 40},
      {"delete far past the count", kDelete, 1000, 0, true, {5, 10, 20}, 40},
      {"delete 0 of three", kDelete, 0, 0, true, {10, 20}, 40},
      {"append into free room", kInsert, 2, 30, true, {10, 20, 30}, 40},
      {"delete the middle", kDelete, 1, 0, true, {10, 30}, 40},
      {"delete the last", kDelete, 1, 0, true, {10}, 40},
      {"reserve within the room", kReserve, 2, 0, true, {10}, 40},
      {"reserve beyond the room", kReserve, 4, 0, true, {10}, 56},
      {"set size 5 zeroes new places", kSetSize, 5, 0, true, {10, 0, 0, 0, 0}, 56},
      {"shrink to 2 with room for 1", kSetSize, 2, 1, true, {10, 0}, 40},
      {"clear on full", kClear, 0, 0, true, {}, 40},
      {"append after clear", kInsert, 0, 7, true, {7}, 40},
      {"reserve 2^58 fails", kReserve, 1ull << 58, 0, false, {7}, 40},
      {"set size (0, 0) frees", kSetSize, 0, 0, true, {}, 0},
      {"insert into freed storage", kInsert, 0, 1, true, {1}, 24},
  };
  Array a;
  makeOwned(a);
  for (const Step& s : steps) {
    bool answer = true;
    switch (s.op) {
      case kInsert: answer = a.InsertElem(s.a, s.b); break;
      case kDelete: a.DeleteElem(s.a); break;
      case kClear: a.Clear(); break;
      case kSetSize: answer = a.SetSizeInElems(s.a, s.b); break;
      case kReserve: answer = a.EnsureReserve(s.a); break;
    }
    EXPECT_EQ(answer, s.answer) << s.what;
    EXPECT_EQ(contents(a), s.after) << s.what;
    EXPECT_EQ(a.GetAllocatedBytes(), s.allocated) << s.what;
    // Freed storage has no guard words, so reading them there would go through a null pointer.
    if (a.GetAllocatedBytes()) {
      EXPECT_EQ(frontGuard(a), Array::kGuardWord) << s.what;
      EXPECT_EQ(endGuard(a), Array::kGuardWord) << s.what;
    } else {
      EXPECT_EQ(a.GetElements(), nullptr) << s.what;
    }
  }
}

TEST(SimpleArray, EveryAppendPastTheRoomGrowsByExactlyOneElement) {
  Array a;
  makeOwned(a);
  for (uint64_t n = 1; n <= 40; ++n) {
    ASSERT_TRUE(a.InsertElem(a.GetCount(), n * 3));
    // For example, the first append gives 24 bytes and the fortieth 336.
    EXPECT_EQ(a.GetAllocatedBytes(), n * 8 + 16);
  }
  for (uint64_t i = 0; i < 40; ++i) EXPECT_EQ(a[i], (i + 1) * 3);
}

TEST(SimpleArray, GrowthRuleByStepValue) {
  struct Case {
    uint64_t step;
    uint64_t n;
    uint64_t bytes;
  };
  // Even steps above 2 round the element count: step 8 with 5 elements rounds to 8, giving 8 * 8 +
  // 16 = 80. Odd steps from 3 up round the bytes: step 7 with 2 elements needs 32, rounded up to a
  // multiple of 3, which is 33.
  const Case cases[] = {
      {0, 3, 40}, {1, 3, 40}, {2, 3, 40},   // exact
      {4, 3, 48}, {4, 4, 48}, {8, 5, 80},   // n rounded up to a multiple of step/2
      {3, 3, 40}, {7, 1, 24}, {7, 2, 33},   // bytes rounded up to a multiple of step/2
      {9, 0, 16}, {9, 1, 24},
  };
  for (const Case& c : cases) {
    Array a;
    a.SetStepValue(c.step);
    uint64_t bytes = 0;
    // This asks for the size alone, so the rule can be checked without allocating storage.
    ASSERT_TRUE(a.SizeForElems(c.n, &bytes));
    EXPECT_EQ(bytes, c.bytes) << "step " << c.step << " n " << c.n;
  }
}

TEST(SimpleArray, FailedGrowthKeepsTheContents) {
  Array a;
  makeOwned(a);
  ASSERT_TRUE(a.InsertElem(0, 11));
  ASSERT_TRUE(a.InsertElem(1, 22));
  // 2^58 elements of 8 bytes come to 2^61 bytes. The request has to fail before the old storage is
  // given up.
  EXPECT_FALSE(a.EnsureReserve(1ull << 58));
  EXPECT_FALSE(a.SetSizeInElems(1ull << 58, 0));
  EXPECT_FALSE(a.EnsureReserve(UINT64_MAX));  // cannot even be counted
  EXPECT_EQ(contents(a), (std::vector<uint64_t>{11, 22}));
  EXPECT_EQ(a.GetAllocatedBytes(), 32u);
  // After the refusals the array still grows as usual.
  EXPECT_TRUE(a.InsertElem(2, 33));
}

TEST(SimpleArray, HoldsPairsOfTwo32BitValues) {
  struct Pair {
    int32_t first;
    int32_t second;
  };
  // The element is a struct of 8 bytes here, so whole values have to be moved and not just single
  // integers.
  HWcommon::SimpleArray<Pair> a;
  a.SetStepValue(2);
  ASSERT_TRUE(a.EnsureReserve(0));
  ASSERT_TRUE(a.InsertElem(0, Pair{54, 0}));
  ASSERT_TRUE(a.InsertElem(1, Pair{3, 1}));
  EXPECT_EQ(a[0].first, 54);
  EXPECT_EQ(a[1].second, 1);
}

class SimpleArrayDeathTest : public ::testing::Test {
 protected:
  // In this style the child process runs the test again from its start up to the death statement,
  // which avoids forking a process that may have other threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SimpleArrayDeathTest, OverwrittenEndGuardStopsTheNextInsert) {
  Array a;
  makeOwned(a);
  for (uint64_t v : {1u, 2u, 3u}) ASSERT_TRUE(a.InsertElem(a.GetCount(), v));
  // The damage is done in the child process, so the parent's array keeps its guards and can be
  // used afterwards.
  EXPECT_DEATH(
      {
        a[a.GetCount()] = 0;  // one past the last element
        a.InsertElem(0, 9);
      },
      "HWC_Basics_SimpleArray.h:[0-9]+: InsertElem: Assertion `false' failed");
  // The parent's array was never touched: the mended bound check keeps it intact too.
  a.DeleteElem(a.GetCount());
  EXPECT_TRUE(a.InsertElem(0, 9));
}

TEST_F(SimpleArrayDeathTest, OverwrittenGuardsStopClearAndTheOtherOperations) {
  Array a;
  makeOwned(a);
  for (uint64_t v : {1u, 2u, 3u}) ASSERT_TRUE(a.InsertElem(a.GetCount(), v));
  // The expected text names DeleteElem although Clear is called, so the check that stops the
  // program is the one in DeleteElem.
  EXPECT_DEATH(
      {
        a[a.GetCount()] = 0;
        a.Clear();
      },
      "HWC_Basics_SimpleArray.h:[0-9]+: DeleteElem: Assertion `false' failed");
  // The array is intact again here, because the previous damage ended with its child process.
  EXPECT_DEATH(
      {
        a.GetElements()[-1] = 0;  // the front guard
        a.DeleteElem(0);
      },
      "HWC_Basics_SimpleArray.h:[0-9]+: DeleteElem: Assertion `false' failed");
  EXPECT_DEATH(
      {
        a[a.GetCount()] = 0;
        a.EnsureReserve(10);
      },
      "HWC_Basics_SimpleArray.h:[0-9]+: EnsureReserve: Assertion `false' failed");
  // Shrinking checks the guards too, although it needs no more room.
  EXPECT_DEATH(
      {
        a[a.GetCount()] = 0;
        a.SetSizeInElems(1, 0);
      },
      "HWC_Basics_SimpleArray.h:[0-9]+: SetSizeInElems: Assertion `false' failed");
}

TEST_F(SimpleArrayDeathTest, OverflowingRoundingStops) {
  // 5 goes up to the next multiple of 4, a value already on a multiple stays, and an alignment of
  // 0 returns the value unchanged.
  EXPECT_EQ(HWcommon::AlignValueToNext(5, 4), 8u);
  EXPECT_EQ(HWcommon::AlignValueToNext(8, 4), 8u);
  EXPECT_EQ(HWcommon::AlignValueToNext(7, 0), 7u);
  // The next multiple of 4 would be 2^64, which does not fit in 64 bits and would wrap to 0, so
  // the function stops the program.
  EXPECT_DEATH(HWcommon::AlignValueToNext(UINT64_MAX - 1, 4),
               "HWC_Basics_Utils.h:[0-9]+: AlignValueToNext: Assertion `false' failed");
}

}  // namespace
