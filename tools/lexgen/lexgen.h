// lexgen: turns an ordered list of token rules into a deterministic
// automaton over bytes and writes its transitions out as C++ tables. The host
// program runs it at build time; the tests link the same library to rebuild the
// automaton and compare it with what was emitted.
//
// Pattern syntax (white space between items is ignored):
//   "text"    the text as written; escapes \\ \" \n \t
//   [set]     one byte of the set, with ranges such as a-z; [^set] is any
//             byte but those (newline included); escapes \\ \] \[ \- \^ \n \t
//   {NAME}    the pattern of macro NAME
//   ( ) |     grouping and alternation
//   * + ?     any number, one or more, at most one
// Byte 0 cannot be named: it is the end-of-buffer sentinel. A pattern may
// match the empty text, but a token never is empty: start states accept
// nothing.
//
// Pipeline (one file per stage): pattern.cpp (patterns to one NFA),
// byte_classes.cpp (bytes no rule tells apart), subset.cpp (NFA to DFA),
// minimise.cpp, layout.cpp (numbering and the end-of-buffer state),
// rows.cpp (the rows the match loop reads), emit.cpp (C++ text).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestrane::lexgen {

struct MacroInput {
  std::string name;
  std::string pattern;
};

struct RuleInput {
  std::vector<int> conditions;  // indexes into LexRules::conditions
  std::string pattern;
};

// Rules are numbered from 1 in list order; the earliest rule wins where
// several match the same longest text.
struct LexRules {
  std::vector<std::string> conditions;
  std::vector<MacroInput> macros;
  std::vector<RuleInput> rules;
};

inline constexpr int dead_state = 0;
inline constexpr int end_of_buffer_class = 0;  // byte 0 alone
inline constexpr int catch_all_class = 1;      // the bytes no rule names

// The automaton with every transition spelt out. States are numbered: 0 the
// dead state; 1 to C the start states of the conditions in order; then the
// states that have a transition on some byte other than 0; then, from
// first_final_state on, the final ones, which have none: the
// end-of-buffer state first, then the accepting states where every match
// ends. Byte 0 leads from every state to the end-of-buffer state, except
// from that state itself and the dead state, which go to the dead state on
// every byte.
struct Automaton {
  int class_count = 0;
  std::array<int, 256> byte_class{};
  std::vector<int> class_lowest_byte;  // per class

  int state_count = 0;
  int end_of_buffer_state = 0;
  int first_final_state = 0;
  int end_of_buffer_rule = 0;     // the rule number after the last rule
  std::vector<int> start_states;  // per condition
  std::vector<int> rule;          // per state: the accepted rule, 0 none
  std::vector<int> next;          // state_count * class_count entries

  // For the comments of the emitted tables: the shortest text that leads
  // to each state, and the condition it starts in (-1 for the dead state).
  std::vector<std::string> sample;
  std::vector<int> sample_condition;

  int transition(int state, int byte_class_number) const {
    return next[static_cast<std::size_t>(state) * class_count +
                byte_class_number];
  }
};

struct BuildResult {
  Automaton automaton;
  std::string error;  // empty on success; names the rule concerned
  bool ok() const { return error.empty(); }
};

// The whole construction; minimise=false keeps the states of the subset
// construction (for tests).
BuildResult build_automaton(const LexRules& rules, bool minimise = true);

// The transitions uncompressed, for the match loop: a row of width entries
// per state, where a state is known by the offset of its row (state *
// width). Entry c of a row is the offset of the transition on class c, so
// a step is one load. Two entries follow: the state's rule and that rule's
// tag, rule | tag << rule_bits, and the state's bit in stay_bytes. A tag is
// any small number the caller gives per rule; the dead state, the
// end-of-buffer rule and rule 0 get tag 0.
//
// The states that go to themselves on some byte (where long runs of text
// are read) get a bit each, up to stay_bit_count of them: stay_bytes[b]
// has the bit of every such state that byte b leaves where it is, so that
// a loop over those bytes needs neither the class nor the transition.
// Other states have 0 there. Above those bits, shifted by stay_bit_count,
// stay_bytes[b] has the bit of every such state that byte b takes to the
// dead state: the byte that ends such a state's run tells at once whether
// the match can go on.
//
// stay_ranges[i] lists the bytes that carry bit 1 << i as ranges of
// consecutive bytes, lowest first, so that a match loop can test many bytes
// at once against a few ranges rather than look each one up.
struct DenseRows {
  static constexpr int stay_bit_count = 16;
  struct ByteRange {
    int low = 0;
    int high = 0;  // included
  };
  int width = 0;
  int info_column = 0;  // width - 2
  int stay_column = 0;  // width - 1
  int rule_bits = 0;
  std::vector<long long> entries;  // state_count * width
  std::array<long long, 256> stay_bytes{};
  std::vector<std::vector<ByteRange>> stay_ranges;  // per bit in use

  long long offset(int state) const {
    return static_cast<long long>(state) * width;
  }
};

// rule_tags holds a tag per rule (missing ones are 0).
DenseRows lay_out_rows(const Automaton& automaton,
                       const std::vector<int>& rule_tags);

// What the first byte of a match tells, per condition and byte, so that the
// match loop can take the most frequent matches without a step: where the
// byte leads from the condition's start state to a state that is not final,
// the offset of that state's row (DenseRows); where it leads to a final
// state, so that the byte alone is the match, the lead of the state's rule
// (rule_leads, per rule); general_lead for every other byte (byte 0, which
// leads to the end-of-buffer state, a byte no rule of the condition takes,
// and a rule given no lead). The caller picks leads that no row offset can
// equal.
struct LeadTable {
  std::vector<std::array<long long, 256>> entries;  // per condition
};
LeadTable lay_out_leads(const Automaton& automaton, const DenseRows& rows,
                        const std::vector<long long>& rule_leads,
                        long long general_lead);

struct EmitOptions {
  std::string generated_from;  // named in the first line
  std::string name_space;      // of the emitted tables
  std::string header_include;  // how the source includes the header
  std::vector<std::string> condition_names;
  std::vector<std::string> rule_names;  // per rule, for the comments
  std::vector<int> rule_tags;           // per rule, for DenseRows
  std::vector<long long> rule_leads;    // per rule, for LeadTable
  long long general_lead = 0;           // for LeadTable
};

std::string emit_header(const Automaton& automaton, const EmitOptions& options);
std::string emit_source(const Automaton& automaton, const EmitOptions& options);

// A readable listing of the automaton: classes, then each state with its
// accepted rule and its transitions.
std::string dump_automaton(const Automaton& automaton,
                           const EmitOptions& options);

// The stages that dump_stage lists, in pipeline order: the patterns, the
// NFA, the byte classes, the DFA of the subset construction, the minimised
// DFA, the laid-out automaton and the rows the match loop reads.
inline constexpr const char* stage_names[] = {
    "patterns", "nfa", "classes", "dfa", "minimal", "automaton", "rows"};

// The listing of one stage; false, with error, for a stage of no such name
// or rules that do not build.
bool dump_stage(const LexRules& rules, const EmitOptions& options,
                const std::string& stage, std::string& text,
                std::string& error);

// One line: the size of each stage; false, with error, as dump_stage.
bool build_summary(const LexRules& rules, const EmitOptions& options,
                   std::string& text, std::string& error);

// The smallest unsigned type of 8, 16 or 32 bits that holds max_value.
std::string unsigned_type_for(long long max_value);

// A byte string as a C string literal body, safe inside a // comment.
std::string quote_bytes(const std::string& text);

}  // namespace kestrane::lexgen
