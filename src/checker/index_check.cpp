/*
 * Turns the words of an entity index into port lists, name sets and findings, then compares those
 * ports with the names a design drives and uses. load_index() picks by file type whether to open
 * the path, and read_index() feeds the words to an IndexReader, whose callbacks carry the state of
 * the current list from one word to the next. Once the last word is in, the reader's finish()
 * builds the sets of input and output names. check_header() and check_ports() work on the
 * resulting PortIndex, and both first ask same_file() whether the index is the design itself. A
 * NameSet answers about bus bits only after its own finish() has sorted and joined its runs.
 */
#include "checker/index_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "checker/check.h"

namespace kestrane::check {

namespace {

// Text in a message: in quotes, with control bytes written as \xHH so that
// a finding stays one line. A word of the index may be of any length; a
// long one is shown by its start.
constexpr std::size_t longest_shown = 100;

// The cut comes before the escaping, so a \xHH is never split, and the limit counts bytes of the
// word, not of the output. A word of 100 bytes is shown whole; one of 101 shows its first 100 and
// "...".
std::string shown_word(std::string_view text) {
  const bool cut = text.size() > longest_shown;
  if (cut) text = text.substr(0, longest_shown);
  return "'" + escaped_text(text) + (cut ? "...'" : "'");
}

std::string where(IndexPlace at) {
  return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The directive without its blank, for messages.
std::string directive_word(IndexConstruct construct) {
  std::string_view d = directive_of(construct);
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  return std::string(d);
}

// The last word is joined by " or ", the others by commas: three words give "'a', 'b' or 'c'".
std::string keyword_list() {
  std::string out;
  for (std::size_t k = 0; k < index_keywords.size(); ++k) {
    if (k > 0) out += k + 1 == index_keywords.size() ? " or " : ", ";
    out += shown_word(index_keywords[k].word);
  }
  return out;
}

// The keyword that a word which opens no construct was most likely meant
// to be: the same but for case, a ':' after it, or one edit.
const IndexKeyword* resembled_keyword(std::string_view word) {
  // A word may be of any length, so a long one is turned away before it is copied or compared.
  if (word.size() > 12) return nullptr;
  std::string folded;
  for (const char c : word)
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  while (!folded.empty() && folded.back() == ':') folded.pop_back();
  // The first keyword within one edit wins, so the order of index_keywords settles a tie. With a
  // limit of 1, a word further off gives 2 and is passed over.
  for (const IndexKeyword& k : index_keywords)
    if (edit_distance_within(folded, k.word, 1) <= 1) return &k;
  return nullptr;
}

// The place just past a word that starts at this place, on the same line: 3:5 and a length of 1
// give 3:6.
IndexPlace after(IndexPlace at, std::size_t length) {
  return {at.line, at.column + static_cast<long long>(length)};
}

// A word for a message, which shows only its start: a word may be of any
// length, and is not copied whole.
void keep(std::string& into, std::string_view word) {
  // One byte more than is shown is kept, so that shown_word() still sees that the word was too
  // long and adds its "...".
  into.assign(word.substr(0, longest_shown + 1));
}

// Reads the words as the header writer does, and says where the header it
// writes is not what the words most likely meant.
class IndexReader final : public IndexEvents {
 public:
  // The index is borrowed and must outlive the reader: ports, model name and findings go straight
  // into it as the words arrive.
  explicit IndexReader(PortIndex& index) : index_(index) {}

  // Begins a construct and clears what belongs to the list before it. previous_ and the last_
  // fields are left alone, because bare_opener() needs them to say what the unexpected word
  // follows.
  void construct(IndexConstruct construct, std::string_view opener,
                 IndexPlace at) override {
    if (construct == IndexConstruct::bare) {
      // When the finding just made already accounts for this line, its message is extended, so
      // that one slip gives one finding. The reset below lets only the very next construct do so.
      if (explains_next_)
        index_.findings[*explains_next_].message +=
            ", and " + shown_word(opener) +
            " after it opens a line with no directive";
      else
        bare_opener(opener, at);
    }
    explains_next_.reset();
    // Counted at the opening word, not at the name, so that an index that ends right after it gets
    // the message of cut_short() and not also the one about naming no entity.
    if (construct == IndexConstruct::model) ++entities_;
    current_ = construct;
    keep(opener_, opener);
    opener_at_ = at;
    names_ = 0;
    range_.clear();
    // Null for an entity and for a bare list: the names of a bare list are still checked, but they
    // are stored as no port.
    list_ = construct == IndexConstruct::inputs    ? &index_.inputs
            : construct == IndexConstruct::outputs ? &index_.outputs
                                                   : nullptr;
  }

  // Keeps the first entity's name only; a later one is reported at its opening word and leaves
  // index_.model as it was.
  void model(std::string_view name, IndexPlace at) override {
    if (!index_.model) {
      index_.model = std::string(name);
      index_.model_at = at;
    } else {
      add(opener_at_, Severity::warning, "index-entity",
          "a second entity: the translator writes a second .model line, "
          "which begins another model; the first entity is at " +
              where(index_.model_at));
    }
    // A keyword in the place of the name means that the name was left out. The keyword is used up
    // as the name, so the word after it may open a line with no directive.
    model_is_keyword_ = construct_of(name) != IndexConstruct::bare;
    model_line_ = at.line;
    if (model_is_keyword_) {
      add(at, Severity::error, "index-entity",
          "the entity has no name: the translator takes " + shown_word(name) +
              " for it");
      // The finding is remembered by its position, which stays right when the vector grows and
      // moves its elements.
      explains_next_ = index_.findings.size() - 1;
    }
    previous_ = Previous::model;
  }

  // The kept word also serves as a flag: while range_ is not empty, cut_short(), list_end() and
  // check_name() know that the list began with a range.
  void range(std::string_view word, const IndexRange& range,
             IndexPlace at) override {
    keep(range_, word);
    range_at_ = at;
    check_range(word, range, at);
  }

  // The order matters. The port is stored first, because flag_port() marks the last one in the
  // list; check_name() runs before note_name(), because it takes names_ > 0 to mean that another
  // name came before this one.
  void name(std::string_view name, bool, IndexPlace at) override {
    if (list_) list_->push_back({std::string(name), false, 0, 0, at});
    check_name(name, at);
    note_name(name, at);
  }

  // The steps of name() in the same order, for a port with the bounds low to high.
  void bus_name(std::string_view name, std::int64_t low, std::int64_t high,
                IndexPlace at) override {
    if (list_) list_->push_back({std::string(name), true, low, high, at});
    check_name(name, at);
    note_name(name, at);
  }

  // Picks the message by how far the construct got: a name was read and its comma wants another,
  // only a range was read, or nothing after the opening word. The finding points at the last word
  // that was read.
  void cut_short() override {
    if (current_ == IndexConstruct::model) {
      add(opener_at_, Severity::warning, "index-end",
          "the index ends after " + shown_word(opener_) +
              ": the model gets no name and no .model line");
      return;
    }
    // A bare list is an error of its own already.
    if (current_ == IndexConstruct::bare) return;
    const std::string line = directive_word(current_);
    if (names_ > 0)
      add(last_at_, Severity::warning, "index-end",
          "the index ends after " + shown_word(last_ + ",") +
              ", where the comma calls for another name");
    else if (!range_.empty())
      add(range_at_, Severity::warning, "index-end",
          "the index ends after the range " + shown_word(range_) +
              ": the translator writes an " + line + " line with no port");
    else
      add(opener_at_, Severity::warning, "index-end",
          "the index ends after " + shown_word(opener_) +
              ": the translator writes an " + line + " line with no port");
  }

  // Closes a list. A port that already carries a finding gets no second one here, and flag_port()
  // has to run before list_ is cleared, or it would mark nothing.
  void list_end() override {
    // The list's line ends just after its last name when it is no bus.
    if (names_ > 0 && range_.empty() && last_backslash_ &&
        !(list_ && list_->back().flagged)) {
      add(last_at_, Severity::warning, "index-name",
          shown_word(last_) +
              " ends the line with '\\', with which BLIF readers join the "
              "next line to it");
      flag_port();
    }
    // The last_ fields keep their values past the end of the list, since a missing comma shows
    // only when the next word turns out to open no construct.
    previous_ = Previous::list;
    list_ = nullptr;
  }

  // What only the whole file shows.
  void finish() {
    // A misspelt entity keyword has been reported at its own place, so the general message would
    // only repeat it.
    if (entities_ == 0 && !entity_misspelt_)
      add({1, 1}, Severity::warning, "index-entity",
          "the index names no entity: the netlist has no .model line");
    // Both lists are complete by now, which the sets need: they hold views of the names stored in
    // these vectors.
    list_ports(index_.inputs, index_.input_names, "an input");
    list_ports(index_.outputs, index_.output_names, "an output");
  }

 private:
  // What came to its end before the current construct; bare_opener() judges a stray word by it.
  enum class Previous { none, model, list };

  void add(IndexPlace at, Severity severity, const char* check,
           std::string message) {
    index_.findings.push_back(
        {index_.path, at.line, at.column, severity, std::move(message), check});
  }

  // The port just listed carries a finding of its own.
  void flag_port() {
    // check_ports() skips a flagged port, so that a misread name is not reported again as undriven
    // or unused. In a bare list there is no stored port to mark.
    if (list_) list_->back().flagged = true;
  }

  // Records the name for messages that come after it. last_ may be cut to 101 bytes, so the full
  // length is kept apart: a name of 250 bytes still has its missing comma placed at its real end.
  void note_name(std::string_view name, IndexPlace at) {
    keep(last_, name);
    last_size_ = name.size();
    // An extended name of the design is written with a closing '\\'.
    last_backslash_ = name.size() > 0 && name.back() == '\\' &&
                      !(name.size() > 1 && name[0] == '\\');
    last_at_ = at;
    // Only after a plain name is a missing or detached comma a likely slip; after a keyword or a
    // range word something else went wrong.
    last_plain_ = construct_of(name) == IndexConstruct::bare &&
                  (name.empty() || name[0] != index_range_open);
    ++names_;
  }

  // A word that opens no construct: its list becomes a line with no
  // directive. What the author most likely meant decides the message.
  void bare_opener(std::string_view word, IndexPlace at) {
    // The likely causes are tried from the most telling to the least, and the first that fits ends
    // the search. The keyword test comes before the missing comma, or a misspelt keyword after a
    // list would be taken for one more name of that list.
    const bool after_list = previous_ == Previous::list;
    const std::string line = " opens a line with no directive";
    // In "a , b" the word a has no comma of its own, so it ends the list, and the comma alone
    // opens the next line.
    if (word == std::string_view(&index_name_separator, 1) && after_list &&
        last_plain_) {
      add(at, Severity::error, "index-comma",
          "this comma stands apart from " + shown_word(last_) +
              ": the list ends at " + shown_word(last_) + ", and the comma" +
              line);
      return;
    }
    if (const IndexKeyword* k = resembled_keyword(word)) {
      // Once set it stays set, whatever other words are misspelt later, because finish() asks
      // about the whole index.
      entity_misspelt_ =
          entity_misspelt_ || k->construct == IndexConstruct::model;
      add(at, Severity::error, "index-keyword",
          shown_word(word) + " is not the keyword " + shown_word(k->word) +
              ": the translator writes the " +
              (k->construct == IndexConstruct::model ? "word" : "list") +
              " after it as a line with no directive" +
              (k->construct == IndexConstruct::model
                   ? ", not as the model's name"
                   : ""));
      return;
    }
    if (after_list && last_plain_) {
      // The finding points at where the comma belongs, not at the stray word. For "a b" with a at
      // 3:5 it is placed at 3:6, and the message names b at 3:7.
      add(after(last_at_, last_size_), Severity::error, "index-comma",
          "expected '" + std::string(1, index_name_separator) +
              "' here: the list ends after " + shown_word(last_) + ", and " +
              shown_word(word) + " at " + where(at) + line);
      return;
    }
    // On the entity's line, a word after its name most likely belongs to it.
    if (previous_ == Previous::model && !model_is_keyword_ &&
        at.line == model_line_) {
      add(at, Severity::error, "index-entity",
          shown_word(word) + line +
              ": the entity's name is the one word before it");
      return;
    }
    add(at, Severity::error, "index-keyword",
        shown_word(word) + " is no keyword (" + keyword_list() +
            "): the translator writes the list after it as a line with no "
            "directive");
  }

  // Gives a name at most one finding: each branch that reports also flags the port and returns.
  // The tests run from a misread structure to a mere oddity of spelling.
  void check_name(std::string_view name, IndexPlace at) {
    if (construct_of(name) != IndexConstruct::bare) {
      std::string why;
      // names_ does not count this name yet, so above 0 it means that an earlier name ended with a
      // comma and so called for this one.
      if (names_ > 0)
        why = "the word before it ends with a comma";
      else if (!range_.empty())
        why = "the range " + shown_word(range_) + " before it calls for a name";
      else
        why = shown_word(opener_) + " at " + where(opener_at_) +
              " is followed by no name";
      add(at, Severity::error, "index-keyword",
          shown_word(name) +
              " is read as a port of this list, not as a keyword: " + why);
      // A keyword taken as a port without a comma after it ends the list, so the first name meant
      // for its own list opens a line with no directive. construct() adds that to this finding.
      explains_next_ = index_.findings.size() - 1;
      flag_port();
      return;
    }
    // This test has to stay ahead of those that read name[0], which an empty name does not have.
    if (name.empty()) {
      add(at, Severity::warning, "index-comma",
          "this comma stands alone: the translator writes an empty name "
          "here");
      flag_port();
      return;
    }
    // In "a, [1:0] b" the comma after a makes the range word a name. It has no comma itself, so
    // the list ends there and b opens a bare line, which this finding then explains.
    if (name[0] == index_range_open) {
      add(at, Severity::error, "index-range",
          shown_word(name) +
              " is read as a name: only the first word of a list is a range");
      explains_next_ = index_.findings.size() - 1;
      flag_port();
      return;
    }
    if (const std::size_t comma = name.find(index_name_separator);
        comma != std::string_view::npos) {
      // Builds the spelling to suggest, with a blank after each comma: "a,b,c" becomes "a, b, c".
      // Only the start is built, as shown_word() shows no more than that.
      std::string split;
      for (const char c : name.substr(0, longest_shown + 1)) {
        split += c;
        if (c == index_name_separator) split += ' ';
      }
      add(at, Severity::warning, "index-comma",
          shown_word(name) +
              " is one name: a comma ends a name only at the end of a word; "
              "write " +
              shown_word(split));
      flag_port();
      return;
    }
    // Looks for the first '#' without a '\\' right before it, and one is enough to report. "a#b"
    // is reported and "a\\#b" is not, while in "a\\#b#c" the search goes on to the second '#'.
    for (std::size_t i = name.find('#'); i != std::string_view::npos;
         i = name.find('#', i + 1)) {
      // An extended name of the design reaches the netlist as "\#".
      if (i > 0 && name[i - 1] == '\\') continue;
      add(at, Severity::warning, "index-name",
          shown_word(name) +
              " holds '#', where BLIF readers begin a comment, so they lose "
              "the rest of the line");
      flag_port();
      return;
    }
  }

  // A range word that the translator reads otherwise than it is written.
  void check_range(std::string_view word, const IndexRange& r, IndexPlace at) {
    // The bounds as the translator takes them, which most of the messages below set against the
    // word as written.
    const std::string as_read =
        "'[" + std::to_string(r.first) + ":" + std::to_string(r.second) + "]'";
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // Without a ':' there are three cases: no number at all, a second number after some other
    // separator, and one number alone.
    if (r.colon == std::string_view::npos) {
      if (!r.first_digits) {
        add(at, Severity::error, "index-range",
            "the range " + shown_word(word) +
                " holds no bound, which the translator reads as " + as_read +
                "; a range is one word, such as '[3:0]'");
        return;
      }
      // A second number after some other separator: [3..0], [3-0].
      std::size_t from = r.first_end;
      while (from < word.size() && !is_digit(word[from])) ++from;
      std::size_t to = from;
      while (to < word.size() && is_digit(word[to])) ++to;
      // For "[3..0]" first_end is 2, the second number lies from 4 to 5, and the pieces "[3", ":",
      // "0" and "]" give the suggestion "[3:0]".
      if (to > from) {
        add(at, Severity::error, "index-range",
            "the range " + shown_word(word) +
                " has no ':', so the translator reads it as " + as_read +
                ", one bit; write " +
                shown_word(std::string(word.substr(0, r.first_end)) + ":" +
                           std::string(word.substr(from, to - from)) + "]"));
        return;
      }
      // A lone number most likely meant a width: "[8]" is read as one bit, and the message offers
      // "[7:0]" for 8 bits. For 1 or less there is no such range to offer.
      const std::int64_t width = r.low;
      add(at, Severity::warning, "index-range",
          "the range " + shown_word(word) +
              " has no ':', so the translator reads it as " + as_read +
              ", one bit" +
              (width > 1 ? "; " + std::to_string(width) + " bits are '[" +
                               std::to_string(width - 1) + ":0]'"
                         : std::string()));
      return;
    }
    if (!r.first_digits || !r.second_digits) {
      add(at, Severity::warning, "index-range",
          "the range " + shown_word(word) + " has no number " +
              (r.first_digits ? "after" : "before") +
              " ':', which the translator reads as 0: it gives " + as_read);
      return;
    }
    if (r.saturated) {
      add(at, Severity::warning, "index-range",
          "a bound of the range " + shown_word(word) +
              " is beyond the int range: the translator reads " + as_read);
      return;
    }
    // What the translator passes over: the text between the first number and the ':' if there is
    // some, else what follows the second number. "[3:0]" leaves just "]" and is fine, "[3:0"
    // leaves nothing and gets a note, "[3:0]x" is reported for "x" and "[3x:0]" also for "x".
    std::string_view ignored = word.substr(r.second_end);
    if (r.colon != r.first_end)
      ignored = word.substr(r.first_end, r.colon - r.first_end);
    else if (ignored == "]")
      return;
    else if (ignored.empty()) {
      add(at, Severity::note, "index-range",
          "the range " + shown_word(word) + " lacks its ']'");
      return;
    } else if (ignored[0] == ']') {
      ignored.remove_prefix(1);
    }
    add(at, Severity::warning, "index-range",
        "the translator ignores " + shown_word(ignored) + " in the range " +
            shown_word(word) + " and reads " + as_read);
  }

  // The ports as a set, once every port is listed, so that the set's
  // views stay put. A port that the header lists twice in the same
  // direction, as a name, or as a bit of overlapping buses, or both, is
  // reported at its second listing.
  void list_ports(const std::vector<PortIndex::Port>& ports, NameSet& set,
                  const char* direction) {
    auto report = [&](const PortIndex::Port& again, std::string_view name,
                      const PortIndex::Port& first) {
      add(again.at, Severity::warning, "listed-twice",
          shown_word(name) + " is listed as " + direction +
              " a second time; its first listing is at " + where(first.at));
    };
    // The bits low to high, both included, that ports[port] lists.
    struct Run {
      std::int64_t low, high;
      std::size_t port;
    };
    // Gathers the runs of each bus by its base, so that a bus d and a single name "d(3)", which is
    // the run 3 to 3, are compared with each other.
    std::unordered_map<std::string_view, std::vector<Run>> buses;
    set.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const PortIndex::Port& p = ports[i];
      if (p.bus) {
        set.add_bus(p.name, p.low, p.high);
        buses[p.name].push_back({p.low, p.high, i});
      } else if (const auto bit = bus_bit(p.name)) {
        set.add_bus(bit->first, bit->second, bit->second);
        // The tag given to a plain name is its position in ports. check_ports() relies on this
        // when it uses a tag to index its own vectors.
        buses[bit->first].push_back({bit->second, bit->second, i});
      } else if (const auto first = set.add(p.name, i)) {
        report(p, p.name, ports[*first]);
      }
    }
    set.finish();
    // A port that overlaps several others is reported once.
    std::vector<bool> reported(ports.size());
    for (auto& [base, runs] : buses) {
      if (runs.size() < 2) continue;
      // Sorted by lowest bit, a run can overlap earlier ones only if it starts at or below the
      // furthest bit they reach, so one pass that remembers the furthest run finds the overlaps.
      std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.low != b.low ? a.low < b.low : a.port < b.port;
      });
      const Run* reach = &runs[0];  // the run that reaches furthest
      for (std::size_t i = 1; i < runs.size(); ++i) {
        const Run& run = runs[i];
        // With d listed as 7 to 0, then "d(3)", then d as 9 to 8, the runs in order are 0-7, 3-3
        // and 8-9. Run 3-3 starts within 0-7, so "d(3)" is reported; 8 lies past 7, so the third
        // is not, and it becomes the furthest.
        if (run.low <= reach->high) {
          // A bit that both hold, at the later listing.
          const bool later = run.port > reach->port;
          // The order of the bits need not be the order of the text, so the port listed later is
          // picked here, whichever of the two runs it has. run.low is a bit of both, as the
          // furthest run starts no higher.
          const std::size_t again = later ? run.port : reach->port;
          if (!reported[again]) {
            reported[again] = true;
            report(ports[again],
                   std::string(base) + "(" + std::to_string(run.low) + ")",
                   ports[later ? reach->port : run.port]);
          }
        }
        if (run.high > reach->high) reach = &run;
      }
    }
  }

