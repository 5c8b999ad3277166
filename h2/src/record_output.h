// The HTTP/2 core's frames as TLS records, gathered into batches for the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "larkspan/h2/frame_output.h"
#include "larkspan/h2/tls_records.h"

namespace larkspan::h2::detail {

// Small frames wait to go into one record together; a DATA frame is encrypted where it lies in
// the request body. Records gather in `tls.out()` until a batch is full.
class RecordOutput final : public FrameOutput {
 public:
  explicit RecordOutput(TlsRecords& tls) : tls_(tls) {}

  bool full() const override;
  bool frames(const std::uint8_t* data, std::size_t size) override;
  bool data_frame(DataFrame& frame) override;

  // Encrypts the small frames still waiting; false when encryption failed (`failure()` says why).
  bool finish();
  const std::string& failure() const { return failure_; }

 private:
  bool encrypt(const void* data, std::size_t size);

  TlsRecords& tls_;
  std::string plain_;  // small frames waiting to be encrypted together
  std::string failure_;
};

}  // namespace larkspan::h2::detail
