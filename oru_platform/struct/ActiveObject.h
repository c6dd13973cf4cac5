#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/lockfree/queue.hpp>

#include "common/Error.h"
#include "struct/AoSemaphore.h"
#include "struct/Message.h"

// Per-queue priority. After a queue has been served, a run of kAoPriorityFollow queues
// directly after it is served first before the scan restarts at queue 0.
enum AoQueuePriority : int {
    kAoPriorityNormal = 0,
    kAoPriorityFollow = 1,
};

// Base giving an object a worker thread and lock-free message queues, each with a
// callback and a priority. Queues are added before Start.
class ActiveObject {
public:
    using Callback = std::function<void(std::unique_ptr<Message>)>;

    ActiveObject();
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;
    virtual ~ActiveObject();

    unsigned AddCallbackQueue(Callback callback, AoQueuePriority priority);
    void Start();
    Error Push(unsigned queueId, std::unique_ptr<Message> message);
    Error PushSync(unsigned queueId, std::unique_ptr<Message> message);
    void Terminate();
    bool IsRunning() const { return running_; }
    bool isQueueEmpty(unsigned queueId);
    bool isAllQueuesEmpty();
    void emptyQueue();

private:
    using Queue = boost::lockfree::queue<Message*, boost::lockfree::fixed_sized<true>>;

    // Puts the message into the queue unless the object closes first; on refusal the
    // message is deleted and false is returned.
    bool enqueue(unsigned queueId, std::unique_ptr<Message>& message);
    void postToken();
    void waitToken();
    void run();

    std::mutex tokenLock_;
    std::condition_variable tokenSignal_;
    std::int32_t tokenCount_ = 0;
    bool waiting_ = false;
    std::unique_ptr<std::thread> worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> closed_{false};
    std::int32_t queueCapacity_ = 65534;
    std::vector<std::unique_ptr<Queue>> queues_;
    std::vector<Callback> callbacks_;
    std::vector<AoQueuePriority> priorities_;
    std::atomic<bool> finished_{false};
    // Pushes between their closed check and their queueing; the worker waits for
    // them to leave before its final drain, so no message is queued after it.
    std::atomic<int> pushers_{0};
};
