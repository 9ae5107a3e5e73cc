// Every root record: a minimal valid part, each required member missing, a member given
// twice and the conversion failures of its value kinds; then the rules particular to single
// records and their nested records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kel_parsers/resqml/deserialize.hpp"
#include "test_parts.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace test;

// One edit of a valid part and the error it must give. `piece` has to be spelled exactly as it
// stands in the part, and `message` is compared as a whole, so a change in the reader's wording
// fails the test too.
struct Replacement {
  std::string piece;
  std::string by;
  std::string message;
};

// One row per root record, from which the four table-driven `ObjectRecords` tests build their
// inputs by text edits on `valid`. A new record gets the same checks by adding a row in
// `record_tables`.
struct RecordTable {
  // Labels failure output and nothing else; the reader is picked by `read`, not by this text.
  std::string record;
  // Gives "ok" or the error message, which lets readers with different record types share one
  // table.
  std::function<std::string(std::string_view)> read;
  // Must read without error; otherwise a failure in the edited copies could not be put down to the
  // edit.
  std::string valid;
  // Pieces of `valid` that hold a required member, with the member's name.
  std::vector<std::pair<std::string, std::string>> required;
  // Piece and member name as in `required`. The member has to be one that may stand just once: a
  // repeatable one such as `PatchOfValues` would read as a longer list instead of failing.
  std::pair<std::string, std::string> repeated;
  // Each replacement is applied to a fresh copy of `valid`; they do not add up.
  std::vector<Replacement> conversions;
};

// Erases the record type by passing the result through `outcome`. The lambda holds its own copy of
// `read`, so the returned function can outlive the argument.
template <class Reader>
std::function<std::string(std::string_view)> reader(Reader read) {
  return [read](std::string_view xml) { return outcome(read(xml)); };
}

// Kept as a constant because it serves three ways: inside the geometry, as a removable required
// piece, and as a second copy that must be refused as a duplicate.
const std::string kPoints =
    "<Points xsi:type=\"resqml2:Point3dHdf5Array\"><Coordinates><PathInHdfFile>/g/Points"
    "</PathInHdfFile>" +
    reference("HdfProxy") + "</Coordinates></Points>";
// The constant form of the flags. The count fits the grid below: 3 by 3 columns have (3 + 1) * (3
// + 1) = 16 pillars.
const std::string kPillarFlags =
    "<PillarGeometryIsDefined xsi:type=\"resqml2:BooleanConstantArray\"><Value>true</Value>"
    "<Count>16</Count></PillarGeometryIsDefined>";
// Holds the required members and no optional ones, so a test can add an optional member before
// `</Geometry>` and know it is the first of its name.
const std::string kGeometry =
    "<Geometry>" + reference("LocalCrs") + kPoints + kPillarFlags + "</Geometry>";
// Base of the `IjkGrid` tests, which edit copies of it. The texts `<Ni>3</Ni>`, `<Nk>1</Nk>` and
// `</Geometry>` are anchors for those edits and must stay as spelled.
const std::string kGrid = object("resqml2:IjkGridRepresentation",
                                 citation() + "<Ni>3</Ni><Nj>3</Nj><Nk>1</Nk>" + kGeometry);

// Names the kind by text alone; `PropertyKindReferenceForms` swaps this whole element for the
// other forms.
const std::string kPropertyKind = "<PropertyKind><Kind>porosity</Kind></PropertyKind>";
// `with_patch_values` finds the array by repeating this same `hdf5_array` call, so the name and
// type given here must change together with it.
const std::string kPatch = "<PatchOfValues><RepresentationPatchIndex>0</RepresentationPatchIndex>" +
                           hdf5_array("Values", "resqml2:DoubleHdf5Array") + "</PatchOfValues>";
// Carries both bounds although they are optional, to give the conversion rows something to break.
// That is why the table does not list them as required.
const std::string kContinuous =
    object("ContinuousProperty",
           citation() + "<Count>1</Count><IndexableElement>cells</IndexableElement>" +
               reference("SupportingRepresentation") + kPropertyKind +
               "<MinimumValue>-999.25</MinimumValue><MaximumValue>1e3</MaximumValue>"
               "<UOM>m3/m3</UOM>" +
               kPatch);
// Has `Lookup` where the continuous property has a unit, and no bounds.
const std::string kCategorical = object(
    "CategoricalProperty",
    citation() + "<Count>1</Count><IndexableElement>cells</IndexableElement>" +
        reference("SupportingRepresentation") + kPropertyKind + kPatch + reference("Lookup"));
// Its minimum and maximum stand between the kind and the values, as RESQML 2.0.1 orders them.
const std::string kDiscrete =
    object("DiscreteProperty",
           citation() + "<Count>1</Count><IndexableElement>cells</IndexableElement>" +
               reference("SupportingRepresentation") + kPropertyKind +
               "<MinimumValue>0</MinimumValue><MaximumValue>1</MaximumValue>" +
               "<PatchOfValues><RepresentationPatchIndex>0</RepresentationPatchIndex>" +
               hdf5_array("Values") + "</PatchOfValues>");
// The parent kind is removed as a whole in the table, since its inner `Kind` is not listed as a
// required piece.
const std::string kKind =
    object("PropertyKind", citation() +
                               "<NamingSystem>urn:resqml:x</NamingSystem><IsAbstract>false"
                               "</IsAbstract><RepresentativeUom>m</RepresentativeUom>"
                               "<ParentPropertyKind><Kind>length</Kind></ParentPropertyKind>");
// `Value` names two levels here: the outer element is an entry, the inner one its text. Removing
// either gives the same "missing field `Value`" message, so the table lists both.
const std::string kLookup =
    object("StringTableLookup", citation() + "<Value><Key>0</Key><Value>sand</Value></Value>");
// Separate from the patch so that it can be removed or doubled inside it.
const std::string kElementIndices = "<ElementIndices><IndexableElement>pillars</IndexableElement>" +
                                    hdf5_array("Indices") + "</ElementIndices>";
// Its `Count` of 4 is plain data for the reader; the tests do not compare it with the length of
// the index array.
const std::string kSubPatch = "<SubRepresentationPatch><PatchIndex>0</PatchIndex><Count>4</Count>" +
                              kElementIndices + "</SubRepresentationPatch>";
