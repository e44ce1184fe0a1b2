/*
 * Parses a design's text and its entity index, then writes from them an equation file for ABC and
 * the .subckt line expected of a storage statement. The lexer hands tokens one at a time to a
 * recursive-descent parser, which stops with std::runtime_error at the first thing it does not
 * accept. A storage body is matched against its kind's pattern, then parsed again as plain
 * equations. Before to_eqn, the caller must add to Aliases the names from design_names and those
 * of the ports, since looking up a name never added throws.
 */
#include "reference.h"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include "language/storage_kinds.h"

namespace kestrane::interop {

namespace {

// The cast is needed because std::isalpha is undefined for a negative char other than EOF.
bool is_id_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool is_id_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

struct Token {
  enum class Kind { name, symbol, pragma, marker, comment, end };
  Kind kind = Kind::end;
  std::string text;  // name or symbol
  const CellKind* cell = nullptr;
  int line = 0;
};

// Keeps a reference to the text, so the string must outlive the lexer. At the end of the text,
// next() gives an end token however often it is called.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  Token next() {
    for (;;) {
      skip_blanks();
      Token t;
      t.line = line_;
      if (pos_ >= text_.size()) return t;
      char c = text_[pos_];
      if (c == '-' && peek(1) == '-') {
        if (dash_line(t)) return t;
        continue;
      }
      // Each brace is a comment token by itself, and what stands between two braces is scanned as
      // usual. The parser takes comment tokens between statements only, so one inside an equation
      // is an error.
      if (c == '{' || c == '}') {
        ++pos_;
        t.kind = Token::Kind::comment;
        return t;
      }
      // "!!!a" reads as "!a". The two signs must touch: "! !a" gives two symbols, which factor()
      // rejects.
      if (c == '!' && peek(1) == '!') {  // a doubled negation is dropped
        pos_ += 2;
        continue;
      }
      if (std::string("()=&|!;01").find(c) != std::string::npos) {
        ++pos_;
        t.kind = Token::Kind::symbol;
        t.text = std::string(1, c);
        return t;
      }
      if (is_id_start(c)) {
        t.kind = Token::Kind::name;
        t.text = name();
        return t;
      }
      fail("unexpected character '" + std::string(1, c) + "'");
    }
  }

