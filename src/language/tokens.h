// Token numbers and names: the scanner returns them, the grammar's
// terminals are named by them.
#pragma once

#include <string_view>

namespace kestrane {

// 0 is the end of input and the one-character tokens carry their character
// code; the named tokens of tokens.def count on from 258.
enum : int {
  END_OF_INPUT = 0,
  before_named_tokens = 257,
#define NAMED_TOKEN(name) name,
#include "language/tokens.def"
  after_named_tokens,
};

// The highest token number; codes above it, and codes no token has, are
// tokens that no grammar rule accepts.
inline constexpr int max_token_code = after_named_tokens - 1;

// The pragma of storage_kinds[i] is first_storage_token + i.
inline constexpr int first_storage_token = NAME + 1;
inline constexpr int storage_kind_count = EQUAL_FOR_STATE - first_storage_token;

// The one-character tokens; the grammar writes each in single quotes.
inline constexpr std::string_view character_tokens = "!&()01;=|";

// The constants among them, which a storage-element body does not use.
constexpr bool is_constant_token(char c) { return c == '0' || c == '1'; }

struct NamedToken {
  std::string_view name;
  int code;
};
inline constexpr NamedToken named_tokens[] = {
#define NAMED_TOKEN(name) {#name, name},
#include "language/tokens.def"
};

// The name of a named token; empty for any other code.
constexpr std::string_view token_name(int code) {
  for (const NamedToken& t : named_tokens)
    if (t.code == code) return t.name;
  return {};
}

// The code of a named token, or -1.
constexpr int token_code(std::string_view name) {
  for (const NamedToken& t : named_tokens)
    if (t.name == name) return t.code;
  return -1;
}

}  // namespace kestrane