  PortIndex& index_;
  // Points at the vector of the index that takes the names of the current list, or null where they
  // are not kept.
  std::vector<PortIndex::Port>* list_ = nullptr;
  IndexConstruct current_ = IndexConstruct::bare;
  Previous previous_ = Previous::none;
  std::string opener_;
  IndexPlace opener_at_;
  std::string range_;  // the range word of the list, if any
  IndexPlace range_at_;
  std::string last_;  // the list's last name so far
  std::size_t last_size_ = 0;
  // The last name ends in a '\\' that is not the closing one of an extended name: true for "a\\",
  // false for "\\a\\".
  bool last_backslash_ = false;
  IndexPlace last_at_;
  bool last_plain_ = false;  // no keyword and no range
  std::size_t names_ = 0;    // of the list so far
  bool model_is_keyword_ = false;
  long long model_line_ = 0;  // of the last entity's name
  std::size_t entities_ = 0;
  bool entity_misspelt_ = false;
  // A finding that explains the line with no directive that may follow.
  std::optional<std::size_t> explains_next_;
};

// The base of a port that is a bus or a bit of one.
std::optional<std::string_view> bus_of(const PortIndex::Port& p) {
  if (p.bus) return std::string_view(p.name);
  if (const auto bit = bus_bit(p.name)) return bit->first;
  return {};
}

