// The uncompressed rows. The match loop reads them rather than packed
// next/check rows so that a byte costs one load and one compare, with no
// check or fallback. Transitions hold row offsets rather than state numbers,
// so the loop adds the byte's class to what it loaded and never multiplies;
// what it needs to know of a state sits at the end of the state's own row.

#include "lexgen/lexgen.h"

namespace kestrane::lexgen {

DenseRows lay_out_rows(const Automaton& a, const std::vector<int>& rule_tags) {
  DenseRows rows;
  rows.width = a.class_count + 2;
  rows.info_column = a.class_count;
  rows.stay_column = a.class_count + 1;
  while ((1 << rows.rule_bits) <= a.end_of_buffer_rule) ++rows.rule_bits;
  rows.entries.assign(static_cast<std::size_t>(a.state_count) * rows.width, 0);
  int stay_bits = 0;
  for (int s = 0; s < a.state_count; ++s) {
    std::size_t row = static_cast<std::size_t>(rows.offset(s));
    for (int c = 0; c < a.class_count; ++c) {
      rows.entries[row + c] = rows.offset(a.transition(s, c));
    }
    int rule = a.rule[s];
    long long tag = 0;
    if (rule > 0 && rule <= static_cast<int>(rule_tags.size())) {
      tag = rule_tags[static_cast<std::size_t>(rule) - 1];
    }
    rows.entries[row + rows.info_column] = rule | tag << rows.rule_bits;

    // Byte 0 always leaves a state, for the end of the buffer.
    bool stays = false;
    for (int c = 1; c < a.class_count; ++c) {
      stays = stays || (s != dead_state && a.transition(s, c) == s);
    }
    if (!stays || stay_bits == DenseRows::stay_bit_count) continue;
    long long bit = 1LL << stay_bits++;
    rows.entries[row + rows.stay_column] = bit;
    for (int b = 1; b < 256; ++b) {
      const int next = a.transition(s, a.byte_class[b]);
      if (next == s) rows.stay_bytes[b] |= bit;
      if (next == dead_state) {
        rows.stay_bytes[b] |= bit << DenseRows::stay_bit_count;
      }
    }
  }
  for (int i = 0; i < stay_bits; ++i) {
    std::vector<DenseRows::ByteRange>& ranges = rows.stay_ranges.emplace_back();
    const long long bit = 1LL << i;
    for (int b = 1; b < 256; ++b) {
      if (!(rows.stay_bytes[b] & bit)) continue;
      if (!ranges.empty() && ranges.back().high == b - 1) {
        ranges.back().high = b;
      } else {
        ranges.push_back({b, b});
      }
    }
  }
  return rows;
}

LeadTable lay_out_leads(const Automaton& a, const DenseRows& rows,
                        const std::vector<long long>& rule_leads,
                        long long general_lead) {
  LeadTable leads;
  for (int start : a.start_states) {
    std::array<long long, 256>& entries = leads.entries.emplace_back();
    for (int b = 0; b < 256; ++b) {
      const int next = a.transition(start, a.byte_class[b]);
      const int rule = a.rule[next];
      if (next == dead_state) {
        entries[b] = general_lead;
      } else if (next < a.first_final_state) {
        entries[b] = rows.offset(next);
      } else if (rule > 0 && rule <= static_cast<int>(rule_leads.size())) {
        entries[b] = rule_leads[static_cast<std::size_t>(rule) - 1];
      } else {
        entries[b] = general_lead;
      }
    }
  }
  return leads;
}

}  // namespace kestrane::lexgen
