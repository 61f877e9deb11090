/*
 * Implements PageTransfer by passing each call straight to SANE on one handle. The handle is
 * borrowed: nothing here opens or closes it, so it must stay open for as long as the transfer is
 * used.
 */
#include "platform/scan/page_transfer.h"

namespace scan {

namespace {

class SaneTransfer final : public PageTransfer {
 public:
  explicit SaneTransfer(SANE_Handle handle) : handle_(handle) {}
  SANE_Status start() override { return sane_start(handle_); }
  SANE_Status parameters(SANE_Parameters* parameters) override {
    return sane_get_parameters(handle_, parameters);
  }
  SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
    return sane_read(handle_, data, maxLength, length);
  }
  void cancel() override { sane_cancel(handle_); }

 private:
  SANE_Handle handle_;
};

}  // namespace

std::unique_ptr<PageTransfer> saneTransfer(SANE_Handle handle) {
  return std::make_unique<SaneTransfer>(handle);
}

}  // namespace scan