// The bits, of the buses that ports list, that names, more or others hold.
NameSet bus_union(const std::vector<PortIndex::Port>& ports,
                  const std::vector<std::string_view>& names,
                  const std::vector<std::string_view>& more,
                  const std::vector<PortIndex::Port>& others) {
  // Only bases that ports list are collected, so that the set grows with the buses asked about and
  // not with every bus of the design.
  std::unordered_set<std::string_view> wanted;
  for (const PortIndex::Port& p : ports)
    if (const auto base = bus_of(p)) wanted.insert(*base);
  NameSet set;
  // With no bus among the ports, check_ports() never asks this set, so the names are not even
  // scanned.
  if (wanted.empty()) return set;
  auto add = [&](std::string_view name) {
    if (const auto bit = bus_bit(name); bit && wanted.count(bit->first))
      set.add_bus(bit->first, bit->second, bit->second);
  };
  for (const std::string_view name : names) add(name);
  for (const std::string_view name : more) add(name);
  // Ports of the other direction count as well, whole buses by their bounds and single bits by
  // their names.
  for (const PortIndex::Port& p : others) {
    if (!p.bus)
      add(p.name);
    else if (wanted.count(p.name))
      set.add_bus(p.name, p.low, p.high);
  }
  set.finish();
  return set;
}

