// The tables compiled into the scanner are exactly what the generator
// library builds from the token rules, and have the shape the match loop
// relies on.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "lexgen/lexgen.h"
#include "lexgen/scanner_rules.h"
#include "scanner/scanner_tables.h"
#include "scanner/token_rules.h"

namespace kestrane::testing {
namespace {

namespace tables = scanner_tables;
using lexgen::Automaton;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class EmittedTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lexgen::BuildResult built =
        lexgen::build_automaton(lexgen::scanner_lex_rules());
    ASSERT_TRUE(built.ok()) << built.error;
    automaton_ = new Automaton(built.automaton);
  }
  static void TearDownTestSuite() { delete automaton_; }
  static Automaton* automaton_;
};
Automaton* EmittedTables::automaton_ = nullptr;

TEST_F(EmittedTables, EqualARebuildEntryByEntry) {
  const Automaton& a = *automaton_;
  ASSERT_EQ(tables::state_count, a.state_count);
  EXPECT_EQ(tables::first_final_state, a.first_final_state);
  EXPECT_EQ(tables::end_of_buffer_rule, a.end_of_buffer_rule);
  ASSERT_EQ(tables::condition_count, static_cast<int>(a.start_states.size()));
  for (int c = 0; c < tables::condition_count; ++c) {
    EXPECT_EQ(tables::start_states[c], a.start_states[c]);
  }
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(tables::byte_class[b], a.byte_class[b]) << "byte " << b;
  }
}

// The uncompressed rows the match loop reads: every transition as a row
// offset, each state's rule and tag, and the stay bits of the states that
// go to themselves.
TEST_F(EmittedTables, RowsHoldEveryTransitionRuleAndStayByte) {
  const Automaton& a = *automaton_;
  const lexgen::EmitOptions options = lexgen::scanner_emit_options();
  const lexgen::DenseRows d = lexgen::lay_out_rows(a, options.rule_tags);
  ASSERT_EQ(tables::row_width, d.width);
  ASSERT_EQ(tables::row_width, a.class_count + 2);
  EXPECT_EQ(tables::info_column, d.info_column);
  EXPECT_EQ(tables::stay_column, d.stay_column);
  EXPECT_EQ(tables::rule_bits, d.rule_bits);
  EXPECT_LE(a.end_of_buffer_rule, (1 << d.rule_bits) - 1);
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    ASSERT_EQ(tables::rows[i], d.entries[i]) << "entry " << i;
  }
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(tables::stay_bytes[b], d.stay_bytes[b]) << "byte " << b;
  }

  long long bits_seen = 0;
  for (int s = 0; s < a.state_count; ++s) {
    SCOPED_TRACE("state " + std::to_string(s));
    const long long row = d.offset(s);
    for (int c = 0; c < a.class_count; ++c) {
      ASSERT_EQ(tables::rows[row + c], d.offset(a.transition(s, c)))
          << "class " << c;
    }
    const unsigned info = tables::rows[row + tables::info_column];
    const int rule = a.rule[s];
    EXPECT_EQ(static_cast<int>(info & ((1u << tables::rule_bits) - 1)), rule);
    unsigned tag = 0;
    if (rule >= 1 && rule <= token_rule_count) {
      tag = rule_tag(token_rules[static_cast<std::size_t>(rule) - 1].action);
    }
    EXPECT_EQ(info >> tables::rule_bits, tag);

    // Each state that goes to itself on some byte has a bit of its own
    // (the rules have fewer such states than there are bits), and
    // stay_bytes has it for exactly those bytes.
    const long long bit = tables::rows[row + tables::stay_column];
    bool goes_to_itself = false;
    for (int c = 1; c < a.class_count; ++c) {
      goes_to_itself = goes_to_itself ||
                       (s != lexgen::dead_state && a.transition(s, c) == s);
    }
    if (bit == 0) {
      EXPECT_FALSE(goes_to_itself);
      continue;
    }
    EXPECT_TRUE(goes_to_itself);
    EXPECT_EQ(bit & (bit - 1), 0);
    EXPECT_LT(bit, 1LL << tables::stay_bit_count);
    EXPECT_EQ(bits_seen & bit, 0);
    bits_seen |= bit;
    const long long end_bit = bit << tables::stay_bit_count;
    for (int b = 0; b < 256; ++b) {
      const int next = a.transition(s, a.byte_class[b]);
      bool stays = b != 0 && next == s;
      EXPECT_EQ((tables::stay_bytes[b] & bit) != 0, stays) << "byte " << b;
      EXPECT_EQ((tables::stay_bytes[b] & end_bit) != 0,
                b != 0 && next == lexgen::dead_state)
          << "byte " << b;
    }
  }
  EXPECT_EQ(tables::stay_bytes[0], 0);
}

