// The size of each view's query, written out, from the words of the SQL the schema stores.
#include "kel_parsers/confinement/view_expansion.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kel_parsers::confinement {
namespace {

// Views and expressions nested deeper than this are counted as reading without bound: SQLite's own
// nesting of expressions stops at the same depth, and the count recurses as deep as they nest.
constexpr std::size_t kDeepestNesting = 1000;

enum class TokenKind { Name, Open, Close, Dot, Other };

// A word or quoted identifier (its text folded to lower case, as SQLite compares names), a
// parenthesis, a dot, or anything else, which counts for nothing.
struct Token {
  TokenKind kind = TokenKind::Other;
  std::string text;
  // Whether a name was written bare, so that it may be a keyword.
  bool bare = false;
};

// SQLite folds only ASCII letters when it compares names.
char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](char c) { return folded(c); });
  return result;
}

bool is_word_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The text from `at`, just past an opening quote, to the closing `quote`, which is written twice
// inside; `at` is left past the closing quote, or at the end.
std::string quoted(std::string_view sql, std::size_t& at, char quote) {
  std::string text;
  while (at < sql.size()) {
    const char c = sql[at++];
    if (c != quote) {
      text += c;
    } else if (at < sql.size() && sql[at] == quote && quote != ']') {
      text += c;
      ++at;
    } else {
      break;
    }
  }
  return text;
}

std::vector<Token> tokens_of(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (sql.substr(at, 2) == "--") {
      const std::size_t end = sql.find('\n', at);
      at = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(at, 2) == "/*") {
      const std::size_t end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      ++at;
      quoted(sql, at, '\'');
      tokens.push_back({TokenKind::Other, {}, false});
    } else if (c == '"' || c == '`' || c == '[') {
      ++at;
      tokens.push_back({TokenKind::Name, folded(quoted(sql, at, c == '[' ? ']' : c)), false});
    } else if (is_word_char(c)) {
      const std::size_t start = at;
      while (at < sql.size() && is_word_char(sql[at])) ++at;
      tokens.push_back({TokenKind::Name, folded(sql.substr(start, at - start)), true});
    } else {
      ++at;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
      tokens.push_back({c == '('   ? TokenKind::Open
                        : c == ')' ? TokenKind::Close
                        : c == '.' ? TokenKind::Dot
                                   : TokenKind::Other,
                        {},
                        false});
    }
  }
  return tokens;
}

// For each opening parenthesis, the index of the one that closes it (the end when none does).
std::vector<std::size_t> closing_parentheses(const std::vector<Token>& tokens) {
  std::vector<std::size_t> closing(tokens.size(), tokens.size());
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Open) {
      open.push_back(i);
    } else if (tokens[i].kind == TokenKind::Close && !open.empty()) {
      closing[open.back()] = i;
      open.pop_back();
    }
  }
  return closing;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

bool is_keyword(const Token& token, std::string_view keyword) {
  return token.kind == TokenKind::Name && token.bare && token.text == keyword;
}

// A range of a statement's tokens: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One stored statement's tokens, and the common table expressions it defines: a name, its
// optional column list, AS, optionally [NOT] MATERIALIZED, and the query in parentheses. A window
// definition (WINDOW w AS (...)) reads alike, and is counted alike, which only counts more.
struct Statement {
  std::vector<Token> tokens;
  std::vector<std::size_t> closing;
  std::unordered_multimap<std::string, Span> expressions;

  explicit Statement(std::string_view sql)
      : tokens(tokens_of(sql)), closing(closing_parentheses(tokens)) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i].kind != TokenKind::Name) continue;
      std::size_t at = i + 1;
      if (tokens[at].kind == TokenKind::Open) at = closing[at] + 1;
      if (at >= tokens.size() || !is_keyword(tokens[at], "as")) continue;
      ++at;
      if (at < tokens.size() && is_keyword(tokens[at], "not")) ++at;
      if (at < tokens.size() && is_keyword(tokens[at], "materialized")) ++at;
      if (at < tokens.size() && tokens[at].kind == TokenKind::Open) {
        expressions.emplace(tokens[i].text, Span{at + 1, closing[at]});
      }
    }
  }
};