Finding in_index(const PortIndex& index, IndexPlace at, Severity severity,
                 const char* check, std::string message) {
  return {index.path, at.line, at.column, severity, std::move(message), check};
}

// Line and column of the first byte 26 of a regular file's own bytes, and
// whether anything but blanks and line ends follows it: the text reader
// stops there, so the rest of the index is never read.
void check_end_of_text(int fd, off_t size, PortIndex& index) {
  // pread() takes its own offset, so the scan starts at the first byte although the descriptor has
  // been read before. The size bounds it, so a file that grows meanwhile is not followed.
  constexpr std::size_t block = 65536;
  const std::unique_ptr<char[]> buffer(new char[block]);
  off_t offset = 0;
  long long line = 1;
  long long column = 1;
  bool stopped = false;
  long long after = 0;  // bytes after the byte 26
  bool text_after = false;
  IndexPlace at;
  for (;;) {
    if (offset >= size) break;
    const ssize_t got =
        ::pread(fd, buffer.get(),
                static_cast<std::size_t>(std::min<off_t>(block, size - offset)),
                offset);
    // An interrupted read is tried again; any other failure, or an early end, closes the scan with
    // what has been seen so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    offset += got;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      // The scan goes on past the byte 26 because the message gives the number of bytes after it.
      // For "a", a line feed, the byte 26, a line feed and "b", the place is 2:1 and the count 2.
      // Were the last byte a blank, nothing would be reported.
      if (stopped) {
        ++after;
        text_after = text_after || !(c == ' ' || c == '\t' || c == '\r' ||
                                     c == '\n' || c == '\x1A');
      } else if (c == '\x1A') {
        stopped = true;
        at = {line, column};
      } else if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
  if (stopped && text_after)
    index.findings.push_back(
        in_index(index, at, Severity::warning, "after-end-of-text",
                 "a byte 26 ends the index here: the " + std::to_string(after) +
                     " bytes after it are not read"));
}

// What the translator does with an index it cannot take.
constexpr const char* stops =
    ": the translator stops before it reads the design, with \"Nie mozna "
    "odczytac pliku topent.idx!!!\"";

// Compares device and inode instead of the text of the paths, so that a link or another spelling
// of the path is recognised. It is false when no index was read or the design's path cannot be
// looked up.
bool same_file(const PortIndex& index, const std::string& path) {
  struct stat st {};
  return index.present && ::stat(path.c_str(), &st) == 0 &&
         st.st_dev == index.device && st.st_ino == index.inode;
}

}  // namespace

