// The library's type queries, one field each.
#include "type_facts.hpp"

#include <algorithm>

namespace kel_parsers::resqml::hdf5_reader {
namespace {

// Describes a stored element type by querying the library. facts_of starts with the size, follows
// an enumeration to its base type, and sets a class only for integers and floating-point types,
// whose fields it then fills in. The two helpers turn the library's enumerations into the
// protocol's, giving `other` for its error values and for orders not listed.
ByteOrder order_of(hid_t type) {
  switch (H5Tget_order(type)) {
    case H5T_ORDER_LE:
      return ByteOrder::little;
    case H5T_ORDER_BE:
      return ByteOrder::big;
    case H5T_ORDER_NONE:
      return ByteOrder::none;
    default:
      return ByteOrder::other;
  }
}

Normalization normalization_of(hid_t type) {
  switch (H5Tget_norm(type)) {
    case H5T_NORM_IMPLIED:
      return Normalization::implied;
    case H5T_NORM_MSBSET:
      return Normalization::msb_set;
    case H5T_NORM_NONE:
      return Normalization::none;
    default:
      return Normalization::other;
  }
}

}  // namespace

TypeFacts facts_of(hid_t stored) {
  TypeFacts facts;
  facts.size = H5Tget_size(stored);
  const H5T_class_t type_class = H5Tget_class(stored);
  if (type_class == H5T_ENUM) {
    const hid_t base = H5Tget_super(stored);
    if (base < 0) return facts;
    // Replaces the size set above with the base type's. H5Tget_super gave a new identifier, which
    // has to be closed here.
    facts = facts_of(base);
    H5Tclose(base);
    return facts;
  }
  if (type_class != H5T_INTEGER && type_class != H5T_FLOAT) return facts;
  facts.type_class = type_class == H5T_INTEGER ? TypeClass::integer : TypeClass::floating;
  facts.order = order_of(stored);
  facts.precision = static_cast<std::uint32_t>(H5Tget_precision(stored));
  // A failed query is negative and becomes 0. A 12-bit value kept in the upper bits of 16 has
  // precision 12 and offset 4.
  facts.offset = static_cast<std::uint32_t>(std::max(H5Tget_offset(stored), 0));
  if (type_class == H5T_INTEGER) {
    facts.is_signed = H5Tget_sign(stored) == H5T_SGN_2 ? 1 : 0;
    return facts;
  }
  std::size_t sign = 0, exponent = 0, exponent_bits = 0, mantissa = 0, mantissa_bits = 0;
  if (H5Tget_fields(stored, &sign, &exponent, &exponent_bits, &mantissa, &mantissa_bits) < 0) {
    // Takes back the class set above, so a type whose fields are unknown isn't taken for a usable
    // float.
    facts.type_class = TypeClass::other;
    return facts;
  }
  // For an IEEE double these are sign 63, exponent at 52 with 11 bits, mantissa at 0 with 52 bits,
  // and bias 1023.
  facts.sign_bit = static_cast<std::uint32_t>(sign);
  facts.exponent_bit = static_cast<std::uint32_t>(exponent);
  facts.exponent_bits = static_cast<std::uint32_t>(exponent_bits);
  facts.mantissa_bit = static_cast<std::uint32_t>(mantissa);
  facts.mantissa_bits = static_cast<std::uint32_t>(mantissa_bits);
  facts.exponent_bias = H5Tget_ebias(stored);
  facts.normalization = normalization_of(stored);
  return facts;
}

}  // namespace kel_parsers::resqml::hdf5_reader
