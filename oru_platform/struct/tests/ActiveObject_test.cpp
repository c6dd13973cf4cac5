/*
 * Exercises a worker that serves several callback queues on its own thread, and the message type
 * that carries values into them. The worker tests push text messages before or after Start, often
 * use PushSync to learn that earlier work has been dealt with, and then check what the callbacks
 * recorded. Callbacks report to the test body through atomics, a latch or a vector filled under a
 * mutex. The last two tests use the message type alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "struct/ActiveObject.h"

namespace {

std::unique_ptr<Message> text(const std::string& s) {
    auto m = std::make_unique<Message>();
    *m << s;
    return m;
}

std::string readText(Message& m) {
    std::string s;
    m >> s;
    return s;
}

// One-way gate between the test body and a callback. Nothing sets open_ back to false, so a wait()
// that begins after open() returns at once and the two calls may come in either order.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a spurious wakeup as well as an open() that ran before this wait.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(ActiveObject, WithoutQueuesStartsAndTerminates) {
    ActiveObject ao;
    ao.Start();
    // Allows for a worker that reports running some time after Start: 200 rounds of 5 ms give it
    // about a second before the expectation fails.
    for (int i = 0; i < 200 && !ao.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ao.IsRunning());
    EXPECT_TRUE(ao.isAllQueuesEmpty());
    ao.Terminate();
    EXPECT_FALSE(ao.IsRunning());
    ao.Terminate();  // finished: nothing more
}

TEST(ActiveObject, UnknownQueueAndClosedQueue) {
    ActiveObject ao;
    const unsigned q = ao.AddCallbackQueue([](std::unique_ptr<Message>) {}, kAoPriorityNormal);
    ASSERT_EQ(q, 0u);
    ao.Start();
    // The one queue has id 0, so 1 is the first id out of range.
    Error e = ao.Push(1, text("x"));
    EXPECT_EQ(e.code, 400);
    EXPECT_EQ(e.message, "Invalid QueueId Parameter");
    e = ao.PushSync(1, text("x"));
    EXPECT_EQ(e.code, 400);
    EXPECT_EQ(e.message, "Invalid QueueId Parameter");
    EXPECT_EQ(ao.PushSync(0, text("x")).code, 200);
    ao.Terminate();
    // On a closed queue the two calls agree in the message but not in the code: Push gives 400,
    // PushSync 503. Since an unknown id is also a 400, callers of Push can tell the cases apart by
    // the message alone.
    e = ao.Push(0, text("x"));
    EXPECT_EQ(e.code, 400);
    EXPECT_EQ(e.message, "Queue is closed");
    e = ao.PushSync(0, text("x"));
    EXPECT_EQ(e.code, 503);
    EXPECT_EQ(e.message, "Queue is closed");
}

// One parameter row: the priority of the second queue and the order expected for the three
// messages pushed before Start. The test appends "sync" itself.
struct OrderRow {
    AoQueuePriority second;
    std::vector<std::string> order;
};

// GoogleTest finds this by argument-dependent lookup and prints the row as "follow" or "normal"
// instead of raw bytes.
void PrintTo(const OrderRow& r, std::ostream* os) { *os << (r.second == kAoPriorityFollow ? "follow" : "normal"); }

class ActiveObjectOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(ActiveObjectOrder, OneMessagePerTokenInQueueOrder) {
    std::vector<std::string> seen;
    std::mutex m;
    ActiveObject ao;
    auto record = [&](std::unique_ptr<Message> msg) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(readText(*msg));
    };
    ao.AddCallbackQueue(record, kAoPriorityNormal);
    ao.AddCallbackQueue(record, GetParam().second);
    // Queued before Start, so the order of service depends on the priorities and not on timing.
    ASSERT_EQ(ao.Push(0, text("q0a")).code, 200);
    ASSERT_EQ(ao.Push(0, text("q0b")).code, 200);
    ASSERT_EQ(ao.Push(1, text("q1")).code, 200);
    ao.Start();
    Error last = ao.PushSync(1, text("sync"));  // served after the three
    EXPECT_EQ(last.code, 200);
    ao.Terminate();
    std::vector<std::string> expected = GetParam().order;
    expected.push_back("sync");
    // PushSync has returned and the worker is terminated, so seen is read here without taking m.
    EXPECT_EQ(seen, expected);
}

// A normal second queue waits until queue 0 is empty, which gives q0a, q0b, q1. A follow queue
// gets its turn after a single message of queue 0, which gives q0a, q1, q0b.
INSTANTIATE_TEST_SUITE_P(Rows, ActiveObjectOrder,
                         ::testing::Values(OrderRow{kAoPriorityNormal, {"q0a", "q0b", "q1"}},
                                           OrderRow{kAoPriorityFollow, {"q0a", "q1", "q0b"}}));

TEST(ActiveObject, PushSyncReturnsAfterItsCallbackFromAnotherThread) {
    std::atomic<bool> done{false};
    ActiveObject ao;
    ao.AddCallbackQueue(
        [&](std::unique_ptr<Message> msg) {
            // The delay exposes a PushSync that returns too early: done would still be false at
            // the final check.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(readText(*msg), "hi");
            done = true;
        },
        kAoPriorityNormal);
    ao.Start();
    auto result = std::async(std::launch::async, [&] { return ao.PushSync(0, text("hi")); });
    const Error e = result.get();
    EXPECT_EQ(e.code, 200);
    EXPECT_TRUE(done);
}

TEST(ActiveObject, ThrowingAndEmptyCallbacksDoNotStopTheWorker) {
    std::atomic<int> handled{0};
    ActiveObject ao;
    ao.AddCallbackQueue([](std::unique_ptr<Message>) { throw std::runtime_error("boom"); }, kAoPriorityNormal);
    ao.AddCallbackQueue(ActiveObject::Callback(), kAoPriorityNormal);
    ao.AddCallbackQueue([&](std::unique_ptr<Message>) { ++handled; }, kAoPriorityNormal);
    ao.Start();
    // A 200 means the message was dealt with, not that its callback succeeded: queue 0 throws and
    // queue 1 has no function to call. Queue 2 then shows that the same worker still serves
    // messages.
    EXPECT_EQ(ao.PushSync(0, text("a")).code, 200);
    EXPECT_EQ(ao.PushSync(1, text("b")).code, 200);
    EXPECT_EQ(ao.PushSync(2, text("c")).code, 200);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(ao.IsRunning());
}

TEST(ActiveObject, PushSyncReleasedWith503WhenTheDrainDiscardsItsMessage) {
    // Declared before ao and so destroyed after it, because the callback refers to them.
    Latch entered, release;
    std::atomic<int> calls{0};
    ActiveObject ao;
    ao.AddCallbackQueue(
        [&](std::unique_ptr<Message>) {
            if (calls++ == 0) {
                entered.open();
                release.wait();
            }
        },
        kAoPriorityNormal);
    ao.Start();
    ASSERT_EQ(ao.Push(0, text("blocker")).code, 200);
    // Waits until the worker sits inside the callback. Without this, the check for a non-empty
    // queue below could see "blocker" instead of "late".
    entered.wait();
    auto sync = std::async(std::launch::async, [&] { return ao.PushSync(0, text("late")); });
    while (ao.isQueueEmpty(0)) std::this_thread::yield();
    // Terminate gets its own thread because release.open() must still be reached while the worker
    // is parked in the callback. "late" is already queued, so the closing cannot get ahead of it.
    auto terminate = std::async(std::launch::async, [&] { ao.Terminate(); });
    while (ao.Push(0, text("probe")).code != 400) std::this_thread::yield();  // closed now
    release.open();
    const Error e = sync.get();
    terminate.get();
    EXPECT_EQ(e.code, 503);
    EXPECT_EQ(e.message, "Queue is closed");
    // One call, for "blocker". Neither "late" nor a probe accepted before the queue closed reached
    // the callback.
    EXPECT_EQ(calls, 1);
}

TEST(ActiveObject, MessagesOfAWorkerNeverStartedAreReleasedUnhandled) {
    // Lives outside the inner block so that it can be read after the worker's destructor has run.
    std::atomic<int> calls{0};
    {
        ActiveObject ao;
        ao.AddCallbackQueue([&](std::unique_ptr<Message>) { ++calls; }, kAoPriorityNormal);
        ASSERT_EQ(ao.Push(0, text("never")).code, 200);
        EXPECT_FALSE(ao.isQueueEmpty(0));
    }
    EXPECT_EQ(calls, 0);
}

TEST(Message, ValuesReadBackInOrder) {
    Message m;
    // The number is 2^64 - 1, the largest 64-bit unsigned value, which would not survive a signed
    // or floating-point step.
    m << 42 << "two words" << true << static_cast<unsigned long long>(18446744073709551615ull);
    int i = 0;
    std::string s;
    bool b = false;
    unsigned long long u = 0;
    m >> i >> s >> b >> u;
    EXPECT_EQ(i, 42);
    EXPECT_EQ(s, "two words");
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 18446744073709551615ull);
    // Values are stored as text, one per line, so the space in "two words" does not split it, and
    // true is written as 1.
    EXPECT_EQ(m.str(), "42\ntwo words\n1\n18446744073709551615\n");
}

TEST(Message, CharArraysAndRawBytes) {
    Message m;
    m.writeCharArray("hello");
    // The length comes first on a line of its own, then the characters.
    EXPECT_EQ(m.str(), "5\nhello\n");
    std::string out;
    EXPECT_EQ(m.readCharArray(&out), 5);
    EXPECT_EQ(out, "hello");

    Message raw;
    raw.write("abc", 3);
    EXPECT_EQ(raw.size(), 4u);
    // Filled with x so that no terminator is present: the string comparison below passes only if
    // read() also puts a zero in the fourth byte.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(raw.read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");

    Message p;
    std::string target;
    // The address travels, not the string's content, so what is read back is useful only while
    // target exists.
    p << &target;
    std::string* back = nullptr;
    p >> back;
    EXPECT_EQ(back, &target);
    // After reset() the same object takes new values and reads them from the start.
    p.reset();
    EXPECT_EQ(p.size(), 0u);
    p << 7;
    int seven = 0;
    p >> seven;
    EXPECT_EQ(seven, 7);
}

}  // namespace
