/*
 * Runs messages through per-queue callbacks on one worker thread. A push hands a raw pointer to a
 * lock-free queue and then posts a token; the worker spends one token per pass, serves at most one
 * message and chooses where its next scan begins. Closing stops new pushes, wakes the worker and
 * lets it discard what is left. Queues must be added before Start, because the worker reads the
 * vectors without a lock.
 */
#include "struct/ActiveObject.h"

#include <iostream>

namespace {
const char* const kClosed = "Queue is closed";
const char* const kBadQueue = "Invalid QueueId Parameter";
}  // namespace

ActiveObject::ActiveObject() = default;

ActiveObject::~ActiveObject() {
    if (!finished_) Terminate();
    // A message queued while the worker was never started is released here.
    emptyQueue();
}

// The three vectors grow together, so the returned id indexes each of them; the first queue gets
// 0.
unsigned ActiveObject::AddCallbackQueue(Callback callback, AoQueuePriority priority) {
    queues_.push_back(std::make_unique<Queue>(static_cast<std::size_t>(queueCapacity_)));
    callbacks_.push_back(std::move(callback));
    priorities_.push_back(priority);
    return static_cast<unsigned>(queues_.size() - 1);
}

void ActiveObject::Start() {
    if (worker_) return;
    worker_ = std::make_unique<std::thread>([this] { run(); });
}

bool ActiveObject::enqueue(unsigned queueId, std::unique_ptr<Message>& message) {
    // Raised before closed_ is read: either the closing worker sees this push and waits for it, or
    // this push sees closed_ and gives up.
    ++pushers_;
    bool queued = false;
    while (!closed_) {
        if (queues_[queueId]->push(message.get())) {
            queued = true;
            break;
        }
        // The queue has a fixed size, so a push into a full one retries until the worker makes
        // room or the object closes.
        std::this_thread::yield();
    }
    if (queued) {
        // The worker may already have popped and deleted the message, so the pointer is only
        // dropped here, not used.
        message.release();
        postToken();
    } else {
        message.reset();
    }
    --pushers_;
    return queued;
}

Error ActiveObject::Push(unsigned queueId, std::unique_ptr<Message> message) {
    if (closed_) return Error(400, kClosed);
    if (queueId >= queues_.size()) return Error(400, kBadQueue);
    if (!enqueue(queueId, message)) return Error(400, kClosed);
    return Error(200, "");
}

// Must not be called from a queue callback: the worker would wait for itself. A callback that
// throws still counts as handled and gives 200.
Error ActiveObject::PushSync(unsigned queueId, std::unique_ptr<Message> message) {
    if (closed_) return Error(503, kClosed);
    if (queueId >= queues_.size()) return Error(400, kBadQueue);
    AoCompletion completion;
    message->setCompletion(&completion);
    if (!enqueue(queueId, message)) return Error(503, kClosed);
    completion.done.wait();
    if (!completion.handled) return Error(503, kClosed);
    return Error(200, "");
}

void ActiveObject::Terminate() {
    if (finished_) return;
    closed_ = true;
    // Without this extra token a worker asleep in waitToken would not notice closed_.
    postToken();
    if (worker_ && worker_->joinable() && worker_->get_id() != std::this_thread::get_id()) worker_->join();
}

bool ActiveObject::isQueueEmpty(unsigned queueId) { return queues_.at(queueId)->empty(); }

bool ActiveObject::isAllQueuesEmpty() {
    for (auto& q : queues_) {
        if (!q->empty()) return false;
    }
    return true;
}

void ActiveObject::emptyQueue() {
    for (auto& q : queues_) {
        Message* m = nullptr;
        while (q->pop(m)) {
            AoCompletion* completion = m->completion();
            // The completion pointer is fetched before the message holding it is deleted; handled
            // stays false, so the PushSync caller gets 503.
            delete m;
            if (completion != nullptr) completion->done.post();
        }
    }
}

void ActiveObject::postToken() {
    std::lock_guard<std::mutex> lock(tokenLock_);
    ++tokenCount_;
    if (waiting_) tokenSignal_.notify_one();
}

void ActiveObject::waitToken() {
    std::unique_lock<std::mutex> lock(tokenLock_);
    while (tokenCount_ == 0) {
        waiting_ = true;
        tokenSignal_.wait(lock);
        waiting_ = false;
    }
    --tokenCount_;
}

void ActiveObject::run() {
    running_ = true;
    const std::size_t n = queues_.size();
    waitToken();
    std::size_t start = 0;
    while (!closed_) {
        // n means nothing was served, which also keeps the follow scan below from running.
        std::size_t served = n;
        for (std::size_t k = start; k < n; ++k) {
            if (queues_[k]->empty()) continue;
            Message* m = nullptr;
            while (!queues_[k]->pop(m)) std::this_thread::yield();
            AoCompletion* completion = m->completion();
            if (completion != nullptr) completion->handled = true;
            try {
                callbacks_[k](std::unique_ptr<Message>(m));
            } catch (const std::exception& e) {
                std::cerr << "Error: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "Error: unknown exception in a queue callback" << std::endl;
            }
            if (completion != nullptr) completion->done.post();
            served = k;
            break;
        }
        start = 0;
        // With priorities Normal, Follow, Follow, Normal and queue 0 just served, a message in
        // queue 2 makes the next scan start at 2. After queue 2 the Normal queue 3 ends the run,
        // so scanning restarts at 0.
        for (std::size_t next = served + 1; next < n && priorities_[next] == kAoPriorityFollow; ++next) {
            if (!queues_[next]->empty()) {
                start = next;
                break;
            }
        }
        waitToken();
    }
    while (pushers_ != 0) std::this_thread::yield();
    emptyQueue();
    running_ = false;
    finished_ = true;
}
