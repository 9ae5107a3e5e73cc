// The header records of a SEG-Y file: tape label, binary file header and trace header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "segy/codes.hpp"
#include "segy/error.hpp"
#include "segy/settings.hpp"

namespace segy {

// The 128-byte label some tape-derived files carry before the textual header. Byte fields
// keep the file's bytes untranslated.
struct TapeLabel {
  std::array<std::uint8_t, 4> storage_unit_seq_no{};
  std::array<std::uint8_t, 5> segy_revision_no{};
  std::array<std::uint8_t, 6> storage_unit_structure{};
  std::array<std::uint8_t, 4> binding_number{};
  std::uint32_t max_block_size = 0;
  std::array<std::uint8_t, 10> producing_organisation_code{};
  std::array<std::uint8_t, 11> creation_date{};
  std::array<std::uint8_t, 12> serial_number{};
  std::array<std::uint8_t, 12> external_label{};
  std::array<std::uint8_t, 24> recording_entity{};
  std::array<std::uint8_t, 14> extra{};

  SegyResult<std::string> to_json() const;
  friend bool operator==(const TapeLabel&, const TapeLabel&) = default;
};

struct BinHeader {
  std::uint32_t job_id = 0;
  std::uint32_t line_number = 0;
  std::uint32_t reel_number = 0;
  std::uint16_t no_traces = 0;
  std::uint16_t no_aux_traces = 0;
  std::uint16_t sample_interval = 0;
  std::uint16_t sample_interval_original = 0;
  std::uint16_t no_samples = 0;
  std::uint16_t no_samples_original = 0;
  SampleFormatCode sample_format_code = SampleFormatCode::IbmFloat32;
  std::uint16_t ensemble_fold = 0;
  TraceSortingCode sorting_code = TraceSortingCode::Unknown;
  std::uint16_t vertical_sum = 0;
  std::uint16_t sweep_frequency_start = 0;
  std::uint16_t sweep_frequency_end = 0;
  std::uint16_t sweep_length = 0;
  SweepTypeCode sweep_type = SweepTypeCode::Unspecified;
  std::uint16_t sweep_channel_trace_no = 0;
  std::uint16_t sweep_taper_at_start = 0;
  std::uint16_t sweep_taper_at_end = 0;
  TaperType taper_type = TaperType::Unspecified;
  CorrelatedDataTraces correlated_traces = CorrelatedDataTraces::Unspecified;
  BinaryGainRecovered binary_gain_recovered = BinaryGainRecovered::Unspecified;
  AmplitudeRecoveryMethod amplitude_recovery_method = AmplitudeRecoveryMethod::Unspecified;
  MeasurementSystem measurement_system = MeasurementSystem::Unspecified;
  ImpulseSignalPolarity impulse_signal_polarity = ImpulseSignalPolarity::Unspecified;
  VibratoryPolarityCode vibratory_polarity_code = VibratoryPolarityCode::Unspecified;
  std::array<std::uint8_t, 2> segy_revision_number{};  // [major, minor] as stored
  FixedLengthTraces fixed_length_trace_flag = FixedLengthTraces::No;
  std::uint32_t extended_header_count = 0;
  TimeBasisCode time_basis_code = TimeBasisCode::Unspecified;
  bool binary_flag_direction_is_le = false;
  // Revision 2 and later: how many 240-byte headers follow each trace header before its
  // samples. Earlier revisions leave these bytes unassigned, so they count as 0 there. Not part
  // of the JSON text.
  std::uint32_t additional_trace_headers = 0;

  // [major, minor]: the bytes where the standard puts them, or for a little-endian file that
  // wrote the revision as one 16-bit number (0x0200 as 00 02), the other way round.
  std::array<std::uint8_t, 2> revision() const noexcept;
  std::uint8_t major_revision() const noexcept;

