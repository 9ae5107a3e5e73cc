// The size of each view's query, written out, from the words of the SQL the schema stores.
#include "kel_parsers/confinement/view_expansion.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kel_helper/numeric.hpp"

namespace kel_parsers::confinement {
namespace {

// Views and expressions nested deeper than this are counted as reading without bound: SQLite's own
// nesting of expressions stops at the same depth, and the count recurses as deep as they nest.
constexpr std::size_t kDeepestNesting = 1000;
// The most columns a star finds in one of SQLite's own tables, which no schema lists
// (sqlite_master, dbstat), or in a table-valued function (json_each, pragma_table_info).
constexpr std::uint64_t kMostOwnTableColumns = 16;

enum class TokenKind { Name, Open, Close, Dot, Comma, Star, Other };

// A word, a quoted identifier or a string literal (its text folded to lower case, as SQLite
// compares names), a parenthesis, a dot, a comma, a star, or anything else, which counts for
// nothing.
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

TokenKind punctuation_kind(char c) {
  switch (c) {
    case '(':
      return TokenKind::Open;
    case ')':
      return TokenKind::Close;
    case '.':
      return TokenKind::Dot;
    case ',':
      return TokenKind::Comma;
    case '*':
      return TokenKind::Star;
    default:
      return TokenKind::Other;
  }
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
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // SQLite takes a string literal as a name where a name may stand (`FROM 'v'`, `WITH 'e'
      // AS`), and a quoted name as a string where it names nothing.
      ++at;
      tokens.push_back({TokenKind::Name, folded(quoted(sql, at, c == '[' ? ']' : c)), false});
    } else if (is_word_char(c)) {
      const std::size_t start = at;
      while (at < sql.size() && is_word_char(sql[at])) ++at;
      tokens.push_back({TokenKind::Name, folded(sql.substr(start, at - start)), true});
    } else {
      ++at;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
      tokens.push_back({punctuation_kind(c), {}, false});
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

bool is_keyword(const Token& token, std::string_view keyword) {
  return token.kind == TokenKind::Name && token.bare && token.text == keyword;
}

// A join by common columns compares columns that no word of the query names, and SQLite asks its
// authorizer about none of them, though it copies the comparisons wherever the view is read.
bool joins_common_columns(const Token& token) {
  return is_keyword(token, "natural") || is_keyword(token, "using");
}

// A range of a statement's tokens: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// How many of `kind` lie in `span` of `tokens`.
std::uint64_t count_of(const std::vector<Token>& tokens, Span span, TokenKind kind) {
  return static_cast<std::uint64_t>(
      std::count_if(tokens.begin() + static_cast<std::ptrdiff_t>(span.begin),
                    tokens.begin() + static_cast<std::ptrdiff_t>(std::min(span.end, tokens.size())),
                    [kind](const Token& token) { return token.kind == kind; }));
}

// The columns of a table: no more than the items its definition lists, between the first
// parentheses; a definition that lists none is counted as the most a table may have.
std::uint64_t columns_of_table(std::string_view sql, std::uint64_t most_columns) {
  const std::vector<Token> tokens = tokens_of(sql);
  const auto open = std::ranges::find(tokens, TokenKind::Open, &Token::kind);
  if (open == tokens.end()) return most_columns;
  std::uint64_t columns = 1;
  int depth = 0;
  for (auto at = open; at != tokens.end(); ++at) {
    if (at->kind == TokenKind::Open) ++depth;
    if (at->kind == TokenKind::Close && --depth == 0) break;
    if (at->kind == TokenKind::Comma && depth == 1) ++columns;
  }
  return std::min(columns, most_columns);
}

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

  [[nodiscard]] Span whole() const { return {0, tokens.size()}; }

  // Whether the name at `i` qualifies the one after it (`main.wells`, `wells.geom`): it reads
  // nothing itself.
  [[nodiscard]] bool qualifies(std::size_t i) const {
    return i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Dot;
  }
};

// What a view's or an expression's query makes once written out: its reads, and the most columns
// its result can have.
struct Measure {
  std::uint64_t reads = 0;
  std::uint64_t columns = 0;
};

class Expansion {
 public:
  Expansion(const std::vector<SchemaEntry>& schema, std::uint64_t most_columns)
      : most_columns_(most_columns) {
    for (const SchemaEntry& entry : schema) {
      if (entry.is("table")) {
        std::uint64_t& columns = tables_[folded(entry.name)];
        columns = std::max(columns, columns_of_table(entry.sql, most_columns));
      }
      if (entry.is("view")) {
        views_.emplace(folded(entry.name), views_in_order_.size());
        views_in_order_.push_back({entry.name, &entry.sql, std::nullopt, false});
      }
    }
  }

  std::vector<ExpandedView> measured() {
    std::vector<ExpandedView> measured;
    measured.reserve(views_in_order_.size());
    for (std::size_t index = 0; index < views_in_order_.size(); ++index) {
      measured.push_back({views_in_order_[index].name, measure_of_view(index).reads});
    }
    return measured;
  }

 private:
  struct View {
    std::string name;
    const std::string* sql = nullptr;
    std::optional<Measure> measure;
    bool measuring = false;
  };

