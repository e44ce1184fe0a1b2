#include "driver/pieces.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/action_queue.h"
#include "netlist/equations.h"
#include "netlist/netlist.h"
#include "netlist/short_copy.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {

std::uint64_t piece_size = std::uint64_t{128} << 10;
void (*before_piece)(std::uint64_t start) = nullptr;

namespace {

constexpr std::uint64_t to_the_end = UINT64_MAX;
// More threads would hold more pieces in memory than they gain.
constexpr unsigned most_workers = 8;
// A piece whose end is in doubt is joined with the next one and translated
// again this many times before the rest goes on one thread.
constexpr int most_extensions = 3;

bool usable(std::uint64_t size) { return size >= 4 * piece_size; }

struct ScannerFatal {
  const char* message;
};
[[noreturn]] void throw_scanner_fatal(const char* message) {
  throw ScannerFatal{message};
}

// One piece: the bytes it starts with, read from start up to end (or the
// end of the file), translated into records and a body of its own whose
// intermediate signals count from 0.
struct Piece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::int64_t temp_base = 0;  // the number of its first intermediate signal
  NetlistRecords records;
  OutputStream body;
  std::string echo;
  RangeEnd outcome;
  bool failed = false;  // memory ran out, or the scanner stopped
  // Once joined: its body numbered as the run's, written by a thread into
  // one of the joiner's buffers.
  bool numbering = false;  // what the thread is to do next
  std::int64_t shift = 0;  // to the numbers of its intermediate signals
  OutputStream* numbered = nullptr;
  bool numbered_failed = false;
  bool done = false;  // under the pool's lock, each job in turn
};

// With temp_base the run's own count, the piece's numbers are final and
// need no notes.
// A body larger than this many times its piece's bytes fails the piece,
// and the rest of the text is translated on one thread, writing as it
// goes: wide covers would otherwise hold memory that follows the file.
constexpr std::uint64_t most_body_per_byte = 3;

std::size_t most_body(const Piece& piece) {
  const std::uint64_t bytes =
      piece.end == to_the_end ? piece_size : piece.end - piece.start;
  const std::uint64_t most =
      most_body_per_byte * std::max(bytes, piece_size) + 4096;
  return most < SIZE_MAX ? static_cast<std::size_t>(most) : SIZE_MAX;
}

void translate_piece(int source, Piece& piece, std::int64_t temp_base = 0) {
  piece.failed = false;
  try {
    if (before_piece != nullptr) before_piece(piece.start);
    piece.records.restart();
    piece.temp_base = temp_base;
    piece.records.records_temp_uses = temp_base == 0;
    piece.records.temp_counter = temp_base;
    piece.records.temp_names.start_at(temp_base);
    piece.body.keep_in_memory(most_body(piece));
    piece.echo.clear();
    SourceRange range;
    range.from_offset = true;
    range.offset = piece.start;
    range.length =
        piece.end == to_the_end ? to_the_end : piece.end - piece.start;
    range.echo = &piece.echo;
    range.keep_error = true;
    piece.outcome = translate_range(source, range, piece.records, piece.body);
  } catch (const ScannerFatal&) {
    piece.failed = true;
  } catch (const std::bad_alloc&) {
    piece.failed = true;
  } catch (const std::length_error&) {
    piece.failed = true;
  }
}

void number_piece(Piece& piece);

