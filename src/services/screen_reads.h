#pragma once

// The reads that build one screen, each index under one shared lock
// (xbase::ReadSpan: one lock, one look at its change counter and one unlock
// per index for the whole screen), given back before any box or question
// shown meanwhile: no writer elsewhere waits for the user's answer.

#include "platform/messages/message_sink.h"
#include "platform/xbase/read_span.h"

#include <optional>

class ScreenReads {
 public:
  ScreenReads();
  ~ScreenReads();
  ScreenReads(const ScreenReads&) = delete;
  ScreenReads& operator=(const ScreenReads&) = delete;

 private:
  // Passes everything on to the sink it stands in for, the kept locks
  // given back before each box or question.
  class GivingWay : public messages::MessageSink {
   public:
    explicit GivingWay(messages::MessageSink* next) : next_(next) {}
    void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    void statusText(const QString& text) override;
    void statusTextWhileBusy(const QString& text) override;
    void setBusy(bool busy) override;
    void lockWaitBegins(const QString& text) override;
    void lockWaitGoesOn(bool paint) override;
    void lockWaitEnds() override;

   private:
    messages::MessageSink* next_;
  };

  xbase::ReadSpan span_;
  GivingWay sink_;
  std::optional<messages::ScopedMessageSink> scoped_;  // none without a sink: no box waits
};