class Expansion {
 public:
  explicit Expansion(const std::vector<SchemaEntry>& schema) {
    for (const SchemaEntry& entry : schema) {
      if (entry.type == "table") tables_.insert(folded(entry.name));
      if (entry.type == "view") {
        views_.emplace(folded(entry.name), views_in_order_.size());
        views_in_order_.push_back({entry.name, &entry.sql, std::nullopt, false});
      }
    }
  }

  std::optional<ExpandedView> largest_past(std::uint64_t most_reads) {
    std::optional<ExpandedView> largest;
    for (std::size_t index = 0; index < views_in_order_.size(); ++index) {
      const std::uint64_t counted = reads_of_view(index);
      if (counted > most_reads && (!largest || counted > largest->reads)) {
        largest = ExpandedView{views_in_order_[index].name, counted};
      }
    }
    return largest;
  }

 private:
  struct View {
    std::string name;
    const std::string* sql = nullptr;
    std::optional<std::uint64_t> reads;
    bool measuring = false;
  };

  // A view being measured: its statement's tokens are held only meanwhile, as they take more
  // memory than its SQL.
  struct Measuring {
    Statement statement;
    std::unordered_map<std::string, std::uint64_t> expression_reads;
    std::unordered_set<std::string> expressions_measuring;
  };

  std::uint64_t reads_of_view(std::size_t index) {
    View& view = views_in_order_[index];
    if (view.reads) return *view.reads;
    // SQLite refuses a view that reads itself; counted once, it ends the count.
    if (view.measuring) return 0;
    if (depth_ >= kDeepestNesting) return std::numeric_limits<std::uint64_t>::max();
    view.measuring = true;
    ++depth_;
    Measuring measuring{Statement(*view.sql), {}, {}};
    const std::uint64_t counted = reads_in(measuring, {0, measuring.statement.tokens.size()});
    --depth_;
    view.measuring = false;
    view.reads = counted;
    return counted;
  }

  // A recursive expression reads itself row by row, as the statement runs, not as it is prepared.
  std::uint64_t reads_of_expression(Measuring& view, const std::string& name) {
    if (const auto known = view.expression_reads.find(name); known != view.expression_reads.end())
      return known->second;
    if (depth_ >= kDeepestNesting) return std::numeric_limits<std::uint64_t>::max();
    if (!view.expressions_measuring.insert(name).second) return 0;
    ++depth_;
    std::uint64_t most = 0;
    const auto [first, last] = view.statement.expressions.equal_range(name);
    for (auto it = first; it != last; ++it) most = std::max(most, reads_in(view, it->second));
    --depth_;
    view.expressions_measuring.erase(name);
    view.expression_reads.emplace(name, most);
    return most;
  }

  // Each name that is not a qualifier (followed by a dot) counts as a read of whatever it names:
  // a view, an expression, a table; a name that is more than one counts as the largest.
  std::uint64_t reads_in(Measuring& view, Span span) {
    const std::vector<Token>& tokens = view.statement.tokens;
    std::uint64_t counted = 0;
    for (std::size_t i = span.begin; i < std::min(span.end, tokens.size()); ++i) {
      if (tokens[i].kind != TokenKind::Name) continue;
      if (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Dot) continue;
      const std::string& name = tokens[i].text;
      std::uint64_t read = tables_.contains(name) ? 1 : 0;
      if (const auto other = views_.find(name); other != views_.end()) {
        read = std::max(read, saturating_add(1, reads_of_view(other->second)));
      }
      if (view.statement.expressions.contains(name)) {
        read = std::max(read, saturating_add(1, reads_of_expression(view, name)));
      }
      counted = saturating_add(counted, read);
    }
    return counted;
  }

  std::unordered_set<std::string> tables_;
  std::unordered_map<std::string, std::size_t> views_;
  std::vector<View> views_in_order_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<ExpandedView> largest_view_past(const std::vector<SchemaEntry>& schema,
                                              std::uint64_t most_reads) {
  return Expansion(schema).largest_past(most_reads);
}

}  // namespace kel_parsers::confinement
