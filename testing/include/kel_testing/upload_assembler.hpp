// Reassembles one create_feature2 stream, message by message, and checks its order: the
// collection's header first, then part headers that belong to it, buffers only for open
// geometries, each part's footer before the collection's, and the collection's footer last.
#pragma once

#include <expected>
#include <string>

#include "kel_testing/uploaded_feature.hpp"

namespace kel_testing {

struct UploadError {
  std::string message;
};

class UploadAssembler {
 public:
  // Takes the next message of the stream. After an error the stream is broken for good.
  [[nodiscard]] std::expected<void, UploadError> accept(const proto::CreateFeatureStream& message);

  // The stream has ended: the feature, if the collection's footer closed it.
  [[nodiscard]] std::expected<UploadedFeature, UploadError> finish() &&;

 private:
  std::expected<void, UploadError> accept_header(const proto::Header& header);
  std::expected<void, UploadError> accept_footer(const proto::Footer& footer);
  std::expected<void, UploadError> accept_property(const proto::PropertyBuffer& buffer);
  // The open geometry with this id, or an error naming the item that referred to it.
  std::expected<UploadedGeometry*, UploadError> open_geometry(const std::string& id,
                                                              std::string_view item, int* part);

  UploadedFeature feature_;
  bool started_ = false;
  bool broken_ = false;
};

}  // namespace kel_testing