// Includes a `RepresentedInterpretation`, which the table's required list does not name.
const std::string kSub =
    object("SubRepresentation", citation() + reference("RepresentedInterpretation") +
                                    reference("SupportingRepresentation") + kSubPatch);
// Leaves out the optional `LocalFacePerCellIndexPairs`; the `GridConnectionSet` test inserts it
// before `<Grid>`.
const std::string kConnections =
    object("GridConnectionSetRepresentation",
           citation() + "<Count>2</Count>" + hdf5_array("CellIndexPairs") + reference("Grid"));
// Shared by the depth and time systems, so an edit here reaches both records. The tests match
// pieces such as the rotation element and the opening of `ProjectedCrs` verbatim.
const std::string kCrsMembers =
    "<XOffset>1.5</XOffset><YOffset>2</YOffset><ZOffset>0</ZOffset>"
    "<ArealRotation uom=\"dega\">30</ArealRotation>"
    "<ProjectedAxisOrder>easting northing</ProjectedAxisOrder><ProjectedUom>m</ProjectedUom>"
    "<VerticalUom>m</VerticalUom><ZIncreasingDownward>true</ZIncreasingDownward>"
    "<ProjectedCrs xsi:type=\"eml:ProjectedCrsEpsgCode\"><EpsgCode>23031</EpsgCode>"
    "</ProjectedCrs>";
// Also the base of the member order, projected system and rotation tests.
const std::string kDepthCrs = object("LocalDepth3dCrs", citation() + kCrsMembers);
// The depth members plus `TimeUom`. Its table row therefore checks just a few of the shared
// members again.
const std::string kTimeCrs =
    object("LocalTime3dCrs", citation() + kCrsMembers + "<TimeUom>ms</TimeUom>");
// The root is a horizon, but the reader takes other interpretation roots too, as the
// `Interpretation` test shows with a fault.
const std::string kInterpretation =
    object("HorizonInterpretation",
           citation() + "<Domain>depth</Domain>" + reference("InterpretedFeature"));

// Builds the part for three feature readers, which differ in the name of the kind member. The root
// `Feature` is none of the three record names, and the parts still have to read as "ok", so these
// readers do not depend on the root's name.
std::string feature(std::string_view kind_member) {
  const std::string name(kind_member);
  return object("Feature", citation() + "<" + name + ">horizon</" + name + ">");
}

// Despite its name it also answers other texts that are not unsigned digits: "1.5", "+-2" and an
// EPSG code of "-1".
const std::string kCountMinus = "invalid digit found in string";
// The 8 at the end is the length of the text "11111111" that the tests put in place of a UUID, so
// the two must change together.
const std::string kBadUuid =
    "UUID parsing failed: invalid length: expected length 32 for simple format, found 8";

