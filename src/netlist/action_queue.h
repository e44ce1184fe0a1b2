// A first-in first-out queue of byte records that a second thread runs
// while the producer goes on: the parser queues its actions, and the
// netlist runs them beside the scan and the parse, which take about half
// of the work. The thread starts only once a block of records is full, so
// a small input never starts it: its records run in finish().
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrane {

class ActionQueue {
 public:
  // run gets the records of one block, in the order they were queued.
  using Runner = void (*)(const char* data, std::size_t size);
  explicit ActionQueue(Runner run) : run_(run) {}
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;
  ~ActionQueue() { discard(); }

  // n contiguous bytes for the next record; commit(n) queues them. A record
  // is never split between blocks.
  char* reserve(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - put_)) [[unlikely]]
      return next_block(n);
    return put_;
  }
  void commit(std::size_t n) { put_ += n; }

  // Where the next record goes and where its block ends, for a producer
  // that keeps both in registers over a run of records (queued::Writer):
  // a byte store through put_ would make the compiler load it again.
  struct Span {
    char* put;
    char* end;
  };
  Span span() const { return {put_, end_}; }
  // Queues the records written up to put.
  void set_put(char* put) { put_ = put; }
  // With the records up to put queued, n contiguous bytes for the next.
  Span next_span(char* put, std::size_t n);

  // Runs every record queued so far, in order, before it returns, and stops
  // the thread. If a record failed (memory ran out), none after it runs and
  // its exception comes out here, or from the next reserve that starts a
  // block.
  void finish();
  // Drops what is queued and not yet run, and stops the thread.
  void discard();

  // Bytes past the end of a block's records that a record's copy may write
  // over: a short text is moved in whole words.
  static constexpr std::size_t overrun = 16;

  // Size of a block; a test may make it small to run the thread on small
  // inputs.
  static std::size_t block_size;

  // Starts the thread that runs queue; a test may put in one that fails, as
  // a process limit can make it. Without a thread the records run in
  // order on the producer's, a block at a time.
  static std::thread (*start_thread)(ActionQueue& queue);
  static std::thread start_worker(ActionQueue& queue);

  // How many cores the process may run on at once, asked when a run first
  // hands a block on. Below two the thread would only take turns with the
  // producer, switching at each block, so the records run on the
  // producer's thread. A test may put in a fixed count.
  static unsigned (*usable_cores)();
  static unsigned count_usable_cores();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  // At most this many blocks exist beside an oversized one: the producer
  // waits for the thread rather than letting memory follow the input.
  static constexpr std::size_t max_blocks = 4;

  char* next_block(std::size_t n);
  void publish();
  void take_block(std::size_t n);
  void stop(bool run_rest);
  void work();
  void run_block(const char* data, std::size_t size);
  void rethrow_failure();

  Runner run_;
  char* put_ = nullptr;  // in current_, where the next record goes
  char* end_ = nullptr;  // of current_'s storage
  std::unique_ptr<Block> current_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_free_;
  // Queued for the thread, oldest first at full_head_. No more than
  // max_blocks blocks exist, so neither queueing nor freeing a block
  // allocates: a run that is out of memory can still hand its blocks on.
  std::array<std::unique_ptr<Block>, max_blocks> full_;
  std::size_t full_head_ = 0;
  std::size_t full_count_ = 0;
  // Run, ready for reuse: the first free_count_. An array, so that the
  // queue, defined at namespace scope, allocates nothing before main.
  std::array<std::unique_ptr<Block>, max_blocks> free_;
  std::size_t free_count_ = 0;
  std::size_t blocks_ = 0;  // in existence
  bool stopping_ = false;
  bool dropping_ = false;
  bool no_thread_ = false;      // starting one failed in this run
  std::exception_ptr failure_;  // of a record; later ones are dropped
  std::thread thread_;
};

}  // namespace kestrane
