// Where the arrays of a RESQML object are: a dataset of the package's HDF5 file, or a
// single value repeated (the constant forms writers use for uniform flags and properties).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

struct Hdf5Dataset {
  std::string path_in_hdf_file;  // as written
  DataObjectReference hdf_proxy;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("PathInHdfFile", &Hdf5Dataset::path_in_hdf_file),
                      xml_member("HdfProxy", &Hdf5Dataset::hdf_proxy)};
  }
  bool operator==(const Hdf5Dataset&) const = default;
};

// The type text keeps its prefix ("resqml2:IntegerHdf5Array"); users compare it.
struct Hdf5Array {
  Hdf5Dataset values;
  std::optional<std::int64_t> null_value;
  std::string type;

  // The xsi:type local names under which an array-valued member holds this form.
  static constexpr std::array<std::string_view, 4> xml_types{"IntegerHdf5Array", "DoubleHdf5Array",
                                                             "BooleanHdf5Array", "StringHdf5Array"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("Values", &Hdf5Array::values),
                      xml_member("NullValue", &Hdf5Array::null_value),
                      xml_member("@type", &Hdf5Array::type)};
  }
  bool operator==(const Hdf5Array&) const = default;
};

// One boolean for `count` elements.
struct ConstantArray {
  bool value = false;
  std::uint64_t count = 0;

  static constexpr std::array<std::string_view, 1> xml_types{"BooleanConstantArray"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("Value", &ConstantArray::value),
                      xml_member("Count", &ConstantArray::count)};
  }
  bool operator==(const ConstantArray&) const = default;
};

struct DoubleConstantArray {
  double value = 0.0;
  std::uint64_t count = 0;

  static constexpr std::array<std::string_view, 1> xml_types{"DoubleConstantArray"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("Value", &DoubleConstantArray::value),
                      xml_member("Count", &DoubleConstantArray::count)};
  }
  bool operator==(const DoubleConstantArray&) const = default;
};

struct IntegerConstantArray {
  std::int64_t value = 0;
  std::uint64_t count = 0;

  static constexpr std::array<std::string_view, 1> xml_types{"IntegerConstantArray"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("Value", &IntegerConstantArray::value),
                      xml_member("Count", &IntegerConstantArray::count)};
  }
  bool operator==(const IntegerConstantArray&) const = default;
};

// A member whose form the element's xsi:type chooses. The first alternative is the one an
// element without a recognised type is read as.
using ConstantOrHdf5BooleanArray = std::variant<ConstantArray, Hdf5Array>;
using Hdf5OrConstantBooleanArray = std::variant<Hdf5Array, ConstantArray>;
using ValueArray =
    std::variant<Hdf5Array, DoubleConstantArray, IntegerConstantArray, ConstantArray>;

}  // namespace kel_parsers::resqml
