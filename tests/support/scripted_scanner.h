#pragma once

// A device that plays a script in place of a SANE backend's reader: each
// sheet is a grey 8-bit page whose start answers a status and whose reads
// end with another after so many bytes; once the sheets run out the feeder
// is empty. Opening, settings and closing stay SANE's (the test backend's
// device), only the transfer is scripted, so a failure is reproduced on
// every run. Every call is noted, so a test sees what followed a failure.
// A sheet may run a hook while it is in hand, so a test can cancel mid-page
// at a known point instead of racing a slow reader.

#include "platform/scan/page_transfer.h"
#include "platform/scan/session.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace testsupport {

class ScriptedScanner {
 public:
  struct Sheet {
    SANE_Status start = SANE_STATUS_GOOD;  // what the start answers
    SANE_Status end = SANE_STATUS_EOF;     // what the read answers after `bytes`
    qint64 bytes = -1;                     // -1: the whole page
    int width = 40;
    int lines = 30;
    // Runs once on the reading thread, after the sheet's first bytes were
    // handed over and before the read that ends it.
    std::function<void()> whileInHand = {};
  };

  explicit ScriptedScanner(QList<Sheet> sheets) : state_(std::make_shared<State>()) {
    state_->sheets = std::move(sheets);
  }

  // For Session/Acquisition/ScanSession::setTransfer; every device opened
  // plays on from where the script stands.
  scan::PageTransferFactory factory() const {
    return [state = state_](void*) { return std::make_unique<Transfer>(state); };
  }

  // "start", "parameters", "read" and "cancel", in the order made.
  QStringList calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  // The calls after the last start.
  QStringList callsAfterLastStart() const {
    const QStringList all = calls();
    const qsizetype last = all.lastIndexOf(QStringLiteral("start"));
    return last < 0 ? QStringList() : all.mid(last + 1);
  }

 private:
  struct State {
    std::mutex mutex;
    QList<Sheet> sheets;
    qsizetype next = 0;
    Sheet current;
    qint64 delivered = 0;
    QStringList calls;
  };

  class Transfer final : public scan::PageTransfer {
   public:
    explicit Transfer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    SANE_Status start() override {
      std::lock_guard lock(state_->mutex);
      state_->calls << QStringLiteral("start");
      if (state_->next >= state_->sheets.size()) return SANE_STATUS_NO_DOCS;
      state_->current = state_->sheets[state_->next++];
      state_->delivered = 0;
      return state_->current.start;
    }
    SANE_Status parameters(SANE_Parameters* parameters) override {
      std::lock_guard lock(state_->mutex);
      state_->calls << QStringLiteral("parameters");
      *parameters = {};
      parameters->format = SANE_FRAME_GRAY;
      parameters->last_frame = SANE_TRUE;
      parameters->depth = 8;
      parameters->pixels_per_line = state_->current.width;
      parameters->bytes_per_line = state_->current.width;
      parameters->lines = state_->current.lines;
      return SANE_STATUS_GOOD;
    }
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
      std::function<void()> hook;
      {
        std::lock_guard lock(state_->mutex);
        state_->calls << QStringLiteral("read");
        Sheet& sheet = state_->current;
        const qint64 page = qint64(sheet.width) * sheet.lines;
        const qint64 limit = sheet.bytes < 0 ? page : std::min(sheet.bytes, page);
        *length = SANE_Int(std::min<qint64>(maxLength, limit - state_->delivered));
        if (*length <= 0) {
          *length = 0;
          return sheet.end;
        }
        std::memset(data, 0x80, size_t(*length));
        state_->delivered += *length;
        std::swap(hook, sheet.whileInHand);
      }
      // Unlocked: the hook may wait on the test's thread, which may ask for the calls.
      if (hook) hook();
      return SANE_STATUS_GOOD;
    }
    void cancel() override {
      std::lock_guard lock(state_->mutex);
      state_->calls << QStringLiteral("cancel");
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace testsupport