// The ranges of stay bytes that the wide stay loop tests hold each stay
// bit's bytes exactly, as the fewest ranges: apart and lowest first.
TEST_F(EmittedTables, StayRangesHoldEachBitsBytes) {
  // The bits are given out from the lowest.
  unsigned bits_in_use = 0;
  for (int b = 0; b < 256; ++b) bits_in_use |= tables::stay_bytes[b];
  bits_in_use &= (1u << tables::stay_bit_count) - 1;
  ASSERT_EQ(bits_in_use, (1u << tables::stay_state_count) - 1);
  EXPECT_EQ(tables::stay_range_start[0], 0);
  for (int i = 0; i < tables::stay_state_count; ++i) {
    SCOPED_TRACE("stay bit " + std::to_string(i));
    const long long bit = 1LL << i;
    std::array<bool, 256> in_ranges{};
    int previous_high = -2;
    for (int r = tables::stay_range_start[i];
         r < tables::stay_range_start[i + 1]; ++r) {
      const tables::StayRange range = tables::stay_ranges[r];
      EXPECT_LE(range.low, range.high);
      EXPECT_GT(range.low, previous_high + 1);
      previous_high = range.high;
      for (int b = range.low; b <= range.high; ++b) in_ranges[b] = true;
    }
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(in_ranges[b], (tables::stay_bytes[b] & bit) != 0)
          << "byte " << b;
    }
  }
}

// The lead table: for each condition and byte, the row of the state that
// the byte leads to from the start state, or, where the byte alone is the
// match, what its rule's action lets the match loop do at once.
TEST_F(EmittedTables, LeadsTellWhatTheFirstByteOfAMatchDoes) {
  const Automaton& a = *automaton_;
  const lexgen::EmitOptions options = lexgen::scanner_emit_options();
  const lexgen::DenseRows d = lexgen::lay_out_rows(a, options.rule_tags);
  const lexgen::LeadTable leads =
      lexgen::lay_out_leads(a, d, options.rule_leads, options.general_lead);
  ASSERT_EQ(leads.entries.size(), a.start_states.size());
  EXPECT_EQ(tables::general_lead, LEAD_GENERAL);
  for (int c = 0; c < tables::condition_count; ++c) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE("condition " + std::to_string(c) + ", byte " +
                   std::to_string(b));
      const long long entry = tables::lead[c][b];
      ASSERT_EQ(entry, leads.entries[c][b]);
      const int next = a.transition(a.start_states[c], a.byte_class[b]);
      if (next != lexgen::dead_state && next < a.first_final_state) {
        EXPECT_EQ(entry, d.offset(next));
        EXPECT_GT(entry, LEAD_GENERAL);
        EXPECT_LT(entry, 1LL << lead_token_shift);
        continue;
      }
      if (b == 0 || next == lexgen::dead_state) {
        EXPECT_EQ(entry, LEAD_GENERAL);
        continue;
      }
      const int rule = a.rule[next];
      ASSERT_GE(rule, 1);
      ASSERT_LE(rule, token_rule_count);
      const TokenRule& r = token_rules[static_cast<std::size_t>(rule) - 1];
      switch (r.action) {
        case RuleAction::IGNORE:
          EXPECT_EQ(entry, LEAD_SKIP);
          break;
        case RuleAction::NEW_LINE:
          EXPECT_EQ(entry, LEAD_NEW_LINE);
          break;
        case RuleAction::RETURN:
          ASSERT_GT(r.token, 0);
          EXPECT_EQ(entry, static_cast<long long>(r.token) << lead_token_shift);
          break;
        default:
          EXPECT_EQ(entry, LEAD_GENERAL);
      }
    }
  }
  // The blanks and line ends between tokens in NORMAL, and a one-byte
  // token, as the match loop relies on.
  const auto lead = [](int condition, unsigned char byte) {
    return tables::lead[condition][byte];
  };
  EXPECT_EQ(lead(NORMAL, ' '), LEAD_SKIP);
  EXPECT_EQ(lead(NORMAL, '\t'), LEAD_SKIP);
  EXPECT_EQ(lead(NORMAL, '\n'), LEAD_NEW_LINE);
  EXPECT_EQ(lead(NORMAL, ';'), unsigned{';'} << lead_token_shift);
  EXPECT_EQ(lead(SKIPPED_SECTION, '\n'), LEAD_NEW_LINE);
}

