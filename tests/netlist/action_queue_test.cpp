#include "netlist/action_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrane {
namespace {

// Each record: a length byte, then that many bytes.
std::vector<std::string> ran;
std::thread::id ran_on;

// Hands each record's text to take, in order.
template <typename Take>
void each_record(const char* data, std::size_t size, Take take) {
  const char* end = data + size;
  while (data < end) {
    std::size_t n;
    std::memcpy(&n, data, sizeof n);
    take(std::string(data + sizeof n, n));
    data += sizeof n + n;
  }
}

void collect(const char* data, std::size_t size) {
  ran_on = std::this_thread::get_id();
  each_record(data, size, [](std::string text) { ran.push_back(text); });
}

void add(ActionQueue& q, const std::string& text) {
  const std::size_t n = text.size();
  char* p = q.reserve(sizeof n + n);
  std::memcpy(p, &n, sizeof n);
  std::memcpy(p + sizeof n, text.data(), n);
  q.commit(sizeof n + n);
}

class ActionQueueTest : public ::testing::Test {
 protected:
  // The thread runs wherever the tests do, on one core as on many.
  void SetUp() override {
    ran.clear();
    ran_on = {};
    ActionQueue::usable_cores = [] { return 2u; };
  }
  void TearDown() override {
    ActionQueue::block_size = saved_;
    ActionQueue::usable_cores = ActionQueue::count_usable_cores;
    ActionQueue::start_thread = ActionQueue::start_worker;
  }
  std::size_t saved_ = ActionQueue::block_size;
};

TEST_F(ActionQueueTest, SmallQueueRunsInFinishOnTheCallersThread) {
  ActionQueue q(collect);
  add(q, "a");
  add(q, "bc");
  EXPECT_TRUE(ran.empty());
  q.finish();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Many blocks through the thread, with records of every size up to several
// blocks: all arrive whole and in order, however the producer outruns the
// thread, and the queue serves again after finish.
TEST_F(ActionQueueTest, RecordsOfManyBlocksRunInOrderOnTheThread) {
  ActionQueue::block_size = 64;
  ActionQueue q(collect);
  for (int round = 0; round < 2; ++round) {
    ran.clear();
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
      std::string text(static_cast<std::size_t>(i % 300),
                       static_cast<char>('a' + i % 26));
      text += std::to_string(i);
      expected.push_back(text);
      add(q, text);
    }
    q.finish();
    ASSERT_EQ(ran, expected);
    EXPECT_NE(ran_on, std::this_thread::get_id());
  }
}

// A thread slower than the producer: the producer waits for free blocks
// again and again, and each time is woken, with nothing lost or reordered.
void collect_slowly(const char* data, std::size_t size) {
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  collect(data, size);
}

TEST_F(ActionQueueTest, ProducerWaitingForTheThreadIsWoken) {
  ActionQueue::block_size = 64;
  ActionQueue q(collect_slowly);
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    expected.push_back(std::to_string(i));
    add(q, expected.back());
  }
  q.finish();
  EXPECT_EQ(ran, expected);
}

// A process limit may refuse the thread: the records then run on the
// producer's thread, in order, and nothing is lost.
TEST_F(ActionQueueTest, RunsOnTheCallersThreadWhenNoThreadStarts) {
  ActionQueue::block_size = 64;
  auto refuse = [](ActionQueue&) -> std::thread {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  ActionQueue::start_thread = refuse;
  ActionQueue q(collect);
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back(std::string(static_cast<std::size_t>(i % 150), 'x') +
                       std::to_string(i));
    add(q, expected.back());
  }
  q.finish();
  ActionQueue::start_thread = ActionQueue::start_worker;
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Where fewer than two cores are usable the thread would only take turns
// with the producer: none starts, and the records run in order on the
// producer's thread, a block at a time, beside it.
int threads_started = 0;
std::thread count_start(ActionQueue& queue) {
  ++threads_started;
  return ActionQueue::start_worker(queue);
}

TEST_F(ActionQueueTest, StartsTheThreadOnlyWithTwoCoresOrMore) {
  ActionQueue::block_size = 64;
  ActionQueue::start_thread = count_start;
  const struct {
    unsigned (*cores)();
    bool thread;
  } cases[] = {{[] { return 0u; }, false},
               {[] { return 1u; }, false},
               {[] { return 2u; }, true},
               {[] { return 64u; }, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("usable cores " + std::to_string(c.cores()));
    ActionQueue::usable_cores = c.cores;
    threads_started = 0;
    ran.clear();
    ActionQueue q(collect);
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
      expected.push_back(std::string(static_cast<std::size_t>(i % 150), 'y') +
                         std::to_string(i));
      add(q, expected.back());
      // Each full block has run already on the producer's thread.
      if (!c.thread && i == 2000) {
        EXPECT_GT(ran.size(), 1900u);
      }
    }
    q.finish();
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(threads_started, c.thread ? 1 : 0);
    EXPECT_EQ(ran_on == std::this_thread::get_id(), !c.thread);
  }
}

// The count follows the processor affinity: pinned to one core, one.
TEST_F(ActionQueueTest, UsableCoresFollowTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const unsigned all = ActionQueue::count_usable_cores();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ActionQueue::count_usable_cores(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST_F(ActionQueueTest, DiscardDropsWhatHasNotRun) {
  ActionQueue q(collect);
  add(q, "dropped");
  q.discard();
  add(q, "kept");
  q.finish();
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});

  // With the thread running: what is run is a prefix of what was queued.
  ActionQueue::block_size = 64;
  ran.clear();
  for (int i = 0; i < 5000; ++i) add(q, std::to_string(i));
  q.discard();
  for (std::size_t i = 0; i < ran.size(); ++i)
    ASSERT_EQ(ran[i], std::to_string(i));
  ran.clear();
  add(q, "after");
  q.finish();
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
}

// A record runs out of memory on the thread: the producer learns of it at
// its next block or at finish, nothing after it runs, and the queue serves
// again afterwards.
void failing(const char* data, std::size_t size) {
  each_record(data, size, [](std::string text) {
    ran.push_back(text);
    if (text == "fail") throw std::bad_alloc();
  });
}

TEST_F(ActionQueueTest, FailedRecordStopsTheRestAndReachesTheProducer) {
  ActionQueue::block_size = 64;
  ActionQueue q(failing);
  bool thrown = false;
  try {
    for (int i = 0; i < 2000; ++i) add(q, i == 100 ? "fail" : "r");
    q.finish();
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  q.discard();
  EXPECT_EQ(ran.back(), "fail");
  EXPECT_LE(ran.size(), 101u);
  ran.clear();
  add(q, "after");
  q.finish();
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
}

#if !defined(__SANITIZE_ADDRESS__)
// A block that cannot be had is not counted as one in use: otherwise, after
// as many failures as there may be blocks, the producer would wait for ever.
TEST_F(ActionQueueTest, BlockThatCannotBeAllocatedIsNotKept) {
  ActionQueue::block_size = 64;
  ActionQueue q(collect);
  for (int attempt = 0; attempt < 8; ++attempt) {
    add(q, "x");
    EXPECT_THROW(q.reserve(std::size_t{1} << 62), std::bad_alloc);
  }
  add(q, "y");
  q.finish();
  EXPECT_EQ(ran.back(), "y");
}
#endif

}  // namespace
}  // namespace kestrane
