// Geological features and their interpretations. Kind and domain texts are kept as written;
// no vocabulary is enforced.
#pragma once

#include <string>
#include <tuple>

#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

struct OrganizationFeature {
  Citation citation;
  Uuid uuid;
  std::string organization_kind;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Citation", &OrganizationFeature::citation),
                      xml_member("@uuid", &OrganizationFeature::uuid),
                      xml_member("OrganizationKind", &OrganizationFeature::organization_kind)};
  }
  bool operator==(const OrganizationFeature&) const = default;
};

struct GeneticBoundaryFeature {
  Citation citation;
  Uuid uuid;
  std::string genetic_boundary_kind;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Citation", &GeneticBoundaryFeature::citation),
        xml_member("@uuid", &GeneticBoundaryFeature::uuid),
        xml_member("GeneticBoundaryKind", &GeneticBoundaryFeature::genetic_boundary_kind)};
  }
  bool operator==(const GeneticBoundaryFeature&) const = default;
};

struct TectonicBoundaryFeature {
  Citation citation;
  Uuid uuid;
  std::string tectonic_boundary_kind;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Citation", &TectonicBoundaryFeature::citation),
        xml_member("@uuid", &TectonicBoundaryFeature::uuid),
        xml_member("TectonicBoundaryKind", &TectonicBoundaryFeature::tectonic_boundary_kind)};
  }
  bool operator==(const TectonicBoundaryFeature&) const = default;
};

// One record for horizon, fault and earth-model interpretations: which of them a part was
// is known from its content type, not from the record.
struct Interpretation {
  Citation citation;
  Uuid uuid;
  std::string domain;
  DataObjectReference interpreted_feature;  // kept, not followed

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Citation", &Interpretation::citation),
                      xml_member("@uuid", &Interpretation::uuid),
                      xml_member("Domain", &Interpretation::domain),
                      xml_member("InterpretedFeature", &Interpretation::interpreted_feature)};
  }
  bool operator==(const Interpretation&) const = default;
};

}  // namespace kel_parsers::resqml
