#include "platform/messages/message_sink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace messages {
namespace {
MessageSink* registeredSink = nullptr;

// Told waits under way (on the sink's thread).
std::atomic<int> toldWaits = 0;

// Every call put off is numbered as it is made; those due during a told wait
// are kept by their number until it ends.
struct KeptCall {
  QPointer<QObject> context;
  std::function<void()> work;
};
std::atomic<std::uint64_t> callsMade = 0;
QMutex keptMutex;
std::map<std::uint64_t, KeptCall> kept;

// Runs the kept calls, lowest number first, while no told wait is under way.
void runKept() {
  for (;;) {
    KeptCall call;
    {
      const QMutexLocker lock(&keptMutex);
      if (ToldLockWait::underWay() || kept.empty()) return;
      call = std::move(kept.begin()->second);
      kept.erase(kept.begin());
    }
    if (call.context) call.work();
  }
}

// A call that comes due during a told wait, or while calls kept from one
// are still to run, takes its place among them by its number.
void runOrKeep(std::uint64_t number, QObject* context, std::function<void()> work) {
  if (onSinkThread()) {
    bool keptNow = false;
    {
      const QMutexLocker lock(&keptMutex);
      if (ToldLockWait::underWay() || !kept.empty()) {
        kept.emplace(number, KeptCall{context, std::move(work)});
        keptNow = true;
      }
    }
    if (keptNow) return runKept();
  }
  work();
}
}  // namespace

void later(QObject* context, std::function<void()> work) {
  const std::uint64_t number = ++callsMade;
  QMetaObject::invokeMethod(
      context,
      [number, context, work = std::move(work)]() mutable { runOrKeep(number, context, std::move(work)); },
      Qt::QueuedConnection);
}

bool onSinkThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

namespace {
// QT_NO_GLIB as the user's environment had it, if it had it at all.
std::optional<QByteArray> usersNoGlib;

// Called by the application object's constructor once its event dispatcher
// is made.
void giveBackUsersNoGlib() {
  if (usersNoGlib)
    qputenv("QT_NO_GLIB", *usersNoGlib);
  else
    qunsetenv("QT_NO_GLIB");
}
}  // namespace

void useQtsOwnEventLoopAndDialogs() {
  if (qEnvironmentVariableIsSet("QT_NO_GLIB")) usersNoGlib = qgetenv("QT_NO_GLIB");
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  qAddPreRoutine(&giveBackUsersNoGlib);
}

ToldLockWait::ToldLockWait(const QString& text) : sink_(registeredSink) {
  ++toldWaits;
  if (sink_) sink_->lockWaitBegins(text);
}

// The kept calls run from the event loop once the outermost wait ended, not
// from inside the code that waited.
ToldLockWait::~ToldLockWait() {
  if (sink_) sink_->lockWaitEnds();
  if (--toldWaits > 0) return;
  bool anyKept;
  {
    const QMutexLocker lock(&keptMutex);
    anyKept = !kept.empty();
  }
  if (anyKept && QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runKept, Qt::QueuedConnection);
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

void showBox(BoxKind kind, const QString& caption, const QString& text) {
  if (registeredSink)
    registeredSink->showBox(kind, caption, text);
  else if (caption.isEmpty())
    qWarning().noquote() << text;
  else
    qWarning().noquote() << caption << ":" << text;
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

void RecordingMessageSink::takeBackStatusText(const QString& text) {
  if (!statusTexts.isEmpty() && statusTexts.last() == text) statusTexts.append(QString());
}

void RecordingMessageSink::setBusy(bool busy) {
  busyDepth += busy ? 1 : -1;
}

void RecordingMessageSink::lockWaitBegins(const QString& text) {
  MessageSink::lockWaitBegins(text);
  ++waitsBegun;
}

void RecordingMessageSink::lockWaitGoesOn(bool paint) {
  ++(paint ? paintingPauses : quietPauses);
}

void RecordingMessageSink::lockWaitEnds() {
  ++waitsEnded;
}

}  // namespace messages
