#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Counting semaphore: post() adds one and wakes a waiter; wait() takes one, waiting
// while the count is 0.
class AoSemaphore {
public:
    void post() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        if (waiting_) signal_.notify_one();
    }

    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (count_ == 0) {
            waiting_ = true;
            signal_.wait(lock);
            waiting_ = false;
        }
        --count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::int32_t count_ = 0;
    bool waiting_ = false;
};

// What a PushSync caller waits on: released once the worker has handled the message
// (handled = true) or discarded it unhandled.
struct AoCompletion {
    AoSemaphore done;
    bool handled = false;  // written before done.post(), read after done.wait()
};