// Builds the table anew on each call. Pieces come from the same helpers and constants as the
// parts, which keeps them matching when a helper's output changes. Fields follow the order of
// `RecordTable`: label, reader, valid part, required pieces, repeated piece, conversions.
std::vector<RecordTable> record_tables() {
  // The root's attribute, including its name and quotes, so removing the piece leaves well-formed
  // XML. The error names it "@uuid", with the sign that tells attributes from elements.
  const std::string uuid_attribute = "uuid=\"" + std::string(kUuid1) + "\"";
  // Eight digits, which gives the "found 8" in `kBadUuid`.
  const std::string bad_uuid = "uuid=\"11111111\"";
  // The members every property part begins with, then the record's own.
  const auto with_property_head = [&](std::vector<std::pair<std::string, std::string>> own) {
    // The six pieces that the continuous, categorical and discrete parts have in common. They must
    // be spelled alike in those three constants.
    std::vector<std::pair<std::string, std::string>> required{
        {citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<Count>1</Count>", "Count"},
        {"<IndexableElement>cells</IndexableElement>", "IndexableElement"},
        {reference("SupportingRepresentation"), "SupportingRepresentation"},
        {kPropertyKind, "PropertyKind"}};
    // The order of the pieces does not matter, as each one is removed from an intact part.
    required.insert(required.end(), own.begin(), own.end());
    return required;
  };
  // The large numbers sit one past a type's limit: 18446744073709551616 is 2^64 for the unsigned
  // counts, 9223372036854775808 is 2^63 for the signed keys, and 65536 is 2^16 for the EPSG code.
  // Required pieces may lie at any depth; `Key`, for example, is inside an entry of the lookup,
  // and the error names the inner member. The lists are not complete for each record: the time
  // system, for one, leaves most of the shared members to the depth row.
  return {
      {"IjkGridRepresentation",
       reader(deserialize_ijk_grid_representation),
       kGrid,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<Ni>3</Ni>", "Ni"},
        {"<Nj>3</Nj>", "Nj"},
        {"<Nk>1</Nk>", "Nk"},
        {reference("LocalCrs"), "LocalCrs"},
        {kPoints, "Points"},
        {kPillarFlags, "PillarGeometryIsDefined"},
        {"<PathInHdfFile>/g/Points</PathInHdfFile>", "PathInHdfFile"},
        {"<Value>true</Value>", "Value"},
        {"<Count>16</Count>", "Count"}},
       {"<Ni>3</Ni>", "Ni"},
       {{"<Ni>3</Ni>", "<Ni>-1</Ni>", kCountMinus},
        {"<Ni>3</Ni>", "<Ni>1.5</Ni>", kCountMinus},
        {"<Ni>3</Ni>", "<Ni>18446744073709551616</Ni>", "number too large to fit in target type"},
        {"<Value>true</Value>", "<Value>0.0</Value>", "Invalid boolean value '0.0'"},
        {uuid_attribute, bad_uuid, kBadUuid}}},
      {"ContinuousProperty",
       reader(deserialize_continuous_property),
       kContinuous,
       with_property_head({{"<UOM>m3/m3</UOM>", "UOM"},
                           {kPatch, "PatchOfValues"},
                           {"<RepresentationPatchIndex>0</RepresentationPatchIndex>",
                            "RepresentationPatchIndex"}}),
       {"<UOM>m3/m3</UOM>", "UOM"},
       {{"<Count>1</Count>", "<Count>-1</Count>", kCountMinus},
        {"<MinimumValue>-999.25</MinimumValue>", "<MinimumValue></MinimumValue>",
         "cannot parse float from empty string"},
        {"<MaximumValue>1e3</MaximumValue>", "<MaximumValue>1,0</MaximumValue>",
         "invalid float literal"},
        {uuid_attribute, bad_uuid, kBadUuid}}},
      {"CategoricalProperty",
       reader(deserialize_categorical_property),
       kCategorical,
       with_property_head({{kPatch, "PatchOfValues"}, {reference("Lookup"), "Lookup"}}),
       {reference("Lookup"), "Lookup"},
       {{"<Count>1</Count>", "<Count>-1</Count>", kCountMinus}}},
      {"DiscreteProperty",
       reader(deserialize_discrete_property),
       kDiscrete,
       with_property_head({{"<PathInHdfFile>/p/Values</PathInHdfFile>", "PathInHdfFile"}}),
       {"<IndexableElement>cells</IndexableElement>", "IndexableElement"},
       {{"<Count>1</Count>", "<Count>-1</Count>", kCountMinus},
        {uuid_attribute, bad_uuid, kBadUuid}}},
      {"PropertyKind",
       reader(deserialize_property_kind),
       kKind,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<NamingSystem>urn:resqml:x</NamingSystem>", "NamingSystem"},
        {"<IsAbstract>false</IsAbstract>", "IsAbstract"},
        {"<RepresentativeUom>m</RepresentativeUom>", "RepresentativeUom"},
        {"<ParentPropertyKind><Kind>length</Kind></ParentPropertyKind>", "ParentPropertyKind"}},
       {"<IsAbstract>false</IsAbstract>", "IsAbstract"},
       {{"<IsAbstract>false</IsAbstract>", "<IsAbstract>no way</IsAbstract>",
         "Invalid boolean value 'no way'"}}},
      {"StringTableLookup",
       reader(deserialize_string_table_lookup),
       kLookup,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<Value><Key>0</Key><Value>sand</Value></Value>", "Value"},
        {"<Key>0</Key>", "Key"},
        {"<Value>sand</Value>", "Value"}},
       {"<Key>0</Key>", "Key"},
       {{"<Key>0</Key>", "<Key>9223372036854775808</Key>",
         "number too large to fit in target type"},
        {"<Key>0</Key>", "<Key></Key>", "cannot parse integer from empty string"}}},
      {"SubRepresentation",
       reader(deserialize_sub_representation),
       kSub,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {reference("SupportingRepresentation"), "SupportingRepresentation"},
        {kSubPatch, "SubRepresentationPatch"},
        {"<PatchIndex>0</PatchIndex>", "PatchIndex"},
        {"<Count>4</Count>", "Count"},
        {kElementIndices, "ElementIndices"},
        {"<IndexableElement>pillars</IndexableElement>", "IndexableElement"},
        {hdf5_array("Indices"), "Indices"}},
       {reference("SupportingRepresentation"), "SupportingRepresentation"},
       {{"<PatchIndex>0</PatchIndex>", "<PatchIndex>-1</PatchIndex>", kCountMinus}}},
      {"GridConnectionSetRepresentation",
       reader(deserialize_grid_connection_set_representation),
       kConnections,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<Count>2</Count>", "Count"},
        {hdf5_array("CellIndexPairs"), "CellIndexPairs"},
        {reference("Grid"), "Grid"}},
       {"<Count>2</Count>", "Count"},
       {{"<Count>2</Count>", "<Count>+-2</Count>", kCountMinus}}},
      {"LocalDepth3dCrs",
       reader(deserialize_local_depth_3d_crs),
       kDepthCrs,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<XOffset>1.5</XOffset>", "XOffset"},
        {"<YOffset>2</YOffset>", "YOffset"},
        {"<ZOffset>0</ZOffset>", "ZOffset"},
        {"<ArealRotation uom=\"dega\">30</ArealRotation>", "ArealRotation"},
        {"<ProjectedAxisOrder>easting northing</ProjectedAxisOrder>", "ProjectedAxisOrder"},
        {"<ProjectedUom>m</ProjectedUom>", "ProjectedUom"},
        {"<VerticalUom>m</VerticalUom>", "VerticalUom"},
        {"<ZIncreasingDownward>true</ZIncreasingDownward>", "ZIncreasingDownward"},
        {"<EpsgCode>23031</EpsgCode>", "EpsgCode"}},
       {"<XOffset>1.5</XOffset>", "XOffset"},
       {{"<XOffset>1.5</XOffset>", "<XOffset></XOffset>", "cannot parse float from empty string"},
        {"<ZIncreasingDownward>true</ZIncreasingDownward>",
         "<ZIncreasingDownward>downward</ZIncreasingDownward>", "Invalid boolean value 'downward'"},
        {"<EpsgCode>23031</EpsgCode>", "<EpsgCode>65536</EpsgCode>",
         "number too large to fit in target type"},
        {"<EpsgCode>23031</EpsgCode>", "<EpsgCode>-1</EpsgCode>", kCountMinus}}},
      {"LocalTime3dCrs",
       reader(deserialize_local_time_3d_crs),
       kTimeCrs,
       {{citation(), "Citation"},
        {"<TimeUom>ms</TimeUom>", "TimeUom"},
        {"<EpsgCode>23031</EpsgCode>", "EpsgCode"}},
       {"<TimeUom>ms</TimeUom>", "TimeUom"},
       {{"<YOffset>2</YOffset>", "<YOffset>two</YOffset>", "invalid float literal"}}},
      {"Interpretation",
       reader(deserialize_interpretation),
       kInterpretation,
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<Domain>depth</Domain>", "Domain"},
        {reference("InterpretedFeature"), "InterpretedFeature"},
        {"<Title>r</Title>", "Title"},
        {"<UUID>" + std::string(kUuid2) + "</UUID>", "UUID"}},
       {"<Domain>depth</Domain>", "Domain"},
       {{"<UUID>" + std::string(kUuid2) + "</UUID>", "<UUID>11111111</UUID>", kBadUuid}}},
      {"OrganizationFeature",
       reader(deserialize_organization_feature),
       feature("OrganizationKind"),
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<OrganizationKind>horizon</OrganizationKind>", "OrganizationKind"}},
       {"<OrganizationKind>horizon</OrganizationKind>", "OrganizationKind"},
       {{uuid_attribute, bad_uuid, kBadUuid}}},
      {"GeneticBoundaryFeature",
       reader(deserialize_genetic_boundary_feature),
       feature("GeneticBoundaryKind"),
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<GeneticBoundaryKind>horizon</GeneticBoundaryKind>", "GeneticBoundaryKind"}},
       {"<GeneticBoundaryKind>horizon</GeneticBoundaryKind>", "GeneticBoundaryKind"},
       {{uuid_attribute, bad_uuid, kBadUuid}}},
      {"TectonicBoundaryFeature",
       reader(deserialize_tectonic_boundary_feature),
       feature("TectonicBoundaryKind"),
       {{citation(), "Citation"},
        {uuid_attribute, "@uuid"},
        {"<TectonicBoundaryKind>horizon</TectonicBoundaryKind>", "TectonicBoundaryKind"}},
       {citation(), "Citation"},
       {{uuid_attribute, bad_uuid, kBadUuid}}},
      {"EpcExternalPartReference",
       reader(deserialize_epc_external_part_reference),
       object("EpcExternalPartReference", citation()),
       {{citation(), "Citation"}, {uuid_attribute, "@uuid"}},
       {citation(), "Citation"},
       {{uuid_attribute, bad_uuid, kBadUuid}}},
  };
}