  // A view being measured: its statement's tokens are held only meanwhile, as they take more
  // memory than its SQL.
  struct Measuring {
    Statement statement;
    // The columns a star of the view may stand for: all of those of everything it names.
    std::uint64_t star_columns = 0;
    std::unordered_map<std::string, std::uint64_t> expression_reads;
    std::unordered_set<std::string> expressions_measuring;
  };

  // A view that reads itself, which SQLite refuses, is counted as reading nothing where it does.
  Measure measure_of_view(std::size_t index) {
    View& view = views_in_order_[index];
    if (view.measure) return *view.measure;
    if (view.measuring) return {};
    if (depth_ >= kDeepestNesting)
      return {std::numeric_limits<std::uint64_t>::max(), most_columns_};
    view.measuring = true;
    ++depth_;
    Measuring measuring{Statement(*view.sql), 0, {}, {}};
    const Statement& statement = measuring.statement;
    measuring.star_columns = std::min(most_columns_, columns_named_in(measuring));
    const Measure measure{reads_in(measuring, statement.whole()),
                          columns_of_query(statement, statement.whole(), measuring.star_columns)};
    --depth_;
    view.measuring = false;
    view.measure = measure;
    return measure;
  }

  // A query's columns: no more than the items its result lists, each star standing for
  // `star_columns`.
  std::uint64_t columns_of_query(const Statement& statement, Span span,
                                 std::uint64_t star_columns) const {
    const std::uint64_t listed =
        kel_helper::saturating_add(1, count_of(statement.tokens, span, TokenKind::Comma));
    const std::uint64_t starred = kel_helper::saturating_multiply(
        count_of(statement.tokens, span, TokenKind::Star), star_columns);
    return std::min(most_columns_, kel_helper::saturating_add(listed, starred));
  }

  // The most columns that what `name` names in `view` can have.
  std::uint64_t columns_of_name(Measuring& view, const std::string& name) {
    std::uint64_t columns = 0;
    if (const auto table = tables_.find(name); table != tables_.end()) columns = table->second;
    if (const auto other = views_.find(name); other != views_.end()) {
      columns = std::max(columns, measure_of_view(other->second).columns);
    }
    const auto [first, last] = view.statement.expressions.equal_range(name);
    for (auto it = first; it != last; ++it) {
      // An expression's stars are counted as standing for the most columns there can be, which
      // spares measuring what it names before the view's other names.
      columns = std::max(columns, columns_of_query(view.statement, it->second, most_columns_));
    }
    return columns;
  }

  // The columns of everything `view` names, and of each name it does not hold that stands where
  // a table may (after FROM, JOIN or a comma): one of SQLite's own tables or a table-valued
  // function.
  std::uint64_t columns_named_in(Measuring& view) {
    const std::vector<Token>& tokens = view.statement.tokens;
    std::uint64_t columns = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind != TokenKind::Name || view.statement.qualifies(i)) continue;
      std::uint64_t named = columns_of_name(view, tokens[i].text);
      if (named == 0 && i > 0 &&
          (tokens[i - 1].kind == TokenKind::Comma || is_keyword(tokens[i - 1], "from") ||
           is_keyword(tokens[i - 1], "join"))) {
        named = kMostOwnTableColumns;
      }
      columns = kel_helper::saturating_add(columns, named);
    }
    return columns;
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

  // Each word counts as a read; one that is not a qualifier counts again as whatever it names,
  // written out: a view, an expression (a name that is more than one counts as the largest). A
  // star, and a join by common columns, count as reading the columns a star stands for.
  std::uint64_t reads_in(Measuring& view, Span span) {
    const std::vector<Token>& tokens = view.statement.tokens;
    std::uint64_t counted = 0;
    for (std::size_t i = span.begin; i < std::min(span.end, tokens.size()); ++i) {
      const Token& token = tokens[i];
      if (token.kind == TokenKind::Star || joins_common_columns(token)) {
        counted = kel_helper::saturating_add(counted, view.star_columns);
      }
      if (token.kind != TokenKind::Name) continue;
      counted = kel_helper::saturating_add(counted, 1);
      if (view.statement.qualifies(i)) continue;
      std::uint64_t written = 0;
      if (const auto other = views_.find(token.text); other != views_.end()) {
        written = measure_of_view(other->second).reads;
      }
      if (view.statement.expressions.contains(token.text)) {
        written = std::max(written, reads_of_expression(view, token.text));
      }
      counted = kel_helper::saturating_add(counted, written);
    }
    return counted;
  }

  std::uint64_t most_columns_;
  std::unordered_map<std::string, std::uint64_t> tables_;
  std::unordered_map<std::string, std::size_t> views_;
  std::vector<View> views_in_order_;
  std::size_t depth_ = 0;
};

}  // namespace

bool SchemaEntry::is(std::string_view type) const {
  return folded(this->type) == type;
}

std::vector<ExpandedView> measured_views(const std::vector<SchemaEntry>& schema,
                                         std::uint64_t most_columns) {
  return Expansion(schema, most_columns).measured();
}

std::optional<ExpandedView> largest_view_past(const std::vector<SchemaEntry>& schema,
                                              std::uint64_t most_reads,
                                              std::uint64_t most_columns) {
  std::optional<ExpandedView> largest;
  for (ExpandedView& view : measured_views(schema, most_columns)) {
    if (view.reads > most_reads && (!largest || view.reads > largest->reads)) {
      largest = std::move(view);
    }
  }
  return largest;
}

}  // namespace kel_parsers::confinement
