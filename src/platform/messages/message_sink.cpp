#include "platform/messages/message_sink.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>

#include <utility>
#include <vector>

namespace messages {
namespace {
MessageSink* registeredSink = nullptr;

// Told waits under way, and the calls that came due meanwhile.
int toldWaits = 0;
QMutex keptMutex;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> kept;

void runOrKeep(QObject* context, std::function<void()> work) {
  if (ToldLockWait::underWay()) {
    const QMutexLocker lock(&keptMutex);
    kept.emplace_back(context, std::move(work));
    return;
  }
  work();
}
}  // namespace

void later(QObject* context, std::function<void()> work) {
  QMetaObject::invokeMethod(
      context, [context, work = std::move(work)]() mutable { runOrKeep(context, std::move(work)); },
      Qt::QueuedConnection);
}

ToldLockWait::ToldLockWait() : sink_(registeredSink) {
  ++toldWaits;
  if (sink_) sink_->lockWaitBegins();
}

ToldLockWait::~ToldLockWait() {
  if (sink_) sink_->lockWaitEnds();
  if (--toldWaits > 0) return;
  decltype(kept) due;
  {
    const QMutexLocker lock(&keptMutex);
    due.swap(kept);
  }
  for (auto& [context, work] : due)
    if (context) later(context, std::move(work));
}

void ToldLockWait::goesOn(bool paint) {
  if (sink_) sink_->lockWaitGoesOn(paint);
}

bool ToldLockWait::underWay() {
  return toldWaits > 0;
}

void setMessageSink(MessageSink* sink) {
  registeredSink = sink;
}
MessageSink* messageSink() {
  return registeredSink;
}

QString lockWaitingText() {
  return QStringLiteral("ATTENZIONE .......    File bloccato  .. attendere..");
}

void RecordingMessageSink::showBox(BoxKind kind, const QString& caption, const QString& text) {
  boxes.append({kind, caption, text});
}

bool RecordingMessageSink::askYesNo(const QString& caption, const QString& text) {
  questions.append({BoxKind::Plain, caption, text});
  boxes.append(questions.back());
  return answers.isEmpty() ? false : answers.takeFirst();
}

void RecordingMessageSink::statusText(const QString& text) {
  statusTexts.append(text);
}

void RecordingMessageSink::setBusy(bool busy) {
  busyDepth += busy ? 1 : -1;
}

void RecordingMessageSink::lockWaitBegins() {
  MessageSink::lockWaitBegins();
  ++waitsBegun;
}

void RecordingMessageSink::lockWaitGoesOn(bool paint) {
  ++(paint ? paintingPauses : quietPauses);
}

void RecordingMessageSink::lockWaitEnds() {
  ++waitsEnded;
}

}  // namespace messages
