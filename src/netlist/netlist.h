// Netlist generation: the actions that write the BLIF body during the parse,
// and the run-wide records they keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/action_points.h"
#include "netlist/action_queue.h"
#include "netlist/equations.h"
#include "netlist/name_table.h"
#include "netlist/output_stream.h"
#include "netlist/short_copy.h"

namespace kestrane {

// Receives every line of the netlist body.
extern OutputStream body_file;

// Where an intermediate signal's name stands in a body: its offset and the
// number it was written with.
struct TempUse {
  std::uint64_t offset;
  std::int64_t number;
};

// The run-wide records of netlist generation.
struct NetlistRecords {
  // Distinct clock names of all storage elements, in order of first use.
  NameTable clock_table;
  // Set once the design holds a storage element: the output then names the
  // cell library.
  int latch_library_used = 0;
  // The number of the next intermediate signal; never reset within a run.
  std::int64_t temp_counter = 0;
  // Working records of the equations: the name of the next intermediate
  // signal, the expression being translated with those around it (levels
  // are kept after use, so steady translation allocates nothing), and a
  // row of '-' as wide as the widest cover so far.
  TempNames temp_names;
  ContextStack context_stack;
  std::string cover_row;
  // Set for a piece of a translation, whose intermediate signals are
  // numbered again when it is joined: each name of one is noted, in the
  // order of the body.
  bool records_temp_uses = false;
  std::vector<TempUse> temp_uses;
  // Set there when an input's name has the form of an intermediate
  // signal's: it may then be one of them, by number, which the piece's
  // numbers do not show.
  bool met_temp_like_name = false;

  // As at the start of a run, keeping the storage that translation reuses:
  // a thread's next piece then allocates nothing it had before.
  void restart() {
    clock_table.clear();
    latch_library_used = 0;
    temp_counter = 0;
    temp_names.reset();
    context_stack.clear();
    records_temp_uses = false;
    temp_uses.clear();
    met_temp_like_name = false;
  }
};
extern NetlistRecords netlist;

// Drops the actions not yet run, releases every record of a run and puts
// the run-wide state back as at program start.
void reset_netlist();

namespace queued {
extern ActionQueue queue;
}  // namespace queued

// The actions of the parse: queues the one bound to an action point
// (language/action_points.def), with text, the name or comment just read,
// where it takes one; for Pin the name is the pin-th marked name of the
// body of storage_kinds[kind]. The actions run in order beside the parse:
// finish_actions() returns once every one of them has run.
//
// A record is the action point, for a pin its kind and pin bytes, then for
// one that carries text the text's length and its bytes.
namespace queued {

// The queue's write position, held by the parse in registers over a run of
// records. It is handed back to the queue (sync) before anything else may
// look at the queue: a call that can end the process, such as the token
// read, a text run in place, a return.
class Writer {
 public:
  Writer() {
    take();
    queue.watch_producer(&put_);
  }
  ~Writer() { queue.watch_producer(nullptr); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  [[gnu::always_inline]] void sync() const { queue.set_put(put_); }
  // After the queue was used without this writer.
  [[gnu::always_inline]] void take() {
    const ActionQueue::Span s = queue.span();
    put_ = s.put;
    end_ = s.end;
  }

  [[gnu::always_inline]] char* reserve(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - put_)) [[unlikely]] {
      const ActionQueue::Span s = queue.next_span(put_, n);
      put_ = s.put;
      end_ = s.end;
    }
    return put_;
  }
  [[gnu::always_inline]] void commit(std::size_t n) { put_ += n; }

  // Whether n one-byte records fit without reserve's check.
  [[gnu::always_inline]] bool has_room(std::size_t n) const {
    return n <= static_cast<std::size_t>(end_ - put_);
  }
  [[gnu::always_inline]] char* put() const { return put_; }

 private:
  char* put_;
  char* end_;
};

[[gnu::always_inline]] inline void add(Writer& w, ActionPoint point) {
  *w.reserve(1) = static_cast<char>(point);
  w.commit(1);
}

// add for a point that carries nothing, where Writer::has_room has made
// sure of the room.
[[gnu::always_inline]] inline void add_in_room(Writer& w, ActionPoint point) {
  *w.put() = static_cast<char>(point);
  w.commit(1);
}

// A text longer than this is not copied into the queue: its action runs at
// once on the parse's thread, after every record before it, so that a huge
// name or comment costs no third copy beside the scanner's two.
inline constexpr std::size_t copied_text_limit = std::size_t{256} << 10;

void run_in_place(ActionPoint point, std::string_view text, int kind, int pin);

// The length of a queued text: four bytes, as no longer one is queued.
using TextLength = std::uint32_t;
static_assert(copied_text_limit <= TextLength{0xFFFFFFFF});

// Copies a text of n bytes, n no more than 16, from a buffer that holds 16,
// into the queue in one 16-byte move: the block has ActionQueue::overrun
// bytes past its end.
[[gnu::always_inline]] inline void copy_text16(char* to, const char* from) {
  static_assert(ActionQueue::overrun >= 16);
  char bytes[16];
  std::memcpy(bytes, from, 16);
  std::memcpy(to, bytes, 16);
}

// readable: the bytes that can be read at text.data() whatever its size.
template <std::size_t readable>
[[gnu::always_inline]] inline void add(Writer& w, ActionPoint point,
                                       std::string_view text, int kind,
                                       int pin) {
  if (text.size() > copied_text_limit) [[unlikely]] {
    w.sync();
    run_in_place(point, text, kind, pin);
    w.take();
    return;
  }
  const bool has_pin = carries(point) == Carries::PIN_AND_TEXT;
  const std::size_t head = has_pin ? 3 : 1;
  const auto size = static_cast<TextLength>(text.size());
  const std::size_t n = head + sizeof size + size;
  char* p = w.reserve(n);
  p[0] = static_cast<char>(point);
  if (has_pin) {
    p[1] = static_cast<char>(kind);
    p[2] = static_cast<char>(pin);
  }
  std::memcpy(p + head, &size, sizeof size);
  if (readable >= 16 && size <= 16)
    copy_text16(p + head + sizeof size, text.data());
  else
    copy_short(p + head + sizeof size, text.data(), size);
  w.commit(n);
}

}  // namespace queued

// readable as for queued::add: a caller that knows its text's buffer can
// let a short text go in one move.
template <std::size_t readable = 0>
[[gnu::always_inline]] inline void queue_action(queued::Writer& w,
                                                ActionPoint point, int kind,
                                                int pin,
                                                std::string_view text) {
  if (carries(point) == Carries::NOTHING)
    queued::add(w, point);
  else
    queued::add<readable>(w, point, text, kind, pin);
}
inline void finish_actions() { queued::queue.finish(); }

}  // namespace kestrane