// Groundwork for the three tests after it, which read edited copies of the same parts.
TEST(ObjectRecords, MinimalValidParts) {
  // The loop keeps the returned vector alive until it ends, so the reference is valid in the body.
  for (const auto& table : record_tables()) {
    // A failure prints the reader's message in place of "ok", with the record's label beside it.
    EXPECT_EQ(table.read(table.valid), "ok") << table.record;
  }
}

// Removes one required piece at a time and expects an error that names exactly that member.
TEST(ObjectRecords, EachRequiredMemberMissing) {
  for (const auto& table : record_tables()) {
    // Each round starts from the intact part, so one member is missing at a time.
    for (const auto& [piece, name] : table.required) {
      // A piece that no longer occurs would leave the part whole, and the check below would then
      // report "ok" as if the reader were at fault. This names the stale piece instead, and ends
      // the test.
      ASSERT_NE(table.valid.find(piece), std::string::npos) << table.record << ": " << piece;
      // The whole message is compared, so for a nested piece the innermost name counts: without
      // `<Key>0</Key>` the lookup must report `Key`, not the entry around it.
      EXPECT_EQ(table.read(without(table.valid, piece)), "missing field `" + name + "`")
          << table.record << " without " << piece;
    }
  }
}

// Doubles one member per record; the copy is identical, so the error comes from the repetition and
// not from a differing value.
TEST(ObjectRecords, AMemberGivenTwice) {
  for (const auto& table : record_tables()) {
    // Binds into the table's row and copies nothing; the row lives as long as the loop's vector.
    const auto& [piece, name] = table.repeated;
    // Without a match there would be nothing to double, and the part would read as valid.
    ASSERT_NE(table.valid.find(piece), std::string::npos) << table.record;
    // Even a repeated nested member, such as `Key` in the lookup entry, is reported under its own
    // name.
    EXPECT_EQ(table.read(twice(table.valid, piece)), "duplicate field `" + name + "`")
        << table.record;
  }
}

// Keeps each member in place but gives it content that its type cannot hold, so the error must
// come from the conversion and not from a missing field.
TEST(ObjectRecords, ConversionFailures) {
  for (const auto& table : record_tables()) {
    // A record can have several replacements for the same piece, as `Ni` does with a sign, a
    // fraction and an overflow.
    for (const auto& conversion : table.conversions) {
      // Guards against a piece that has drifted from the part's text, as in the tests above.
      ASSERT_NE(table.valid.find(conversion.piece), std::string::npos) << table.record;
      // The label shows the replacement text, which is what tells apart rows that edit the same
      // piece.
      EXPECT_EQ(table.read(replaced(table.valid, conversion.piece, conversion.by)),
                conversion.message)
          << table.record << ": " << conversion.by;
    }
  }
}

// Reading must depend on element names alone: not on order, on namespace prefixes or on members
// the record does not know.
TEST(ObjectRecords, MembersInAnyOrderAmongUnlistedOnesGiveTheSameRecord) {
  // The members stand in reverse, with the citation last. The strangers among them cover several
  // shapes: a prefixed element with a child, a `TimeUom` that belongs to the time record, and an
  // element with an attribute and an empty child. `ProjectedCrs` has lost its type attribute and
  // still has to give the EPSG form.
  const std::string reordered = object(
      "r:LocalDepth3dCrs",
      "<r:VerticalCrs><Unknown>x</Unknown></r:VerticalCrs>"
      "<ProjectedCrs><EpsgCode>23031</EpsgCode></ProjectedCrs><TimeUom>s</TimeUom>"
      "<ZIncreasingDownward>true</ZIncreasingDownward><VerticalUom>m</VerticalUom>"
      "<ProjectedUom>m</ProjectedUom><ProjectedAxisOrder>easting northing</ProjectedAxisOrder>"
      "<ArealRotation uom=\"dega\">30</ArealRotation><ZOffset>0</ZOffset><YOffset>2</YOffset>"
      "<XOffset>1.5</XOffset><Extra a=\"1\"><b/></Extra>" +
          citation());
  // The reference record, from the part in its usual order.
  const auto in_order = deserialize_local_depth_3d_crs(kDepthCrs);
  const auto shuffled = deserialize_local_depth_3d_crs(reordered);
  // The checks below dereference both results, so the test must stop here on an error. The message
  // after `<<` is evaluated on failure alone, which is what makes calling `error()` here valid.
  ASSERT_TRUE(in_order) << in_order.error().message;
  ASSERT_TRUE(shuffled) << shuffled.error().message;
  // Compares whole records, so a member lost or misread in one of the two parts shows.
  EXPECT_EQ(*in_order, *shuffled);
  // Equality alone would also hold if both reads dropped the same member, so two values are
  // checked outright. The outer parentheses keep the preprocessor from splitting the macro's
  // argument at the comma inside the braces.
  EXPECT_EQ(shuffled->areal_rotation, (PlaneAngleMeasure{30.0, "dega"}));
  EXPECT_EQ(shuffled->projected_crs, ProjectedCrs{ProjectedCrsEpsgCode{23031}});
}

