// The records an Isatis grid export's "#" header is parsed into: one grid, file or field block
// per item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kel_parsers::isatis {

enum class Axis : std::uint8_t { X = 0, Y = 1, Z = 2 };

// One entry of "sorting=": the sign byte as read ('+' or '-') and the axis.
struct SortingDimension {
  char sign = '+';
  Axis axis = Axis::X;
  bool operator==(const SortingDimension&) const = default;
};

struct GridDefinition {
  std::optional<double> x0, y0, z0;
  std::optional<double> dx, dy, dz;
  std::optional<std::int64_t> nx, ny, nz;
  // Degrees.
  std::optional<double> psi, phi, theta;
  std::optional<std::string> x_unit, y_unit, z_unit;
  std::vector<SortingDimension> sorting;
  bool operator==(const GridDefinition&) const = default;
};

struct FileDefinition {
  std::optional<std::int64_t> nskip;
  std::optional<std::string> directory;
  std::optional<std::string> file;
  std::optional<char> csv_separator;
  std::optional<char> csv_decimal_symbol;
  bool csv_file = true;

  // Takes every value the newer block gives; csv_file can only be switched on by it, never off.
  void merge(const FileDefinition& newer);
  bool operator==(const FileDefinition&) const = default;
};

enum class FieldType : std::uint8_t { Numeric, Alpha };
enum class FieldFormat : std::uint8_t { Integer, Decimal, Exponent, Free };

// One CSV column of the export.
struct FieldDefinition {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> f_length;
  std::optional<std::int64_t> f_digits;
  std::optional<std::int64_t> bitlength;
  std::optional<std::string> name;
  std::optional<std::string> unit;
  // The text that marks a missing value in the column.
  std::optional<std::string> ffff;
  std::optional<std::string> description;
  std::optional<FieldType> type;
  std::optional<FieldFormat> f_type;

  // Only a field with an id (its column) and a name becomes a property.
  bool is_valid() const { return id.has_value() && name.has_value(); }
  bool operator==(const FieldDefinition&) const = default;
};

// A "#" line that starts no block.
struct Comment {
  bool operator==(const Comment&) const = default;
};

using IsatisHeaderItem = std::variant<GridDefinition, FileDefinition, FieldDefinition, Comment>;

}  // namespace kel_parsers::isatis