  // line_ is where scanning stopped. For a parser error that is the end of the lookahead token,
  // not the start of the statement.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("line " + std::to_string(line_) + ": " + what);
  }

 private:
  char peek(std::size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  void skip_blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  // Leaves the newline unread, so that skip_blanks() counts it.
  std::string rest_of_line() {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string rest = text_.substr(pos_, end - pos_);
    pos_ = end;
    return rest;
  }

  // A line opened by "--": a pragma, a marker, a skipped section or a
  // comment. Gives false for a skipped section that yields no token.
  bool dash_line(Token& t) {
    pos_ += 2;
    std::size_t after_dashes = pos_;
    while (peek(0) == ' ' || peek(0) == '\t') ++pos_;
    std::size_t word = pos_;
    std::string rest = rest_of_line();
    auto starts = [&](const std::string& s) { return rest.rfind(s, 0) == 0; };
    for (const CellKind& kind : cell_kinds()) {
      if (starts(std::string(kind.pragma))) {
        // Text after a pragma is scanned as usual.
        pos_ = word + kind.pragma.size();
        t.kind = Token::Kind::pragma;
        t.cell = &kind;
        return true;
      }
    }
    // This test and the next exclude each other: after "equal" one wants a blank, the other an
    // "s".
    if (starts("equal for state")) {
      t.kind = Token::Kind::marker;
      return true;
    }
    if (starts("equals for")) {
      // The opening line has been consumed already, so a closing phrase on that same line is not
      // seen.
      skip_section();
      t.kind = Token::Kind::marker;
      return true;
    }
    pos_ = after_dashes;
    rest_of_line();
    t.kind = Token::Kind::comment;
    return true;
  }

  // Everything up to and including the next "--" WS "equals for states".
  void skip_section() {
    for (;;) {
      std::size_t dashes = text_.find("--", pos_);
      if (dashes == std::string::npos) fail("skipped section not closed");
      // The jump to the next dashes bypasses skip_blanks(), so its newlines are counted here to
      // keep later error lines right.
      for (std::size_t i = pos_; i < dashes; ++i)
        if (text_[i] == '\n') ++line_;
      pos_ = dashes + 2;
      while (peek(0) == ' ' || peek(0) == '\t') ++pos_;
      static const std::string close = "equals for states";
      if (text_.compare(pos_, close.size(), close) == 0) {
        pos_ += close.size();
        return;
      }
    }
  }

  // An identifier, with an index list when "(" follows at once. The time
  // items (t) and (t-1) are dropped.
  std::string name() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_id_char(text_[pos_])) ++pos_;
    std::string id = text_.substr(start, pos_ - start);
    // The parenthesis must touch the name: "q(3)" is one name, "q (3)" a name and a symbol. "q(t)"
    // gives "q", while "m(1,2)" keeps its list as part of the name.
    if (peek(0) != '(') return id;
    std::size_t close = text_.find(')', pos_);
    if (close == std::string::npos) fail("index list not closed");
    std::string items = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    if (items == "t" || items == "t-1") return id;
    for (char c : items)
      if (!is_id_char(c) && c != ',') fail("index list item not known here");
    return id + "(" + items + ")";
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Holds one token of lookahead. Each rule starts with token_ on its first token and leaves it on
// the first token after the rule.
class Parser {
 public:
  explicit Parser(const std::string& text) : lexer_(text) { advance(); }

  // equations gets only the equations written outside storage statements; in_order also gets those
  // from storage bodies, each at its place in the text.
  Design design() {
    Design d;
    while (token_.kind != Token::Kind::end) {
      switch (token_.kind) {
        case Token::Kind::comment:
        case Token::Kind::marker:
          advance();
          break;
        case Token::Kind::pragma:
          d.storage.push_back(storage(d.in_order));
          break;
        case Token::Kind::name:
          d.equations.push_back(equation());
          d.in_order.push_back(d.equations.back());
          break;
        default:
          lexer_.fail("a statement cannot start with " + token_.text);
      }
    }
    return d;
  }

 private:
  void advance() { token_ = lexer_.next(); }

  bool at(const char* symbol) const {
    return token_.kind == Token::Kind::symbol && token_.text == symbol;
  }

  void expect(const char* symbol) {
    if (!at(symbol)) lexer_.fail(std::string("expected ") + symbol);
    advance();
  }

  std::string expect_name() {
    if (token_.kind != Token::Kind::name) lexer_.fail("expected a name");
    std::string n = token_.text;
    advance();
    return n;
  }

  Equation equation() {
    Equation e;
    e.output = expect_name();
    expect("=");
    e.value = expression();
    expect(";");
    return e;
  }

  // expression: product ("|" product)*
  Expr expression() {
    Expr first = product();
    // A lone product is returned unwrapped, and "a | b | c" becomes one node with three operands,
    // not a nested pair.
    if (!at("|")) return first;
    Expr sum;
    sum.kind = Expr::Kind::disjunction;
    sum.operands.push_back(std::move(first));
    while (at("|")) {
      advance();
      sum.operands.push_back(product());
    }
    return sum;
  }

  // product: factor ("&" factor)*
  Expr product() {
    Expr first = factor();
    if (!at("&")) return first;
    Expr p;
    p.kind = Expr::Kind::conjunction;
    p.operands.push_back(std::move(first));
    while (at("&")) {
      advance();
      p.operands.push_back(factor());
    }
    return p;
  }