// The type attribute selects which child is read: `EpsgCode` as a number or `Unknown` as text.
TEST(ObjectRecords, ProjectedCrsFormsFollowTheTypeAttribute) {
  // The replaced piece runs from the opening tag through the code and stops before
  // `</ProjectedCrs>`, so the closing tag of the original serves the new content.
  const auto unknown = deserialize_local_depth_3d_crs(replaced(
      kDepthCrs, "<ProjectedCrs xsi:type=\"eml:ProjectedCrsEpsgCode\"><EpsgCode>23031</EpsgCode>",
      "<ProjectedCrs xsi:type=\"eml:ProjectedUnknownCrs\"><Unknown>local</Unknown>"));
  ASSERT_TRUE(unknown) << unknown.error().message;
  // The text "local" must arrive unchanged in the other alternative.
  EXPECT_EQ(unknown->projected_crs, ProjectedCrs{ProjectedUnknownCrs{"local"}});
  // Without a type the EPSG form is expected.
  EXPECT_EQ(outcome(deserialize_local_depth_3d_crs(
                replaced(kDepthCrs, "<EpsgCode>23031</EpsgCode>", "<Unknown>local</Unknown>"))),
            "missing field `EpsgCode`");
}

// The angle is stored as written beside its unit, with no conversion: 0.5 rad stays 0.5.
TEST(ObjectRecords, TheArealRotationKeepsItsUnit) {
  // Must match the element in `kCrsMembers` exactly, or the replacements below find nothing.
  const std::string rotation = "<ArealRotation uom=\"dega\">30</ArealRotation>";
  // A missing unit stays absent and is not filled with a default. In the last case a foreign
  // attribute is passed over, `eml:uom` counts as `uom`, and "-1e1" reads as -10.0.
  const std::pair<std::string, PlaneAngleMeasure> cases[] = {
      {"<ArealRotation uom=\"rad\">0.5</ArealRotation>", {0.5, "rad"}},
      {"<ArealRotation>30</ArealRotation>", {30.0, std::nullopt}},
      {"<ArealRotation other=\"x\" eml:uom=\"dega\">-1e1</ArealRotation>", {-10.0, "dega"}},
  };
  // The element's text labels each failure, as the three cases share the same checks.
  for (const auto& [element, expected] : cases) {
    const auto crs = deserialize_local_depth_3d_crs(replaced(kDepthCrs, rotation, element));
    ASSERT_TRUE(crs) << element << ": " << crs.error().message;
    EXPECT_EQ(crs->areal_rotation, expected) << element;
  }
  // A unit without a number is an error: the empty element counts as empty text, which is no
  // float.
  EXPECT_EQ(outcome(deserialize_local_depth_3d_crs(
                replaced(kDepthCrs, rotation, "<ArealRotation uom=\"dega\"/>"))),
            "cannot parse float from empty string");
}

// Reads the bare grid, in which no optional geometry member stands, and checks that each is
// reported as absent.
TEST(IjkGrid, OptionalGeometryMembersAreAbsentUnlessGiven) {
  const auto grid = deserialize_ijk_grid_representation(kGrid);
  ASSERT_TRUE(grid) << grid.error().message;
  EXPECT_EQ(grid->ni, 3u);
  // The geometry is itself optional in the record, so it is checked before it is dereferenced.
  ASSERT_TRUE(grid->geometry);
  const auto& geometry = *grid->geometry;
  // Absent has to stay distinct from false; a default of false here would claim a left-handed
  // grid.
  EXPECT_EQ(geometry.grid_is_righthanded, std::nullopt);
  EXPECT_EQ(geometry.k_direction, std::nullopt);
  EXPECT_EQ(geometry.pillar_shape, std::nullopt);
  EXPECT_EQ(geometry.split_coordinate_lines, std::nullopt);
  EXPECT_EQ(geometry.cell_geometry_is_defined, std::nullopt);
  // Value and count come from `kPillarFlags`, and the alternative must be the constant one.
  EXPECT_EQ(geometry.pillar_geometry_is_defined,
            ConstantOrHdf5BooleanArray{(ConstantArray{true, 16})});
  // The path is kept as in `kPoints`, with its leading slash.
  EXPECT_EQ(geometry.points.coordinates.path_in_hdf_file, "/g/Points");
  EXPECT_EQ(grid->represented_interpretation, std::nullopt);
}

// Adds the member after the required ones. Passing a member that `kGrid` already has gives a
// duplicate, which the tests use on purpose.
std::string with_geometry_member(std::string_view member) {
  return replaced(kGrid, "</Geometry>", std::string(member) + "</Geometry>");
}

// Covers three states of an optional member: valid, present but empty, and present but incomplete.
TEST(IjkGrid, GeometryMemberValues) {
  // Turns either result into text so that values and errors can be compared in one way. Both
  // returns must be `std::string`, since the lambda's return type is deduced from them.
  const auto flag = [](std::string_view text) {
    const auto grid = deserialize_ijk_grid_representation(
        with_geometry_member("<GridIsRighthanded>" + std::string(text) + "</GridIsRighthanded>"));
    if (!grid) return grid.error().message;
    // The asterisk reads the stored flag. Without it the condition would test whether the flag is
    // present, and "false" would come out as "true".
    return std::string(*grid->geometry->grid_is_righthanded ? "true" : "false");
  };
  EXPECT_EQ(flag("false"), "false");
  // The digit is accepted as a boolean, while the table shows that "0.0" is not.
  EXPECT_EQ(flag("1"), "true");
  // An empty element is not an absent one: it fails to convert.
  EXPECT_EQ(flag(""), "Invalid boolean value ''");

  // For text members an empty element is valid, unlike for the flag above.
  const auto k_direction = deserialize_ijk_grid_representation(
      with_geometry_member("<KDirection/><PillarShape>curved, maybe</PillarShape>"));
  ASSERT_TRUE(k_direction);
  // An empty string, not `nullopt`, because the element was there.
  EXPECT_EQ(k_direction->geometry->k_direction, "");
  // The text is kept as it is, not checked against a list of known shapes.
  EXPECT_EQ(k_direction->geometry->pillar_shape, "curved, maybe");

  // `kGrid` already holds one `Points`, so this is the second.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(with_geometry_member(kPoints))),
            "duplicate field `Points`");
  // An optional member must be complete once it is given.
  EXPECT_EQ(
      outcome(deserialize_ijk_grid_representation(with_geometry_member("<SplitCoordinateLines/>"))),
      "missing field `Count`");
  // The broken `Points` stands before the good one, and its own missing path is reported rather
  // than the duplicate: nested content is read as it is met.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(
                replaced(kGrid, "<Geometry>", "<Geometry><Points><Coordinates/></Points>"))),
            "missing field `PathInHdfFile`");
}

