#include "platform/messages/message_sink.h"

namespace messages {
namespace {
MessageSink* registeredSink = nullptr;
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

void RecordingMessageSink::letEventsRun() {
  ++eventRuns;
}

}  // namespace messages