// Splits "d(3)" into the base "d" and the bit 3; the base is a view into name, so it lives no
// longer than that text. A name such as "d()" or "d(03)" gives nothing and is treated as a plain
// name.
std::optional<std::pair<std::string_view, std::int64_t>> bus_bit(
    std::string_view name) {
  // The last '(' counts, so the base may hold parentheses of its own. For "d(3)" it is at 1, and 4
  // - 1 - 2 leaves one character for the number.
  const std::size_t open = name.rfind('(');
  if (open == std::string_view::npos || name.back() != ')') return {};
  std::string_view digits = name.substr(open + 1, name.size() - open - 2);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  // As the translator writes an index: no sign but '-', no leading zero,
  // no "-0", within the int range.
  if (digits.empty() || digits.size() > 10 ||
      (digits[0] == '0' && (digits.size() > 1 || negative)))
    return {};
  // At most 10 digits get this far, which a 64-bit value holds with ease, so the int range can be
  // tested after the sum is made.
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return {};
  return std::pair{name.substr(0, open), value};
}

// Gives the tag of the earlier entry when a plain name is there already, and that first tag stays.
// A bus bit goes among the runs and gives nothing even when repeated, which is why list_ports()
// looks for overlaps itself.
std::optional<std::size_t> NameSet::add(std::string_view name,
                                        std::size_t tag) {
  if (const auto bit = bus_bit(name)) {
    add_bus(bit->first, bit->second, bit->second);
    return {};
  }
  const auto [at, fresh] = names_.emplace(name, tag);
  if (fresh) return {};
  return at->second;
}