// The gaps belong to the grid and not to its geometry, so they are inserted after `Nk`.
TEST(IjkGrid, GapsBetweenLayersGiveTheirCount) {
  // An empty argument leaves the grid as it was, which gives the case without gaps.
  const auto with_gaps = [](std::string_view k_gaps) {
    return deserialize_ijk_grid_representation(
        replaced(kGrid, "<Nk>1</Nk>", "<Nk>1</Nk>" + std::string(k_gaps)));
  };
  // `GapAfterLayer` is given in full here, yet the expected record names just the count.
  const auto two = with_gaps("<KGaps><Count>2</Count>" +
                             hdf5_array("GapAfterLayer", "resqml2:BooleanHdf5Array") + "</KGaps>");
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->k_gaps, (KGaps{2}));
  EXPECT_EQ(with_gaps("")->k_gaps, std::nullopt);
  // The count is required even when the other child is there.
  EXPECT_EQ(outcome(with_gaps("<KGaps><GapAfterLayer/></KGaps>")), "missing field `Count`");
}

// The columns per line form a jagged array: one array of elements and one of running lengths,
// nested two levels below the geometry.
TEST(IjkGrid, SplitCoordinateLinesAndTheirJaggedArray) {
  // `hdf5_array` puts the element's name into the path, as in "/p/CumulativeLength", so a mix-up
  // of the arrays would show in the path.
  const std::string split = "<SplitCoordinateLines><Count>2</Count>" + hdf5_array("PillarIndices") +
                            "<ColumnsPerSplitCoordinateLine>" + hdf5_array("Elements") +
                            hdf5_array("CumulativeLength") +
                            "</ColumnsPerSplitCoordinateLine></SplitCoordinateLines>";
  const auto grid = deserialize_ijk_grid_representation(with_geometry_member(split));
  ASSERT_TRUE(grid) << grid.error().message;
  // A reference into `grid`, which has to outlive its uses below.
  const auto& lines = grid->geometry->split_coordinate_lines;
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->count, 2u);
  // Checks the innermost array, reached through both nested records.
  EXPECT_EQ(lines->columns_per_split_coordinate_line.cumulative_length.values.path_in_hdf_file,
            "/p/CumulativeLength");
  // The error names the inner array and not the member that contains it.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(
                with_geometry_member(without(split, hdf5_array("CumulativeLength"))))),
            "missing field `CumulativeLength`");
  // Two complete copies: unlike the patches of a property, this member does not gather into a
  // list.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(with_geometry_member(split + split))),
            "duplicate field `SplitCoordinateLines`");
}

// Both flag members accept a constant or an HDF5 array, but they differ in the form taken when the
// type does not decide it. Pillar flags then read as a constant, cell flags as an HDF5 array.
TEST(IjkGrid, FlagArraysReadInTheFormTheirTypeNames) {
  // Swaps the constant for an array under the same element name, so the type attribute is what
  // selects the form.
  const auto hdf5_pillars = deserialize_ijk_grid_representation(replaced(
      kGrid, kPillarFlags, hdf5_array("PillarGeometryIsDefined", "resqml2:BooleanHdf5Array")));
  ASSERT_TRUE(hdf5_pillars) << hdf5_pillars.error().message;
  EXPECT_TRUE(
      std::holds_alternative<Hdf5Array>(hdf5_pillars->geometry->pillar_geometry_is_defined));

  // The count is the number of cells, 3 * 3 * 1 = 9, where the pillars had 16.
  const auto constant_cells = deserialize_ijk_grid_representation(with_geometry_member(
      "<CellGeometryIsDefined xsi:type=\"resqml2:BooleanConstantArray\"><Value>true</Value>"
      "<Count>9</Count></CellGeometryIsDefined>"));
  ASSERT_TRUE(constant_cells) << constant_cells.error().message;
  // The other variant type from the pillar flags' one; its name puts the HDF5 form first, which is
  // the form untyped elements are read in.
  EXPECT_EQ(constant_cells->geometry->cell_geometry_is_defined,
            Hdf5OrConstantBooleanArray{(ConstantArray{true, 9})});

  // Untyped elements are read in the member's first form.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(
                with_geometry_member("<CellGeometryIsDefined><Value>true</Value><Count>9</Count>"
                                     "</CellGeometryIsDefined>"))),
            "missing field `Values`");
  // A type name that matches neither form falls back to the first one, here the constant, so
  // `Value` is what it misses.
  EXPECT_EQ(outcome(deserialize_ijk_grid_representation(
                replaced(kGrid, kPillarFlags,
                         hdf5_array("PillarGeometryIsDefined", "BooleanArrayOfSomeOtherKind")))),
            "missing field `Value`");
}

// Swaps the array inside the patch. The piece must equal the one in `kPatch`, type included.
std::string with_patch_values(std::string_view values) {
  return replaced(kContinuous, hdf5_array("Values", "resqml2:DoubleHdf5Array"), values);
}

