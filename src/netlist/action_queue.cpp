#include "netlist/action_queue.h"

#include <algorithm>
#include <system_error>

namespace kestrane {

std::size_t ActionQueue::block_size = std::size_t{1} << 16;

std::thread ActionQueue::start_worker(ActionQueue& queue) {
  return std::thread(&ActionQueue::work, &queue);
}

std::thread (*ActionQueue::start_thread)(ActionQueue&) =
    ActionQueue::start_worker;

// Runs one block unless a record has failed; a failure is kept for the
// producer, and nothing after it runs.
void ActionQueue::run_block(const char* data, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
  }
  try {
    run_(data, size);
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
}

void ActionQueue::rethrow_failure() {
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

char* ActionQueue::next_block(std::size_t n) {
  rethrow_failure();
  if (current_) {
    const auto used = static_cast<std::size_t>(put_ - current_->data.get());
    if (used > 0) {
      current_->used = used;
      publish();
    }
  }
  if (current_) {
    // Empty: run in place, or too small for one record.
    if (current_->capacity < n) {
      current_->data.reset(new char[n + overrun]);
      current_->capacity = n;
    }
    put_ = current_->data.get();
    end_ = put_ + current_->capacity;
    return put_;
  }
  take_block(n);
  return put_;
}

ActionQueue::Span ActionQueue::next_span(char* put, std::size_t n) {
  put_ = put;
  char* const p = reserve(n);
  return {p, end_};
}

void ActionQueue::publish() {
  if (!thread_.joinable() && !no_thread_) {
    try {
      thread_ = start_thread(*this);
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  if (no_thread_) {
    run_block(current_->data.get(), current_->used);
    current_->used = 0;
    rethrow_failure();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    full_[(full_head_ + full_count_++) % max_blocks] = std::move(current_);
  }
  work_ready_.notify_one();
  put_ = end_ = nullptr;
}

void ActionQueue::take_block(std::size_t n) {
  std::unique_ptr<Block> block;
  {
    std::unique_lock lock(mutex_);
    block_free_.wait(lock,
                     [&] { return free_count_ > 0 || blocks_ < max_blocks; });
    if (free_count_ > 0) {
      block = std::move(free_[--free_count_]);
    } else {
      ++blocks_;
    }
  }
  const std::size_t want = std::max(n, block_size);
  try {
    if (!block) block = std::make_unique<Block>();
    if (block->capacity < want) {
      block->data.reset(new char[want + overrun]);
      block->capacity = want;
    }
  } catch (...) {
    // Out of memory: the block counted for this one is given back, so a
    // later run does not wait for it.
    std::lock_guard lock(mutex_);
    if (block)
      free_[free_count_++] = std::move(block);
    else
      --blocks_;
    throw;
  }
  block->used = 0;
  put_ = block->data.get();
  end_ = put_ + block->capacity;
  current_ = std::move(block);
}

void ActionQueue::work() {
  for (;;) {
    std::unique_ptr<Block> block;
    bool drop;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return full_count_ > 0 || stopping_; });
      if (full_count_ == 0) return;
      block = std::move(full_[full_head_]);
      full_head_ = (full_head_ + 1) % max_blocks;
      --full_count_;
      drop = dropping_;
    }
    if (!drop) run_block(block->data.get(), block->used);
    {
      std::lock_guard lock(mutex_);
      // A block grown for one long record is not kept.
      if (block->capacity > block_size) {
        --blocks_;
      } else {
        free_[free_count_++] = std::move(block);
      }
    }
    block_free_.notify_one();
  }
}

void ActionQueue::stop(bool run_rest) {
  const std::size_t used =
      current_ ? static_cast<std::size_t>(put_ - current_->data.get()) : 0;
  if (thread_.joinable()) {
    if (run_rest && used > 0) {
      current_->used = used;
      publish();
    }
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropping_ = !run_rest;
    }
    work_ready_.notify_one();
    thread_.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    dropping_ = false;
  } else if (run_rest && used > 0) {
    run_block(current_->data.get(), used);
  }
  no_thread_ = false;
  if (current_) {
    put_ = current_->data.get();
    end_ = put_ + current_->capacity;
  }
}

void ActionQueue::finish() {
  stop(true);
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    std::swap(failure, failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

void ActionQueue::discard() {
  stop(false);
  std::lock_guard lock(mutex_);
  failure_ = nullptr;
}

}  // namespace kestrane
