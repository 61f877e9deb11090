/*
 * Stands in for the registered message sink and passes each call on to it, but calls
 * xbase::ReadSpan::giveWay() first for a box or question, since these wait for the user; status
 * and lock-wait calls leave the locks alone.
 */
#include "services/screen_reads.h"

ScreenReads::ScreenReads() : sink_(messages::messageSink()) {
  // sink_ already holds the earlier sink, so passing a call on does not loop back to sink_ itself.
  if (messages::messageSink()) scoped_.emplace(&sink_);
}

ScreenReads::~ScreenReads() = default;

void ScreenReads::GivingWay::showBox(messages::BoxKind kind, const QString& caption, const QString& text) {
  xbase::ReadSpan::giveWay();
  next_->showBox(kind, caption, text);
}

bool ScreenReads::GivingWay::askYesNo(const QString& caption, const QString& text) {
  xbase::ReadSpan::giveWay();
  return next_->askYesNo(caption, text);
}

void ScreenReads::GivingWay::statusText(const QString& text) {
  next_->statusText(text);
}

void ScreenReads::GivingWay::statusTextWhileBusy(const QString& text) {
  next_->statusTextWhileBusy(text);
}

void ScreenReads::GivingWay::setBusy(bool busy) {
  next_->setBusy(busy);
}

void ScreenReads::GivingWay::lockWaitBegins(const QString& text) {
  next_->lockWaitBegins(text);
}

void ScreenReads::GivingWay::lockWaitGoesOn(bool paint) {
  next_->lockWaitGoesOn(paint);
}

void ScreenReads::GivingWay::lockWaitEnds() {
  next_->lockWaitEnds();
}