// The threads that translate pieces, in the order they are given.
class PiecePool {
 public:
  explicit PiecePool(int source) : source_(source) {}
  ~PiecePool() { stop(); }
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // Starts up to n threads; as many as the process may start. Their
  // stacks are small: a parse keeps its deep state on the heap, and the
  // threads' address space counts against a limit the run may meet.
  unsigned start(unsigned n) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return 0;
    ::pthread_attr_setstacksize(&attributes, stack_size);
    threads_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      pthread_t thread;
      if (::pthread_create(&thread, &attributes, &PiecePool::run, this) != 0)
        break;
      threads_.push_back(thread);
    }
    ::pthread_attr_destroy(&attributes);
    return static_cast<unsigned>(threads_.size());
  }

  // The piece's translation, after those given before; or the numbering
  // of a joined piece's body, before any translation, as the joiner waits
  // for it.
  void submit(Piece& piece, bool numbering = false) {
    std::lock_guard<std::mutex> hold(mutex_);
    piece.done = false;
    piece.numbering = numbering;
    if (numbering)
      pending_.push_front(&piece);
    else
      pending_.push_back(&piece);
    ready_.notify_one();
  }

  void wait(Piece& piece) {
    std::unique_lock<std::mutex> hold(mutex_);
    finished_.wait(hold, [&] { return piece.done; });
  }

  // Drops what no thread has taken and waits for the rest.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      pending_.clear();
      ready_.notify_all();
    }
    for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
    threads_.clear();
  }

 private:
  static constexpr std::size_t stack_size = std::size_t{512} << 10;

  static void* run(void* pool) {
    static_cast<PiecePool*>(pool)->work();
    return nullptr;
  }

  void work() {
    scanner_fatal_handler = throw_scanner_fatal;
    for (;;) {
      Piece* piece;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        ready_.wait(hold, [&] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        piece = pending_.front();
        pending_.pop_front();
      }
      if (piece->numbering)
        number_piece(*piece);
      else
        translate_piece(source_, *piece);
      std::lock_guard<std::mutex> hold(mutex_);
      piece->done = true;
      finished_.notify_all();
    }
  }

  int source_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable finished_;
  std::deque<Piece*> pending_;
  bool stopping_ = false;
  std::vector<pthread_t> threads_;
};

bool starts_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '\\';
}

constexpr std::size_t window_size = 4096, most_windows = 16;