// The type is kept as text with its prefix, and the null value is a signed integer that may be
// absent.
TEST(Hdf5Array, TypeAndNullValue) {
  const auto with_null = deserialize_continuous_property(with_patch_values(
      hdf5_array("Values", "resqml2:IntegerHdf5Array", "<NullValue>-9999</NullValue>")));
  ASSERT_TRUE(with_null) << with_null.error().message;
  // `std::get` throws if the values were read in another form, so this line also checks the
  // alternative.
  const auto& array = std::get<Hdf5Array>(with_null->patch_of_values[0].values);
  EXPECT_EQ(array.type, "resqml2:IntegerHdf5Array");
  EXPECT_EQ(array.null_value, -9999);
  // The proxy is a reference as `reference` writes it, and that carries `kUuid2`.
  EXPECT_EQ(array.values.hdf_proxy.uuid.to_string(), kUuid2);

  const auto plain = deserialize_continuous_property(kContinuous);
  ASSERT_TRUE(plain);
  // No null value is reported as absent, not as 0, which could be real data.
  EXPECT_EQ(std::get<Hdf5Array>(plain->patch_of_values[0].values).null_value, std::nullopt);

  // Both prefixes change, that of the attribute and that of its value; the form must still be
  // recognised by the names after the colon.
  const auto other_prefix = deserialize_continuous_property(replaced(
      kContinuous, "xsi:type=\"resqml2:DoubleHdf5Array\"", "x:type=\"resqml20:DoubleHdf5Array\""));
  ASSERT_TRUE(other_prefix) << other_prefix.error().message;
  EXPECT_EQ(std::get<Hdf5Array>(other_prefix->patch_of_values[0].values).type,
            "resqml20:DoubleHdf5Array");

  // Each entry breaks one thing in the array: null value empty, one past the signed 64-bit limit
  // (2^63), type missing, null value doubled, proxy missing, and a member doubled inside the proxy
  // reference.
  const std::pair<std::string, std::string> failures[] = {
      {hdf5_array("Values", "resqml2:IntegerHdf5Array", "<NullValue></NullValue>"),
       "cannot parse integer from empty string"},
      {hdf5_array("Values", "resqml2:IntegerHdf5Array",
                  "<NullValue>9223372036854775808</NullValue>"),
       "number too large to fit in target type"},
      {"<Values><Values><PathInHdfFile>p</PathInHdfFile>" + reference("HdfProxy") +
           "</Values></Values>",
       "missing field `@type`"},
      {hdf5_array("Values", "resqml2:IntegerHdf5Array",
                  "<NullValue>1</NullValue><NullValue>2</NullValue>"),
       "duplicate field `NullValue`"},
      {replaced(hdf5_array("Values"), reference("HdfProxy"), ""), "missing field `HdfProxy`"},
      {replaced(hdf5_array("Values"), "<UUID>",
                "<VersionString>1</VersionString><VersionString>2</VersionString><UUID>"),
       "duplicate field `VersionString`"},
  };
  for (const auto& [values, message] : failures) {
    EXPECT_EQ(outcome(deserialize_continuous_property(with_patch_values(values))), message)
        << values;
  }
}

