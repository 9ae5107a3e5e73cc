// Tables and views made from a sequence of choices.
#include "generated_views.hpp"

#include <cctype>
#include <string_view>

namespace kel_parsers::confinement::testing {
namespace {

constexpr std::size_t kMostTables = 4;
constexpr std::size_t kMostViews = 5;
constexpr std::size_t kMostOwnColumns = 40;
constexpr std::size_t kMostExpressions = 3;
constexpr std::size_t kDeepestSubquery = 2;

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The words of one statement, joined by the spaces, line breaks and comments SQLite skips, or by
// nothing where the words would not run together.
class Words {
 public:
  explicit Words(const Pick& pick) : pick_(pick) {}

  Words& operator<<(std::string word) {
    words_.push_back(std::move(word));
    return *this;
  }

  [[nodiscard]] std::string joined() const {
    static constexpr std::string_view kBetween[] = {
        " ", "\n", "/**/", " /* c, v0 */ ", "-- FROM v0\n", ""};
    std::string sql;
    for (const std::string& word : words_) {
      if (!sql.empty()) {
        std::string_view between = kBetween[pick_(std::size(kBetween))];
        if (between.empty() && is_word_char(sql.back()) && is_word_char(word.front()))
          between = " ";
        sql += between;
      }
      sql += word;
    }
    return sql;
  }

 private:
  const Pick& pick_;
  std::vector<std::string> words_;
};

class Generator {
 public:
  explicit Generator(const Pick& pick) : pick_(pick) {}

  std::vector<std::string> schema() {
    std::vector<std::string> statements;
    const std::size_t tables = 1 + pick_(kMostTables);
    for (std::size_t index = 0; index < tables; ++index) {
      const std::string name = "t" + std::to_string(index);
      std::string columns = "c";
      const std::size_t own = pick_(kMostOwnColumns);
      for (std::size_t column = 0; column < own; ++column) {
        columns += ", " + name + "_" + std::to_string(column);
      }
      statements.push_back("CREATE TABLE " + name + " (" + columns + ")");
      relations_.push_back(name);
    }
    const std::size_t views = 1 + pick_(kMostViews);
    for (std::size_t index = 0; index < views; ++index) {
      const std::string name = "v" + std::to_string(index);
      Words words(pick_);
      words << "CREATE"
            << "VIEW" << written(name) << "AS";
      std::vector<std::string> scope = relations_;
      view(words, scope);
      statements.push_back(words.joined());
      relations_.push_back(name);
    }
    return statements;
  }

 private:
  // A name as SQLite takes it, in any of its ways and letter cases.
  std::string written(const std::string& name) {
    std::string cased = name;
    for (char& c : cased) {
      if (pick_(2) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    switch (pick_(5)) {
      case 0:
        return cased;
      case 1:
        return "\"" + cased + "\"";
      case 2:
        return "[" + cased + "]";
      case 3:
        return "`" + cased + "`";
      default:
        return "'" + cased + "'";
    }
  }

  const std::string& any_of(const std::vector<std::string>& scope) {
    return scope[pick_(scope.size())];
  }

  // A view's query, with common table expressions of its own first, each of which the ones after
  // it and the query may read.
  void view(Words& words, std::vector<std::string>& scope) {
    const std::size_t expressions = pick_(kMostExpressions + 1);
    for (std::size_t index = 0; index < expressions; ++index) {
      const std::string name = "e" + std::to_string(index);
      words << (index == 0 ? "WITH" : ",") << written(name) << "AS";
      const std::size_t materialized = pick_(3);
      if (materialized == 1) words << "NOT";
      if (materialized > 0) words << "MATERIALIZED";
      words << "(";
      query(words, scope, 0);
      words << ")";
      scope.push_back(name);
    }
    query(words, scope, 0);
  }

  // One or more SELECTs of one column `c`, joined by UNION ALL.
  void query(Words& words, const std::vector<std::string>& scope, std::size_t depth) {
    const std::size_t arms = 1 + pick_(2);
    for (std::size_t arm = 0; arm < arms; ++arm) {
      if (arm > 0)
        words << "UNION"
              << "ALL";
      select(words, scope, depth);
    }
  }

  // One of SQLite's own tables, or a table-valued function, which no schema lists.
  std::string own_table() {
    static constexpr std::string_view kOwnTables[] = {"sqlite_master",
                                                      "json_each('[1, 2]')",
                                                      "json_tree('{\"a\": 1}')",
                                                      "pragma_table_info('t0')",
                                                      "pragma_index_list('t0')",
                                                      "pragma_function_list",
                                                      "sqlite_stmt"};
    return std::string(kOwnTables[pick_(std::size(kOwnTables))]);
  }

  void select(Words& words, const std::vector<std::string>& scope, std::size_t depth) {
    const std::string& first = any_of(scope);
    const std::string& second = any_of(scope);
    switch (pick_(depth < kDeepestSubquery ? 11 : 10)) {
      case 0:
        words << "SELECT"
              << "c"
              << "FROM" << written(first);
        break;
      case 1:
        words << "SELECT"
              << "x.c"
              << "FROM" << written(first) << "AS"
              << "x";
        break;
      case 2:
        words << "SELECT"
              << "c"
              << "FROM"
              << "("
              << "SELECT"
              << "*"
              << "FROM" << written(first) << ")";
        break;
      case 3:
        words << "SELECT"
              << "a.c"
              << "FROM" << written(first) << "AS"
              << "a"
              << "JOIN" << written(second) << "AS"
              << "b"
              << "ON"
              << "a.c"
              << "="
              << "b.c";
        break;
      case 4:
        words << "SELECT"
              << "c"
              << "FROM" << written(first) << "AS"
              << "a"
              << "NATURAL"
              << "JOIN" << written(second) << "AS"
              << "b";
        break;
      case 5:
        words << "SELECT"
              << "c"
              << "FROM" << written(first) << "AS"
              << "a"
              << "JOIN" << written(second) << "AS"
              << "b"
              << "USING"
              << "("
              << "c"
              << ")";
        break;
      case 6:
        words << "SELECT"
              << "c"
              << "FROM" << written(first) << "WHERE"
              << "c"
              << "IN"
              << "("
              << "SELECT"
              << "c"
              << "FROM" << written(second) << ")";
        break;
      case 7:
        words << "SELECT"
              << "("
              << "SELECT"
              << "c"
              << "FROM" << written(first) << "LIMIT"
              << "1"
              << ")"
              << "AS"
              << "c";
        break;
      case 8:
        words << "SELECT"
              << "x.*"
              << "FROM"
              << "("
              << "SELECT"
              << "c"
              << "FROM" << written(first) << ")"
              << "AS"
              << "x";
        break;
      case 9:
        words << "SELECT"
              << "c"
              << "FROM"
              << "("
              << "SELECT"
              << "*"
              << "FROM" << written(first) << (pick_(2) == 0 ? "," : "JOIN") << own_table() << ")";
        break;
      default:
        words << "SELECT"
              << "c"
              << "FROM"
              << "(";
        query(words, scope, depth + 1);
        words << ")";
        break;
    }
  }

  const Pick& pick_;
  std::vector<std::string> relations_;
};

}  // namespace

std::vector<std::string> generated_schema(const Pick& pick) {
  return Generator(pick).schema();
}

}  // namespace kel_parsers::confinement::testing
