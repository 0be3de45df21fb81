/*
 * Runs queued tasks on threads that submit() starts with the first task; mutex_ guards the queue
 * and the stop flag, and wake_ rouses idle workers.
 */
#include "calls/worker_pool.hpp"

namespace shell::detail {

WorkerPool::~WorkerPool() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Joining needs the mutex released, since each worker takes it to see stopping_.
  for (std::thread& thread : threads_) thread.join();
  // `dropped` goes here, on the thread that owns the pool.
}

bool WorkerPool::started() const {
  std::lock_guard lock(mutex_);
  return !threads_.empty();
}

void WorkerPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (threads_.empty()) {
      for (unsigned i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { serve(); });
    }
  }
  wake_.notify_one();
}

void WorkerPool::serve() {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run unlocked, so that other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace shell::detail