  SegyResult<std::string> to_json() const;
  friend bool operator==(const BinHeader&, const BinHeader&) = default;
};

// Every field of one trace header. The 16-bit fields whose sign the standard leaves open are
// kept as signed values; unnamed code lists hold their code, or the list's invalid code.
struct TraceHeader {
  std::int32_t trace_sequence_on_line = 0;
  std::int32_t trace_sequence_in_file = 0;
  std::int32_t field_record_no = 0;
  std::int32_t trace_no = 0;
  std::int32_t energy_source_point_no = 0;
  std::int32_t ensemble_no = 0;
  std::int32_t trace_no_in_ensemble = 0;
  TraceIdentifierCode trace_identification_code = TraceIdentifierCode::Unknown;
  std::int16_t no_vert_summed_traces = 0;
  std::int16_t no_hor_stacked_traces = 0;
  std::int16_t data_use = 0;
  std::int32_t source_receiver_offset = 0;
  std::int32_t receiver_elevation = 0;
  std::int32_t source_surface_elevation = 0;
  std::int32_t source_depth = 0;
  std::int32_t receiver_datum_elevation = 0;
  std::int32_t source_datum_elevation = 0;
  std::int32_t source_water_depth = 0;
  std::int32_t receiver_water_depth = 0;
  std::int16_t elevation_scalar = 0;
  std::int16_t coordinate_scalar = 0;
  std::int32_t source_x = 0;
  std::int32_t source_y = 0;
  std::int32_t receiver_x = 0;
  std::int32_t receiver_y = 0;
  std::int16_t coordinate_units = 0;
  std::int16_t weathering_velocity = 0;
  std::int16_t subweathering_velocity = 0;
  std::int16_t uphole_time_source = 0;
  std::uint16_t uphole_time_receiver = 0;
  std::int16_t source_static_correction = 0;
  std::int16_t receiver_static_correction = 0;
  std::int16_t total_static = 0;
  std::int16_t lag_time_a = 0;
  std::int16_t lag_time_b = 0;
  std::int16_t delay_recording_time = 0;
  std::int16_t mute_time_start = 0;
  std::int16_t mute_time_end = 0;
  std::uint16_t no_samples = 0;
  std::uint16_t sample_interval = 0;
  std::int16_t gain_type = 0;
  std::int16_t gain_constant = 0;
  std::int16_t initial_gain = 0;
  CorrelatedDataTraces correlated = CorrelatedDataTraces::Unspecified;
  std::int16_t sweep_frequency_start = 0;
  std::int16_t sweep_frequency_end = 0;
  std::int16_t sweep_length = 0;
  SweepTypeCode sweep_type = SweepTypeCode::Unspecified;
  std::int16_t sweep_taper_at_start = 0;
  std::int16_t sweep_taper_at_end = 0;
  TaperType taper_type = TaperType::Unspecified;
  std::int16_t alias_filter_frequency = 0;
  std::int16_t alias_filter_slope = 0;
  std::int16_t notch_filter_frequency = 0;
  std::int16_t notch_filter_slope = 0;
  std::int16_t low_cut_frequency = 0;
  std::int16_t high_cut_frequency = 0;
  std::int16_t low_cut_slope = 0;
  std::int16_t high_cut_slope = 0;
  std::int16_t year = 0;
  std::int16_t day_of_year = 0;
  std::int16_t hour = 0;
  std::int16_t minute = 0;
  std::int16_t second = 0;
  TimeBasisCode time_basis_code = TimeBasisCode::Unspecified;
  std::int16_t trace_weighting_factor = 0;
  std::int16_t geophone_group_no_roll1 = 0;
  std::int16_t geophone_group_no_first_trace = 0;
  std::int16_t geophone_group_no_last_trace = 0;
  std::int16_t gap_size = 0;
  std::int16_t over_travel = 0;
  std::int32_t x_ensemble = 0;
  std::int32_t y_ensemble = 0;
  std::int32_t inline_no = 0;
  std::int32_t crossline_no = 0;
  std::int32_t shotpoint_no = 0;
  std::int16_t shotpoint_scalar = 0;
  std::int16_t trace_value_measurement_unit = 0;
  std::int32_t transduction_constant_mantissa = 0;
  std::int16_t transduction_constant_exponent = 0;
  std::int16_t transduction_units = 0;
  std::int16_t device_trace_id = 0;
  std::int16_t time_scalar = 0;
  std::int16_t source_type_orientation = 0;
  std::array<std::int16_t, 3> source_energy_direction{};
  std::int32_t source_measurement_mantissa = 0;
  std::int16_t source_measurement_exponent = 0;
  std::int16_t source_measurement_unit = 0;
  std::uint64_t header_name_bytes = 0;

  friend bool operator==(const TraceHeader&, const TraceHeader&) = default;
};

// Decodes the first 128 bytes of a file that starts with a tape label.
SegyResult<TapeLabel> decode_tape_label(std::span<const std::byte> bytes);

// Decodes the 400-byte binary header; this is where the file's byte order is decided.
SegyResult<BinHeader> decode_bin_header(std::span<const std::byte> bytes,
                                        const SegySettings& settings);

// Decodes one 240-byte trace header. `position` counts every trace header read before it and
// keys derived line numbers.
SegyResult<TraceHeader> decode_trace_header(std::span<const std::byte> bytes,
                                            const BinHeader& bin_header,
                                            const SegySettings& settings, std::uint64_t position);

}  // namespace segy