  // factor: NAME | "0" | "1" | "(" expression ")" | "!" NAME
  //       | "!" "(" expression ")"
  Expr factor() {
    Expr f;
    // The kind is left unset here, which relies on name being the default kind of an Expr.
    if (token_.kind == Token::Kind::name) {
      f.name = expect_name();
      return f;
    }
    if (at("0") || at("1")) {
      f.kind = Expr::Kind::constant;
      // Must come before advance(), which replaces the token being tested.
      f.value = at("1");
      advance();
      return f;
    }
    if (at("(")) return group();
    expect("!");
    f.kind = Expr::Kind::negation;
    if (at("(")) {
      f.operands.push_back(group());
    } else {
      Expr n;
      n.name = expect_name();
      f.operands.push_back(std::move(n));
    }
    return f;
  }

  // Parentheses stay in the tree as a node of their own, so write_eqn can put them back without
  // working out precedence.
  Expr group() {
    expect("(");
    Expr g;
    g.kind = Expr::Kind::group;
    g.operands.push_back(expression());
    expect(")");
    return g;
  }

  // The body must follow its pattern token by token. Its equations, read
  // again from the pattern with the names found, go to `in_order`.
  StorageStatement storage(std::vector<Equation>& in_order) {
    StorageStatement s;
    s.kind = token_.cell;
    advance();
    // The blank after each item keeps a name apart from a following "(", which the second lexer
    // would otherwise take for an index list.
    std::string body;
    decode_body(s.kind->body, [&](const BodyItem& item) {
      if (item.token == NAME) {
        s.names.push_back(expect_name());
        body += s.names.back() + ' ';
      } else {
        expect(std::string(item.text).c_str());
        body += std::string(item.text) + ' ';
      }
    });
    // The loop binds to a member of the returned Design, which keeps that temporary alive until
    // the loop ends, so its equations can be moved out.
    for (Equation& e : Parser(body).design().equations)
      in_order.push_back(std::move(e));
    return s;
  }

  Lexer lexer_;
  Token token_;
};

void collect_names(const Expr& e, std::set<std::string>& names) {
  if (e.kind == Expr::Kind::name) names.insert(e.name);
  for (const Expr& o : e.operands) collect_names(o, names);
}

// Indexed by the constant's value. Constants are written as these names, and to_eqn defines the
// ones used.
constexpr const char* const_names[2] = {"const0_", "const1_"};

// Appends to out and marks in used_constants each constant met. With unchanged aliases, "a & !(b |
// 0)" comes out as "a * !(b + const0_)".
void write_eqn(const Expr& e, const Aliases& aliases, std::string& out,
               bool used_constants[2]) {
  switch (e.kind) {
    case Expr::Kind::name:
      out += aliases(e.name);
      break;
    case Expr::Kind::constant:
      used_constants[e.value] = true;
      out += aliases(const_names[e.value]);
      break;
    case Expr::Kind::negation:
      out += "!";
      write_eqn(e.operands[0], aliases, out, used_constants);
      break;
    case Expr::Kind::group:
      out += "(";
      write_eqn(e.operands[0], aliases, out, used_constants);
      out += ")";
      break;
    case Expr::Kind::conjunction:
    case Expr::Kind::disjunction: {
      const char* op = e.kind == Expr::Kind::conjunction ? " * " : " + ";
      for (std::size_t i = 0; i < e.operands.size(); ++i) {
        if (i) out += op;
        write_eqn(e.operands[i], aliases, out, used_constants);
      }
      break;
    }
  }
}