// Only appends the run, bounds included. Until finish() has run, contains() and missing() would
// search unsorted runs.
void NameSet::add_bus(std::string_view base, std::int64_t low,
                      std::int64_t high) {
  buses_[base].runs.push_back({low, high});
}

// Sorts the runs of each bus and joins them in place; the write position never gets ahead of the
// run being read. Runs 0-3, 4-7 and 10-12 become 0-7 and 10-12, with before holding 0 and 8.
void NameSet::finish() {
  for (auto& [base, bits] : buses_) {
    auto& runs = bits.runs;
    std::sort(runs.begin(), runs.end());
    std::size_t kept = 0;
    for (const auto& run : runs) {
      // Runs that overlap or touch become one, so that the bit after each
      // run is one the set lacks.
      if (kept > 0 && run.first <= runs[kept - 1].second + 1) {
        runs[kept - 1].second = std::max(runs[kept - 1].second, run.second);
      } else {
        runs[kept++] = run;
      }
    }
    runs.resize(kept);
    bits.before.resize(kept);
    // before[i] is the number of bits in the runs ahead of run i, which lets missing() count
    // without adding up the runs each time. The sum is 64 bits wide because a run over the whole
    // int range holds 2^32 bits.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < kept; ++i) {
      bits.before[i] = total;
      total += runs[i].second - runs[i].first + 1;
    }
  }
}

// Finds plain names only: a bus bit is never entered in names_, so it gives nothing here.
std::optional<std::size_t> NameSet::tag(std::string_view name) const {
  const auto at = names_.find(name);
  if (at == names_.end()) return {};
  return at->second;
}

bool NameSet::contains(std::string_view name) const {
  if (const auto bit = bus_bit(name))
    return missing(bit->first, bit->second, bit->second).count == 0;
  return names_.find(name) != names_.end();
}

// Counts the bits from low to high that the set lacks and gives the first of them. With runs 0-7
// and 10-12, the range 6 to 11 is 6 bits wide; 10 bits of the set lie below 12 and 6 below 6, so 4
// are held, 2 are missing and the first is 8.
NameSet::Gap NameSet::missing(std::string_view base, std::int64_t low,
                              std::int64_t high) const {
  const std::int64_t width = high - low + 1;
  const auto at = buses_.find(base);
  if (at == buses_.end()) return {width, low};
  const auto& runs = at->second.runs;
  const auto& before = at->second.before;
  // The bits of the set below x.
  auto below = [&](std::int64_t x) -> std::int64_t {
    const auto next = std::upper_bound(
        runs.begin(), runs.end(), x - 1,
        [](std::int64_t v, const auto& run) { return v < run.first; });
    // Every run starts at x or above, so no bit lies below it.
    if (next == runs.begin()) return 0;
    const auto k = static_cast<std::size_t>(next - runs.begin()) - 1;
    return before[k] + std::min(runs[k].second, x - 1) - runs[k].first + 1;
  };
  // Two binary searches, however wide the range or many the bits.
  const std::int64_t count = width - (below(high + 1) - below(low));
  if (count == 0) return {0, 0};
  std::int64_t first = low;
  const auto next = std::upper_bound(
      runs.begin(), runs.end(), low,
      [](std::int64_t v, const auto& run) { return v < run.first; });
  // If low lies in a run, the first missing bit is the one just past that run. finish() has joined
  // runs that touch, so that bit is in no other run, and as count is not 0 it is no higher than
  // high.
  if (next != runs.begin() && std::prev(next)->second >= low)
    first = std::prev(next)->second + 1;
  return {count, first};
}