// Where the next piece begins: the start of a line from `from` on, best
// one that begins a pragma or a comment ("--"), else one after a line that
// ends in ';' and begins a name, else any; where the text nearby has no
// line end, `from` itself. to_the_end at the end of the file. A wrong guess
// costs time, never bytes: the piece before shows whether its text ended
// between statements.
std::uint64_t next_cut(int source, std::uint64_t from, char* window) {
  std::uint64_t at = from;
  for (std::size_t w = 0; w < most_windows; ++w) {
    ssize_t got;
    do got = ::pread(source, window, window_size, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return to_the_end;
    const auto n = static_cast<std::size_t>(got);
    std::size_t after_statement = 0, any = 0;
    for (std::size_t q = 1; q < n; ++q) {
      if (window[q - 1] != '\n') continue;
      if (window[q] == '-' && q + 1 < n && window[q + 1] == '-') return at + q;
      if (any == 0) any = q;
      if (after_statement != 0 || !starts_name(window[q])) continue;
      std::size_t b = q - 1;
      while (b > 0 && (window[b - 1] == ' ' || window[b - 1] == '\t' ||
                       window[b - 1] == '\r'))
        --b;
      if (b > 0 && window[b - 1] == ';') after_statement = q;
    }
    if (after_statement != 0) return at + after_statement;
    if (any != 0) return at + any;
    at += n;
  }
  return from;
}

enum class Verdict { final, between_statements, in_doubt, failed };

// Whether what a piece gives is what one thread gives over its bytes, and
// whether the text after it may be translated as a piece of its own. A
// piece that failed (memory ran out, the scanner stopped) is translated
// again on one thread, with the others' memory given back.
Verdict verdict_of(const Piece& piece) {
  if (piece.failed) return Verdict::failed;
  if (piece.end == to_the_end || piece.outcome.ended_at_byte_26)
    return Verdict::final;
  // A parse that stopped before its end came in view stopped where it would
  // over the whole text.
  if (piece.outcome.result != 0)
    return piece.outcome.reached_end ? Verdict::in_doubt : Verdict::final;
  return piece.outcome.between_tokens ? Verdict::between_statements
                                      : Verdict::in_doubt;
}

constexpr std::string_view temp_prefix = TempNames::prefix;

// The decimal digits of value, put before end; gives where they begin.
char* put_digits(char* end, std::uint64_t value) {
  static constexpr char pairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334"
      "3536373839404142434445464748495051525354555657585960616263646566676869"
      "707172737475767778798081828384858687888990919293949596979899";
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, pairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// The piece's body written to out, its intermediate signals numbered
// shift on from those it was written with. Built in out's buffer: a
// piece holds thousands of them.
void put_numbered(const Piece& piece, std::uint64_t shift, OutputStream& out) {
  const std::string_view text = piece.body.memory_text();
  const std::vector<TempUse>& uses = piece.records.temp_uses;
  if (shift == 0 || uses.empty()) return out.write_long(text);
  // The longest name: the prefix, 20 digits and '_'.
  constexpr std::size_t most_name = temp_prefix.size() + 21;
  std::size_t at = 0;
  for (const TempUse& use : uses) {
    const std::size_t before = use.offset - at;
    char* const start = before < OutputStream::direct_size
                            ? out.reserve(before + most_name)
                            : nullptr;
    char* put = start;
    if (start == nullptr) {
      out.write_long(text.substr(at, before));
      put = out.reserve(most_name);
    } else {
      copy_short(put, text.data() + at, before);
      put += before;
    }
    char* const name = put;
    char digits[24];
    char* const digits_end = digits + sizeof digits;
    char* const first =
        put_digits(digits_end, shift + static_cast<std::uint64_t>(use.number));
    const auto count = static_cast<std::size_t>(digits_end - first);
    std::memcpy(put, temp_prefix.data(), temp_prefix.size());
    copy_short(put + temp_prefix.size(), first, count);
    put[temp_prefix.size() + count] = '_';
    put += temp_prefix.size() + count + 1;
    out.commit(static_cast<std::size_t>(put - (start ? start : name)));
    // The name as written ends at the '_' after its digits.
    at = use.offset + temp_prefix.size();
    while (text[at] != '_') ++at;
    ++at;
  }
  out.write_long(text.substr(at));
}

// On a piece's thread: its body numbered into piece.numbered.
void number_piece(Piece& piece) {
  piece.numbered_failed = false;
  try {
    piece.numbered->keep_in_memory();
    put_numbered(piece, static_cast<std::uint64_t>(piece.shift),
                 *piece.numbered);
  } catch (const std::bad_alloc&) {
    piece.numbered_failed = true;
  }
}

// What the piece adds to the run's records but its body and its echo,
// which are written once its body is numbered; the shift it takes.
void join_records(Piece& piece) {
  piece.shift = netlist.temp_counter - piece.temp_base;
  netlist.temp_counter += piece.records.temp_counter - piece.temp_base;
  const NameTable& clocks = piece.records.clock_table;
  for (int i = 0; i < clocks.count(); ++i)
    netlist.clock_table.find_or_add(clocks.name(i));
  if (piece.records.latch_library_used) netlist.latch_library_used = 1;
}

// Whether the piece's body must be numbered again.
bool needs_numbers(const Piece& piece) {
  return piece.shift != 0 && !piece.records.temp_uses.empty();
}

// The joined piece's body and echo, in order.
void write_joined(const Piece& piece) {
  if (!needs_numbers(piece))
    body_file.write_long(piece.body.memory_text());
  else if (piece.numbered_failed)
    put_numbered(piece, static_cast<std::uint64_t>(piece.shift), body_file);
  else
    body_file.write_long(piece.numbered->memory_text());
  if (!piece.echo.empty())
    std::fwrite(piece.echo.data(), 1, piece.echo.size(), stdout);
}

// The rest of the text from offset on, as a stream is translated: the
// actions beside the parse on a second thread.
int translate_rest(int source, std::uint64_t offset, long long lines_before) {
  netlist.temp_names.start_at(netlist.temp_counter);
  SourceRange range;
  range.from_offset = true;
  range.offset = offset;
  range.first_line = lines_before + 1;
  return parse_design(source, range);
}

}  // namespace

// Under a limit of address space the threads' stacks and the allocator's
// arenas for them would take what the limit leaves to the translation.
unsigned threads_for_pieces(std::uint64_t size) {
  if (!usable(size)) return 1;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
    return 1;
  return std::max(ActionQueue::usable_cores(), 1u);
}

int translate_in_pieces(int source, unsigned cores) {
  PiecePool pool(source);
  const unsigned workers = pool.start(std::min(cores, most_workers));
  if (workers == 0) return translate_rest(source, 0, 0);

  // Pieces given out and not yet joined, oldest first, and those free.
  const std::size_t most_pieces = workers + 2;
  std::deque<std::unique_ptr<Piece>> out;
  std::vector<std::unique_ptr<Piece>> spare;
  std::uint64_t given_to = 0;
  bool gave_last = false;
  const std::unique_ptr<char[]> window(new char[window_size]);
  auto give_out = [&] {
    while (!gave_last && out.size() < most_pieces) {
      std::unique_ptr<Piece> piece;
      if (spare.empty()) {
        piece = std::make_unique<Piece>();
      } else {
        piece = std::move(spare.back());
        spare.pop_back();
      }
      piece->start = given_to;
      piece->end = next_cut(source, given_to + piece_size, window.get());
      gave_last = piece->end == to_the_end;
      given_to = piece->end;
      pool.submit(*piece);
      out.push_back(std::move(piece));
    }
  };

  // The piece joined last, its body not yet written: written while a
  // thread numbers the next one's, each into one of two buffers.
  std::unique_ptr<Piece> held;
  OutputStream numbered[2];
  int next_buffer = 0;
  auto write_held = [&] {
    if (!held) return;
    if (needs_numbers(*held)) pool.wait(*held);
    write_joined(*held);
    spare.push_back(std::move(held));
  };
  // Every thread stopped, what is joined written.
  auto finish = [&] {
    write_held();
    pool.stop();
  };

  long long lines_before = 0;
  for (;;) {
    give_out();
    Piece& piece = *out.front();
    pool.wait(piece);
    Verdict verdict = verdict_of(piece);
    for (int extended = 0; verdict == Verdict::in_doubt; ++extended) {
      if (extended == most_extensions) break;
      // The next piece began inside a statement: this one takes its bytes.
      if (out.size() < 2) give_out();
      Piece& next = *out[1];
      pool.wait(next);
      piece.end = next.end;
      spare.push_back(std::move(out[1]));
      out.erase(out.begin() + 1);
      scanner_fatal_handler = throw_scanner_fatal;
      translate_piece(source, piece);
      scanner_fatal_handler = nullptr;
      verdict = verdict_of(piece);
    }
    // An input named as an intermediate signal may be one of this run's:
    // the piece is translated again with the run's numbers.
    if (verdict != Verdict::failed && piece.records.met_temp_like_name &&
        piece.temp_base != netlist.temp_counter) {
      scanner_fatal_handler = throw_scanner_fatal;
      translate_piece(source, piece, netlist.temp_counter);
      scanner_fatal_handler = nullptr;
      verdict = verdict_of(piece);
    }
    if (verdict == Verdict::in_doubt || verdict == Verdict::failed) {
      const std::uint64_t start = piece.start;
      finish();
      out.clear();
      spare.clear();
      return translate_rest(source, start, lines_before);
    }
    join_records(piece);
    if (needs_numbers(piece)) {
      piece.numbered = &numbered[next_buffer];
      next_buffer ^= 1;
      pool.submit(piece, true);
    }
    write_held();
    held = std::move(out.front());
    out.pop_front();
    if (verdict == Verdict::final) {
      const RangeEnd outcome = piece.outcome;
      finish();
      if (outcome.result != 0)
        report_parse_error(lines_before + outcome.error_line);
      return outcome.result;
    }
    lines_before += piece.outcome.line - 1;
  }
}

}  // namespace kestrane