// A port list: a scalar name list, or a range word and a name list.
void read_port_list(std::istringstream& words, std::vector<std::string>& into) {
  std::string word;
  words >> word;
  // "[3:0]" gives low 3 and high 0, swapped to 0 and 3, so the bits of "a" are listed as a(0) to
  // a(3) whichever way the range is written.
  bool bus = !word.empty() && word[0] == '[';
  int low = 0, high = 0;
  if (bus) {
    std::size_t colon = word.find(':');
    low = std::stoi(word.substr(1));
    high = std::stoi(word.substr(colon + 1));
    if (high < low) std::swap(low, high);
    words >> word;
  }
  for (;;) {
    // A comma ending the word is the only sign that another name follows, so names must be
    // separated by blanks as well as commas.
    bool more = !word.empty() && word.back() == ',';
    if (more) word.pop_back();
    if (bus) {
      for (int i = low; i <= high; ++i)
        into.push_back(word + "(" + std::to_string(i) + ")");
    } else {
      into.push_back(word);
    }
    if (!more) return;
    words >> word;
  }
}

}  // namespace

Design read_design(const std::string& text) { return Parser(text).design(); }

Ports read_entity_index(const std::string& text) {
  Ports ports;
  std::istringstream words(text);
  std::vector<std::string> ignored;
  for (std::string word; words >> word;) {
    // Any other word is taken to open a port list too, which is read and dropped so that its names
    // are not mistaken for keywords.
    if (word == "entity")
      words >> ports.model;
    else if (word == "input")
      read_port_list(words, ports.inputs);
    else if (word == "output")
      read_port_list(words, ports.outputs);
    else
      read_port_list(words, ignored);
  }
  return ports;
}

// Pin positions count from 1 in the order names appear in the statement's body, so position 1 is
// names[0]. A position beyond the names makes at() throw.
std::string expected_subckt_line(const StorageStatement& statement) {
  std::string line = ".subckt " + std::string(statement.kind->cell);
  for (const Pin& pin : statement.kind->pins)
    line += " " + std::string(pin.name) + "=" +
            statement.names.at(pin.position - 1);
  return line + "\n";
}

std::string clock_name(const StorageStatement& statement) {
  return statement.names.at(statement.kind->clock - 1);
}

// Adding the same name twice does nothing. "q(3)" becomes "q_3_", so a design that also has a
// plain "q_3_" is refused rather than having two signals merged.
void Aliases::add(const std::string& name) {
  if (alias_.count(name)) return;
  std::string alias;
  for (char c : name) alias += is_id_char(c) ? c : '_';
  // owner_ maps an alias back to its name. alias_ is written only after this check, so a refused
  // name leaves both maps unchanged.
  auto [it, fresh] = owner_.emplace(alias, name);
  if (!fresh)
    throw std::runtime_error("names " + it->second + " and " + name +
                             " would both be " + alias + " for ABC");
  alias_[name] = alias;
}

const std::string& Aliases::operator()(const std::string& name) const {
  auto it = alias_.find(name);
  if (it == alias_.end()) throw std::runtime_error("no alias for " + name);
  return it->second;
}

// Sorted and without duplicates. Both constant names are included even if unused; names found only
// in ports or storage statements are not.
std::vector<std::string> design_names(const Design& design) {
  std::set<std::string> names = {const_names[0], const_names[1]};
  for (const Equation& e : design.equations) {
    names.insert(e.output);
    collect_names(e.value, names);
  }
  return {names.begin(), names.end()};
}

// Writes design.equations only; equations from storage bodies are left out.
std::string to_eqn(const Design& design, const Ports& ports,
                   const Aliases& aliases) {
  std::string out = "INORDER =";
  for (const std::string& in : ports.inputs) out += " " + aliases(in);
  out += ";\nOUTORDER =";
  for (const std::string& o : ports.outputs) out += " " + aliases(o);
  out += ";\n";
  // Filled by write_eqn during the loop, so the definitions of the constants can only follow the
  // equations.
  bool used_constants[2] = {false, false};
  for (const Equation& e : design.equations) {
    out += aliases(e.output) + " = ";
    write_eqn(e.value, aliases, out, used_constants);
    out += ";\n";
  }
  for (int v = 0; v < 2; ++v)
    if (used_constants[v])
      out += aliases(const_names[v]) + " = " + std::to_string(v) + ";\n";
  return out;
}

}  // namespace kestrane::interop
