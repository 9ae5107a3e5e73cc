// Tables and views made from a sequence of choices.
#include "generated_views.hpp"

#include <algorithm>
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

  // Each word of `phrase`, whose words are set apart by spaces.
  Words& phrase(std::string_view phrase) {
    while (!phrase.empty()) {
      const std::string_view word = phrase.substr(0, phrase.find(' '));
      phrase.remove_prefix(std::min(phrase.size(), word.size() + 1));
      words_.emplace_back(word);
    }
    return *this;
  }

  [[nodiscard]] const std::vector<std::string>& words() const { return words_; }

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
      words.phrase("CREATE VIEW") << written(name) << "AS";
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
      if (arm > 0) words.phrase("UNION ALL");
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

  // One SELECT of one column `c` in one of the forms below, whose words are set apart by spaces:
  // $1 and $2 stand for what it reads, $J for a comma or JOIN, $S for one of SQLite's own tables.
  void select(Words& words, const std::vector<std::string>& scope, std::size_t depth) {
    static constexpr std::string_view kForms[] = {
        "SELECT c FROM $1",
        "SELECT x.c FROM $1 AS x",
        "SELECT c FROM ( SELECT * FROM $1 )",
        "SELECT a.c FROM $1 AS a JOIN $2 AS b ON a.c = b.c",
        "SELECT c FROM $1 AS a NATURAL JOIN $2 AS b",
        "SELECT c FROM $1 AS a JOIN $2 AS b USING ( c )",
        "SELECT c FROM $1 WHERE c IN ( SELECT c FROM $2 )",
        "SELECT ( SELECT c FROM $1 LIMIT 1 ) AS c",
        "SELECT x.* FROM ( SELECT c FROM $1 ) AS x",
        "SELECT c FROM ( SELECT * FROM $1 $J $S )",
    };
    const std::size_t form = pick_(std::size(kForms) + (depth < kDeepestSubquery ? 1 : 0));
    if (form == std::size(kForms)) {
      words.phrase("SELECT c FROM (");
      query(words, scope, depth + 1);
      words << ")";
      return;
    }
    Words form_words(pick_);
    form_words.phrase(kForms[form]);
    for (const std::string& word : form_words.words()) {
      if (word == "$1" || word == "$2") {
        words << written(any_of(scope));
      } else if (word == "$J") {
        words << (pick_(2) == 0 ? "," : "JOIN");
      } else if (word == "$S") {
        words << own_table();
      } else {
        words << word;
      }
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