TEST_F(EmittedTables, GeneratedFilesAreWhatTheLibraryWrites) {
  lexgen::EmitOptions options = lexgen::scanner_emit_options();
  std::string header = read_file(KESTRANE_SCANNER_TABLES_H);
  std::string source = read_file(KESTRANE_SCANNER_TABLES_CPP);
  EXPECT_EQ(header, lexgen::emit_header(*automaton_, options));
  EXPECT_EQ(source, lexgen::emit_source(*automaton_, options));
  for (const std::string* text : {&header, &source}) {
    EXPECT_EQ(text->rfind("// Generated by lexgen", 0), 0u);
    EXPECT_NE(text->find("do not edit"), std::string::npos);
  }
}

TEST_F(EmittedTables, ByteClasses) {
  const Automaton& a = *automaton_;
  EXPECT_EQ(a.byte_class[0], 0);
  for (int b = 1; b < 256; ++b) EXPECT_NE(a.byte_class[b], 0) << "byte " << b;
  // The catch-all class: the bytes that no rule names.
  for (int b : {1, int('"'), int('#'), int('*'), int('\r'), 0x80, 0xff}) {
    EXPECT_EQ(a.byte_class[b], lexgen::catch_all_class) << "byte " << b;
  }
  for (unsigned char b : {'\t', '\n', ' ', '(', 'a', 't', '\\', '0', '1'}) {
    EXPECT_NE(a.byte_class[b], lexgen::catch_all_class) << "byte " << int(b);
  }
  for (char d = '3'; d <= '9'; ++d)
    EXPECT_EQ(a.byte_class[d], a.byte_class['2']);
  EXPECT_NE(a.byte_class['2'], a.byte_class['0']);
  EXPECT_NE(a.byte_class['2'], a.byte_class['1']);
  // Numbered in the order of their lowest byte.
  for (int c = 1; c < a.class_count; ++c) {
    EXPECT_LT(a.class_lowest_byte[c - 1], a.class_lowest_byte[c]);
    EXPECT_EQ(a.byte_class[a.class_lowest_byte[c]], c);
  }
}

TEST_F(EmittedTables, StatesHaveTheShapeTheMatchLoopNeeds) {
  const Automaton& a = *automaton_;
  const int eob = a.end_of_buffer_state;
  EXPECT_EQ(a.rule[eob], a.end_of_buffer_rule);
  EXPECT_EQ(a.rule[lexgen::dead_state], 0);
  for (int c = 0; c < a.class_count; ++c) {
    EXPECT_EQ(a.transition(lexgen::dead_state, c), lexgen::dead_state);
    EXPECT_EQ(a.transition(eob, c), lexgen::dead_state);
  }
  for (std::size_t c = 0; c < a.start_states.size(); ++c) {
    EXPECT_EQ(a.start_states[c], static_cast<int>(c) + 1);
    EXPECT_EQ(a.rule[a.start_states[c]], 0);
  }
  for (int s = 1; s < a.state_count; ++s) {
    if (s != eob) {
      EXPECT_EQ(a.transition(s, 0), eob) << "state " << s;
    }
    bool moves = false;
    for (int c = 1; c < a.class_count; ++c) {
      moves = moves || a.transition(s, c) != lexgen::dead_state;
    }
    EXPECT_EQ(moves, s < a.first_final_state) << "state " << s;
    // A final state is where a match ends, so it accepts a rule.
    if (s >= a.first_final_state) {
      EXPECT_NE(a.rule[s], 0) << "state " << s;
    }
  }
}

}  // namespace
}  // namespace kestrane::testing