// The constant form is chosen by type name. Without a type the same content is read as an HDF5
// array, so the error is about the missing `Values` child.
TEST(Properties, ConstantValueArraysReadByType) {
  const auto read = deserialize_continuous_property(with_patch_values(
      "<Values xsi:type=\"resqml2:DoubleConstantArray\"><Value>1.0</Value><Count>9</Count>"
      "</Values>"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->patch_of_values[0].values, ValueArray{(DoubleConstantArray{1.0, 9})});
  EXPECT_EQ(outcome(deserialize_continuous_property(
                with_patch_values("<Values><Value>1.0</Value><Count>9</Count></Values>"))),
            "missing field `Values`");
}

// Bounds and patches are lists in the record. Absent bounds give empty lists, and adjacent patches
// gather into one list.
TEST(Properties, BoundsAndPatchesFollowTheStandardsMultiplicity) {
  const auto read = deserialize_continuous_property(kContinuous);
  ASSERT_TRUE(read) << read.error().message;
  // A single element becomes a list of one; "1e3" below reads as 1000.0.
  EXPECT_EQ(read->minimum_value, std::vector<double>{-999.25});
  EXPECT_EQ(read->maximum_value, std::vector<double>{1000.0});

  // Removes both bounds, which must not be an error.
  const auto unbounded = deserialize_continuous_property(
      without(without(kContinuous, "<MinimumValue>-999.25</MinimumValue>"),
              "<MaximumValue>1e3</MaximumValue>"));
  ASSERT_TRUE(unbounded) << unbounded.error().message;
  EXPECT_TRUE(unbounded->minimum_value.empty());

  // The two copies stand next to each other, which is what lets them form one list.
  const auto two_patches = deserialize_continuous_property(twice(kContinuous, kPatch));
  ASSERT_TRUE(two_patches);
  EXPECT_EQ(two_patches->patch_of_values.size(), 2u);
  // The second minimum comes after the maximum, apart from the first. A list member interrupted by
  // another element counts as a duplicate when it turns up again.
  EXPECT_EQ(outcome(deserialize_continuous_property(
                replaced(kContinuous, "<UOM>", "<MinimumValue>0</MinimumValue><UOM>"))),
            "duplicate field `MinimumValue`");
}

// The kind may be given by name, by a local reference, by both or by neither.
TEST(Properties, PropertyKindReferenceForms) {
  // Sums up in one string which parts were present, so that each case is a single comparison.
  const auto kind_of = [](std::string_view inner) {
    const auto read = deserialize_continuous_property(
        replaced(kContinuous, kPropertyKind,
                 "<PropertyKind xsi:type=\"resqml2:LocalPropertyKind\">" + std::string(inner) +
                     "</PropertyKind>"));
    if (!read) return "error: " + read.error().message;
    // Tests presence before reading the name; an empty name still counts as present and prints as
    // "kind " with nothing after it.
    return std::string(read->property_kind.kind ? "kind " + *read->property_kind.kind : "no kind") +
           (read->property_kind.local_property_kind ? ", local" : "");
  };
  EXPECT_EQ(kind_of("<Kind>porosity</Kind>"), "kind porosity");
  EXPECT_EQ(kind_of(reference("LocalPropertyKind")), "no kind, local");
  // Hence the odd space before the comma: the name is there but empty.
  EXPECT_EQ(kind_of("<Kind/>" + reference("LocalPropertyKind")), "kind , local");
  EXPECT_EQ(kind_of(""), "no kind");
  // Stray text inside the element is passed over.
  EXPECT_EQ(kind_of("just text"), "no kind");
  EXPECT_EQ(kind_of("<Kind>a</Kind><Kind>b</Kind>"), "error: duplicate field `Kind`");
  // An empty reference is an error, and `ContentType` is the member it reports.
  EXPECT_EQ(kind_of("<LocalPropertyKind/>"), "error: missing field `ContentType`");
}

// The entries are a list in document order and not a map, so two entries with key -1 both survive.
TEST(StringTable, EntriesKeepDuplicatesAndNegativeKeys) {
  const auto read = deserialize_string_table_lookup(
      object("StringTableLookup", citation() + "<Value><Key>-1</Key><Value/></Value>"
                                               "<Value><Key>-1</Key><Value>b</Value></Value>"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->value.size(), 2u);
  // The empty `<Value/>` gives an empty string, not a missing field.
  EXPECT_EQ(read->value[0], (StringLookup{-1, ""}));
  EXPECT_EQ(read->value[1], (StringLookup{-1, "b"}));
}

// Known texts map to their own kinds, and anything else is kept in `Other` instead of being
// refused.
TEST(SubRepresentation, IndexableElementKinds) {
  const auto kind_of = [](std::string_view text) {
    const auto read = deserialize_sub_representation(
        replaced(kSub, "<IndexableElement>pillars</IndexableElement>",
                 "<IndexableElement>" + std::string(text) + "</IndexableElement>"));
    EXPECT_TRUE(read) << read.error().message;
    return read->sub_representation_patch[0].element_indices[0].indexable_element;
  };
  using Kind = IndexableElementKind;
  // Blanks around the text are dropped before it is matched.
  EXPECT_EQ(kind_of(" pillars "), Kind{Kind::Pillars{}});
  EXPECT_EQ(kind_of("interval edges"), Kind{Kind::IntervalEdges{}});
  // Matching is case-sensitive, so the capital makes it an unknown kind.
  EXPECT_EQ(kind_of("Pillars"), Kind{Kind::Other{"Pillars"}});
  // Blanks inside the text are not collapsed: with two of them it no longer matches "interval
  // edges".
  EXPECT_EQ(kind_of("interval  edges"), Kind{Kind::Other{"interval  edges"}});
  EXPECT_EQ(kind_of(""), Kind{Kind::Other{""}});

  // Moves the kind into an attribute of the same name, which must not stand in for the element.
  EXPECT_EQ(outcome(deserialize_sub_representation(
                replaced(kSub, "<ElementIndices><IndexableElement>pillars</IndexableElement>",
                         "<ElementIndices IndexableElement=\"pillars\">"))),
            "missing field `IndexableElement`");
  // A child element where text is expected is an error, not something to skip as unlisted members
  // are.
  EXPECT_EQ(outcome(deserialize_sub_representation(
                replaced(kSub, "<IndexableElement>pillars", "<IndexableElement><b/>pillars"))),
            "Unexpected `Event::Start(\"b\")`");
}

// Both levels are lists: patches in the record and index arrays in a patch.
TEST(SubRepresentation, PatchesAndElementPairsFollowTheStandardsMultiplicity) {
  // Doubles the indices inside one patch, whereas the next read doubles the patch itself.
  const auto pairs = deserialize_sub_representation(twice(kSub, kElementIndices));
  ASSERT_TRUE(pairs) << pairs.error().message;
  EXPECT_EQ(pairs->sub_representation_patch[0].element_indices.size(), 2u);
  const auto patches = deserialize_sub_representation(twice(kSub, kSubPatch));
  ASSERT_TRUE(patches);
  EXPECT_EQ(patches->sub_representation_patch.size(), 2u);
  // The same rule as for the bounds of a property: with `<Other/>` between them the two patches no
  // longer form one run, even though that element means nothing to the record.
  EXPECT_EQ(
      outcome(deserialize_sub_representation(replaced(
          kSub, "</SubRepresentationPatch>", "</SubRepresentationPatch><Other/>" + kSubPatch))),
      "duplicate field `SubRepresentationPatch`");
}

// The face array may be absent, and `Grid` may repeat, which is why the table doubles `Count` for
// this record instead.
TEST(GridConnectionSet, OptionalFacesAndSeveralGrids) {
  const auto read = deserialize_grid_connection_set_representation(kConnections);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->local_face_per_cell_index_pairs, std::nullopt);
  EXPECT_EQ(read->grid.size(), 1u);

  // Inserted just before `<Grid>`, behind the required cell pairs.
  const auto faces = deserialize_grid_connection_set_representation(
      replaced(kConnections, "<Grid>", hdf5_array("LocalFacePerCellIndexPairs") + "<Grid>"));
  ASSERT_TRUE(faces) << faces.error().message;
  ASSERT_TRUE(faces->local_face_per_cell_index_pairs);
  // An empty element counts as given, so its missing content is an error and not an absent member.
  EXPECT_EQ(outcome(deserialize_grid_connection_set_representation(
                replaced(kConnections, "<Grid>", "<LocalFacePerCellIndexPairs/><Grid>"))),
            "missing field `Values`");
  // Two adjacent references, even to the same grid, are both kept.
  const auto grids =
      deserialize_grid_connection_set_representation(twice(kConnections, reference("Grid")));
  ASSERT_TRUE(grids);
  EXPECT_EQ(grids->grid.size(), 2u);
}

// The record does not hold the root's name, so callers cannot tell a horizon from a fault by
// comparing records.
TEST(Interpretation, TheSameContentReadsIntoEqualRecordsWhateverTheObjectType) {
  const auto horizon = deserialize_interpretation(kInterpretation);
  // Opening and closing tags are replaced separately; the first piece ends before the attributes,
  // which stay as they are.
  const auto fault = deserialize_interpretation(
      replaced(replaced(kInterpretation, "<HorizonInterpretation", "<FaultInterpretation"),
               "</HorizonInterpretation>", "</FaultInterpretation>"));
  ASSERT_TRUE(horizon);
  ASSERT_TRUE(fault);
  EXPECT_EQ(*horizon, *fault);
  EXPECT_EQ(horizon->interpreted_feature.uuid.to_string(), kUuid2);
}

// The kind is free text for these readers. The last case adds an attribute through the argument
// for the UUID: the text after `kUuid1` closes that quote and opens another, which the quote
// written by `object` then closes.
TEST(Features, KindTextsAreKeptAsWritten) {
  // The angle brackets in the piece tie it to an element's whole text.
  const auto read = deserialize_genetic_boundary_feature(
      replaced(feature("GeneticBoundaryKind"), ">horizon<", ">not a RESQML kind<"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->genetic_boundary_kind, "not a RESQML kind");
  // The kind is an element member; an attribute of that name is not it.
  EXPECT_EQ(outcome(deserialize_tectonic_boundary_feature(
                object("F", citation(), std::string(kUuid1) + "\" TectonicBoundaryKind=\"fault"))),
            "missing field `TectonicBoundaryKind`");
}

}  // namespace
}  // namespace kel_parsers::resqml