// Looks at the path first, then opens it, then looks at the descriptor. open_file gives a
// descriptor, or a negative number with errno set. Where no index text is taken in, present stays
// unset, and the state, the problem text or a finding tells why.
PortIndex load_index(const std::string& path, OpenToRead open_file) {
  PortIndex index;
  index.path = path;
  auto finding = [&](Severity severity, const char* check,
                     std::string message) {
    index.findings.push_back(
        in_index(index, {1, 1}, severity, check, std::move(message)));
  };
  // The type first: a FIFO or a device is never opened, not even to look.
  struct stat st {};
  // What the translator does when the index cannot be looked at or
  // opened: takes it for none where the user may not read it, else stops.
  auto not_opened = [&](int error) {
    // No finding is made here: the text goes into problem, from which check_header() says why the
    // design has no ports.
    if (error == EACCES) {
      index.problem = "cannot be read: " + std::string(std::strerror(error));
      return;
    }
    index.state = PortIndex::State::failed;
    finding(Severity::error, "unreadable-index",
            path + " cannot be opened (" + std::strerror(error) + ")" + stops);
  };
  if (::stat(path.c_str(), &st) != 0) {
    // errno is saved at once, since later calls may change it.
    const int error = errno;
    // A path that leads nowhere is simply no index, which check_header() reports for the design.
    if (error != ENOENT && error != ENOTDIR) not_opened(error);
    return index;
  }
  if (S_ISDIR(st.st_mode)) {
    index.problem = "is a directory, not an index";
    return index;
  }
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    index.state = PortIndex::State::unread;
    finding(Severity::warning, "unopened-index",
            path + (S_ISFIFO(st.st_mode)
                        ? " is a FIFO, which the checker does not open: the "
                          "translator waits for a writer before it reads the "
                          "design, and takes its header from what is written"
                        : " is a device, which the checker does not open: the "
                          "translator takes its header from what it reads "
                          "there"));
    return index;
  }
  if (!S_ISREG(st.st_mode)) {
    index.state = PortIndex::State::failed;
    finding(Severity::error, "unreadable-index",
            path +
                (S_ISSOCK(st.st_mode) ? " is a socket, which cannot be opened"
                                      : " is no file that can be opened") +
                stops);
    return index;
  }
  const int fd = open_file(path);
  if (fd < 0) {
    not_opened(errno);
    return index;
  }
  struct stat opened {};
  // Another file may have taken the path between stat() and the opening, so the type is tested
  // again on what was really opened.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    index.state = PortIndex::State::unread;
    finding(Severity::warning, "unopened-index",
            path + " changed while it was opened and is not read");
    return index;
  }
  // A file that grows is read only as far as it was when opened.
  index = read_index(fd, path, opened.st_size);
  // Set after the read, because read_index() returns a new PortIndex that replaces the one above.
  // same_file() needs both numbers, taken from the open file and not from the path.
  index.device = opened.st_dev;
  index.inode = opened.st_ino;
  if (index.present) check_end_of_text(fd, opened.st_size, index);
  ::close(fd);
  return index;
}

// Reads up to limit bytes through an IndexReader and leaves the descriptor open for the caller,
// who also fills in device and inode.
PortIndex read_index(int fd, const std::string& path, off_t limit) {
  PortIndex index;
  index.path = path;
  IndexReader reader(index);
  if (!read_entity_index(fd, reader, limit)) {
    const int error = errno;
    // What was gathered before the failure is dropped, so that no port or finding from half an
    // index is reported; only this one error remains.
    PortIndex failed;
    failed.path = path;
    failed.state = PortIndex::State::failed;
    failed.findings.push_back(in_index(
        failed, {1, 1}, Severity::error, "unreadable-index",
        path + " cannot be read to its end (" + std::strerror(error) +
            "): the translator stops on it after the design, with \"Nie "
            "mozna odczytac pliku topent.idx!!!\""));
    return failed;
  }
  // Runs only after a complete read, because it judges the whole index and takes views of the
  // finished port lists.
  reader.finish();
  index.state = PortIndex::State::read;
  index.present = true;
  return index;
}

// Gives a reference, so the empty result has to be a static object; the other result lives as long
// as the index does. An index that is the design itself is no index to the translator, so its
// findings are withheld.
const std::vector<Finding>& index_findings(const PortIndex& index,
                                           const std::string& design_path) {
  static const std::vector<Finding> none;
  return same_file(index, design_path) ? none : index.findings;
}

std::vector<Finding> check_header(const PortIndex& index,
                                  const std::string& design_path) {
  std::vector<Finding> found;
  auto add = [&](Severity severity, const char* check, std::string message) {
    found.push_back({design_path, 1, 1, severity, std::move(message), check});
  };
  // The file name without its directories, put through model_name_from_path(), for comparison with
  // the entity that the index names.
  const std::string stem = [&] {
    std::string_view base = design_path;
    if (const std::size_t slash = base.rfind('/');
        slash != std::string_view::npos)
      base.remove_prefix(slash + 1);
    return std::string(model_name_from_path(base));
  }();
  const bool itself = same_file(index, design_path);
  // Without a usable index the model name comes from the design's path, so the name is checked
  // here too. An index that failed or was left unread does not come this way; load_index() has
  // reported it already.
  if (index.state == PortIndex::State::absent || itself) {
    std::string why =
        itself ? index.path +
                     " is the design itself, which the translator "
                     "takes for no index"
        : index.problem.empty()
            ? "there is no " + index.path + " in the working directory"
            : index.path + " " + index.problem;
    add(Severity::warning, "no-index",
        why +
            ": the model has no .inputs or .outputs, so tools see no "
            "ports and may call different netlists equivalent");
    // Unlike the stem above, this takes the whole path, so that a directory in it shows up in the
    // name.
    const std::string model(model_name_from_path(design_path));
    if (model.empty())
      add(Severity::warning, "model-name",
          "the model name taken from the path " + shown_word(design_path) +
              " is empty: readers refuse \".model\" without a name");
    else if (model.find_first_of(" \t") != std::string::npos)
      add(Severity::warning, "model-name",
          "the model name taken from the path, " + shown_word(model) +
              ", holds a blank: readers take \".model " + model +
              "\" for another line");
    else if (model.find('/') != std::string::npos)
      add(Severity::warning, "model-name",
          "the model name taken from the path, " + shown_word(model) +
              ", holds a directory");
    return found;
  }
  // A keyword in the place of the entity's name was reported while reading, so it is not compared
  // with the design.
  if (index.present && index.model && *index.model != stem &&
      construct_of(*index.model) == IndexConstruct::bare)
    found.push_back(in_index(
        index, index.model_at, Severity::note, "foreign-index",
        "the index names the entity " + shown_word(*index.model) + ", not " +
            shown_word(stem) + ": it applies to " + shown_word(design_path) +
            " all the same, as to any design translated here"));
  return found;
}

