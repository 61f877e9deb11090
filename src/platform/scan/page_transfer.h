#pragma once

// The four calls that move a page off an open device: start a frame, ask its
// parameters, read its bytes, cancel. A Session makes them through SANE on
// its handle; a test hands it a scripted device instead, so a jam or a read
// error is reproduced without a backend's reader thread. Every call comes
// from the session's one thread.

#include <sane/sane.h>

#include <memory>

namespace scan {

class PageTransfer {
 public:
  virtual ~PageTransfer() = default;
  virtual SANE_Status start() = 0;
  virtual SANE_Status parameters(SANE_Parameters* parameters) = 0;
  virtual SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) = 0;
  virtual void cancel() = 0;
};

// sane_start, sane_get_parameters, sane_read and sane_cancel on the handle.
std::unique_ptr<PageTransfer> saneTransfer(SANE_Handle handle);

}  // namespace scan
