/*
 * Hands blocks of byte records from the producer to one worker thread and brings the emptied
 * blocks back for reuse. A full current_ goes through publish() into the ring full_, work() runs
 * it outside the lock and puts it in free_, and take_block() picks it up again or waits. mutex_
 * guards the ring, the free list, the counts, the stop flags and failure_; current_, put_, end_
 * and no_thread_ belong to the producer alone. Without a worker, publish() runs the block in place
 * and current_ stays.
 */
#include "netlist/action_queue.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace kestrane {

// Both threads read this, so it may change only while no worker runs.
std::size_t ActionQueue::block_size = std::size_t{1} << 16;

std::thread ActionQueue::start_worker(ActionQueue& queue) {
  return std::thread(&ActionQueue::work, &queue);
}

std::thread (*ActionQueue::start_thread)(ActionQueue&) =
    ActionQueue::start_worker;

namespace {

// The start of a small file, empty when it cannot be read.
std::string read_start(const std::string& path) {
  std::string text(4096, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  ssize_t n;
  do n = ::read(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// The whole cores' worth of CPU time that the cgroup (version 2) of the
// process and those above it allow, or 0 where none sets a quota.
unsigned quota_cores() {
  // The line "0::PATH" among any of version 1.
  const std::string own = "\n" + read_start("/proc/self/cgroup");
  // The newline put in front lets the first line match too. Adding 4 lands on the slash, so
  // "0::/a/b" gives "/a/b".
  const std::size_t line = own.find("\n0::/");
  if (line == std::string::npos) return 0;
  const std::size_t path = line + 4;
  std::string group = own.substr(path, own.find('\n', path) - path);
  unsigned least = 0;
  for (;;) {
    // "max PERIOD" or "QUOTA PERIOD", in microseconds.
    const std::string limit = read_start(
        "/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/cpu.max");
    unsigned long quota = 0, period = 0;
    // "max" is no number and an unreadable file gives empty text; both fail the scan and set no
    // limit.
    if (std::sscanf(limit.c_str(), "%lu %lu", &quota, &period) == 2 &&
        period > 0) {
      // Rounds down but never to 0, which means no quota: 150000 of 100000 gives 1, and so does
      // 50000.
      const auto cores =
          static_cast<unsigned>(std::max<unsigned long>(quota / period, 1));
      if (least == 0 || cores < least) least = cores;
    }
    if (group.size() <= 1) return least;
    // Goes up one level: "/a/b", "/a", then "/", which the lower bound of 1 keeps for a last
    // round.
    group.resize(std::max<std::size_t>(group.rfind('/'), 1));
  }
}

}  // namespace

unsigned ActionQueue::count_usable_cores() {
  unsigned cores = 0;
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // This may give 0 as well; publish() then starts no thread.
  if (cores == 0) cores = std::thread::hardware_concurrency();
#ifdef __linux__
  const unsigned quota = quota_cores();
  if (quota != 0 && quota < cores) cores = quota;
#endif
  return cores;
}

unsigned (*ActionQueue::usable_cores)() = ActionQueue::count_usable_cores;

// Runs one block unless a record has failed; a failure is kept for the
// producer, and nothing after it runs.
void ActionQueue::run_block(const char* data, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
  }
  try {
    // Runs unlocked so that the producer can go on queueing. An exception that left the worker's
    // function would end the program.
    run_(data, size);
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
}

// Leaves failure_ set, so later blocks are still skipped until finish() or discard() clears it.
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
  // publish() empties current_ only when it hands the block to the worker.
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
  // reserve() measures the room from put_, so this comes first; end_ is read after it because the
  // block may have changed.
  put_ = put;
  char* const p = reserve(n);
  return {p, end_};
}

void ActionQueue::publish() {
  if (!thread_.joinable() && !no_thread_) no_thread_ = usable_cores() < 2;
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
    // With the head at 3 and 2 queued, the block goes to slot (3 + 2) % 4 = 1.
    full_[(full_head_ + full_count_++) % max_blocks] = std::move(current_);
  }
  work_ready_.notify_one();
  // Leaves no room, so the next record has to fetch a block.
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
      // Counted under the lock but allocated outside it, so the worker is not held up.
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
    // A new block whose storage failed lands here too, with capacity 0, and a later take gives it
    // storage.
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
      // Leaves only once the ring is empty, so blocks queued before the stop are still run, or
      // recycled unrun when dropping.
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
      // May leave current_ null, hence the test at the end.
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
  // The next run counts the cores and tries a thread again.
  no_thread_ = false;
  if (current_) {
    // Rewinding is also what drops unpublished records on a discard.
    put_ = current_->data.get();
    end_ = put_ + current_->capacity;
  }
}

void ActionQueue::finish() {
  stop(true);
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    // Taken out before the throw, so the queue can be used again afterwards.
    std::swap(failure, failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

void ActionQueue::discard() {
  stop(false);
  std::lock_guard lock(mutex_);
  // Cleared after the join, since a running worker could still set it.
  failure_ = nullptr;
}

}  // namespace kestrane