bool gives_ports(const PortIndex& index, const std::string& design_path) {
  return index.present && !same_file(index, design_path);
}

bool names_input(const PortIndex& index, std::string_view name) {
  return index.input_names.contains(name);
}

// Compares both directions: outputs that nothing drives, and inputs that nothing uses. Without
// ports from an index there is nothing to compare.
std::vector<Finding> check_ports(const PortIndex& index,
                                 const std::string& design_path,
                                 const std::vector<std::string_view>& driven,
                                 const std::vector<std::string_view>& used) {
  std::vector<Finding> found;
  if (!gives_ports(index, design_path)) return found;
  // The ports the design's names reach, each by the first listing of its
  // name, so that no set of the design's own names is made.
  std::vector<bool> output_driven(index.outputs.size());
  std::vector<bool> input_taken(index.inputs.size());
  // A driven name is looked up among the inputs too: an input that the design drives is not
  // reported as unused.
  for (const std::string_view name : driven) {
    if (const auto port = index.output_names.tag(name))
      output_driven[*port] = true;
    if (const auto port = index.input_names.tag(name))
      input_taken[*port] = true;
  }
  for (const std::string_view name : used)
    if (const auto port = index.input_names.tag(name))
      input_taken[*port] = true;
  // The bits of buses in either set: those the design drives, or that come
  // in as inputs (a feed-through); and those it uses or drives, or that go
  // out as outputs. Only the buses of the other direction are wanted.
  const NameSet given = bus_union(index.outputs, driven, {}, index.inputs);
  const NameSet taken = bus_union(index.inputs, used, driven, index.outputs);
  // Bits low to high of a port, or the one bit it names, that set lacks.
  auto lacking = [](const NameSet& set, const PortIndex::Port& p) {
    // Meant for a bus or a bit of one. Callers test bus_of() first, since for a plain name bit
    // would be empty.
    if (p.bus) return set.missing(p.name, p.low, p.high);
    const auto bit = bus_bit(p.name);
    return set.missing(bit->first, bit->second, bit->second);
  };

  for (const PortIndex::Port& port : index.outputs) {
    if (port.flagged) continue;
    if (!bus_of(port)) {
      // tag() always finds the name, because list_ports() entered each plain port. A name listed
      // twice leads to its first listing, so both look at the same mark. An output that is also an
      // input counts as driven.
      if (!output_driven[*index.output_names.tag(port.name)] &&
          !index.input_names.contains(port.name))
        found.push_back(in_index(
            index, port.at, Severity::warning, "undriven-output",
            "the output " + shown_word(port.name) +
                " is driven by nothing in " + shown_word(design_path)));
      continue;
    }
    // One missing bit is enough to report an output.
    const NameSet::Gap gap = lacking(given, port);
    if (gap.count == 0) continue;
    if (!port.bus) {
      found.push_back(
          in_index(index, port.at, Severity::warning, "undriven-output",
                   "the output " + shown_word(port.name) +
                       " is driven by nothing in " + shown_word(design_path)));
      continue;
    }
    // If an output bus d of bits 7 to 0 has only bits 0 to 5 driven, the gap is 2 bits from 6 on,
    // and the message names 'd(6)' "and 1 more of this bus".
    found.push_back(in_index(
        index, port.at, Severity::warning, "undriven-output",
        "the output " +
            shown_word(port.name + "(" + std::to_string(gap.first) + ")") +
            (gap.count > 1 ? " and " + std::to_string(gap.count - 1) +
                                 " more of this bus are"
                           : " is") +
            " driven by nothing in " + shown_word(design_path)));
  }
  for (const PortIndex::Port& port : index.inputs) {
    if (port.flagged) continue;
    // An input bus is unused only when every bit of it is missing from the set, so a design that
    // takes a single bit of a wide bus gets no note.
    const bool unused = bus_of(port)
                            ? lacking(taken, port).count ==
                                  (port.bus ? port.high - port.low + 1 : 1)
                            : !input_taken[*index.input_names.tag(port.name)] &&
                                  !index.output_names.contains(port.name);
    if (!unused) continue;
    found.push_back(
        in_index(index, port.at, Severity::note, "unused-input",
                 (port.bus ? "the input bus " + shown_word(port.name) + " is"
                           : "the input " + shown_word(port.name) + " is") +
                     " used nowhere in " + shown_word(design_path)));
  }
  return found;
}

}  // namespace kestrane::check
