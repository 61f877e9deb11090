/*
 * Gives window code one route to the main window's status bar, warning box, texts and brushes,
 * with a fallback for when no services are registered. The registered pointer is not owned here,
 * so it must be replaced or reset before its object is destroyed. A status text that has to
 * disappear again goes through a StatusNote, which compares the bar's message count to learn
 * whether its text is still the latest.
 */
#include "ui/framework/main_window_services.h"

#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "ui/framework/held_deletes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QWidget>

#include <memory>
#include <utility>

namespace ui {

namespace {
MainWindowServices* registeredServices = nullptr;
}

QString MainWindowServices::languageText(int id, const QString& italianDefault) const {
  return texts::text(id, italianDefault);
}

QBrush MainWindowServices::OBRUSHNORMAL() const {
  return QApplication::palette().brush(QPalette::Base);
}

void setMainWindowServices(MainWindowServices* services) {
  registeredServices = services;
}
MainWindowServices* mainWindowServices() {
  return registeredServices;
}

bool ModalWindowList::MAKEMODAL(QWidget* window, bool modal, bool* removedUnknown) {
  if (removedUnknown) *removedUnknown = false;
  if (modal) {
    windows_.append(window);
  } else {
    // Only the first occurrence is removed, so a window added twice stays modal until it has been
    // removed twice.
    const auto at = windows_.indexOf(window);
    if (at >= 0)
      windows_.removeAt(at);
    else if (removedUnknown)
      *removedUnknown = true;
  }
  return !isEmpty();
}

bool ModalWindowList::AMIMODAL(const QWidget* window) const {
  for (const auto& listed : windows_)
    if (listed == window) return true;
  return false;
}

bool ModalWindowList::isEmpty() const {
  return windows_.isEmpty();
}

int V4WARNINGBOX(const QString& text, const QString& caption) {
  // Only a null caption, the default argument, gets the fallback; an empty string that is not null
  // is passed on.
  const QString shown = caption.isNull() ? QStringLiteral("Attention") : caption;
  // The system's texts break lines with CR LF; a Linux box breaks them with LF.
  QString lines = text;
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (auto* services = mainWindowServices()) return services->warningBox(lines, shown);
  return execBox(QMessageBox::Warning, shown, lines, QMessageBox::Ok, nullptr);
}

QString languageText(int id, const QString& italianDefault) {
  auto* services = mainWindowServices();
  return services ? services->languageText(id, italianDefault) : texts::text(id, italianDefault);
}

QString languageText(int id) {
  return languageText(id, texts::italianDefault(id));
}

QBrush invalidBrush() {
  auto* services = mainWindowServices();
  return services ? services->OBRUSHYELLOW() : QBrush(QColor(255, 150, 150));
}

QBrush normalBrush() {
  auto* services = mainWindowServices();
  return services ? services->OBRUSHNORMAL() : QApplication::palette().brush(QPalette::Base);
}

void MYINFOMESSAGE(const QString& text) {
  auto* services = mainWindowServices();
  if (services && services->hasStatusBar()) services->STATUSMESSAGE(text, 3);
}

bool StatusNote::show(const QString& text, int kind) {
  // Reset first, so that a note without a status bar to write to reports itself as not shown.
  shownAt_.reset();
  auto* services = mainWindowServices();
  if (!services || !services->hasStatusBar()) return false;
  services->STATUSMESSAGE(text, kind);
  // Read after the text is put there, so the count includes it: if the text made it 8, withdraw
  // clears the bar only while it is still 8.
  shownAt_ = services->statusMessageCount();
  return true;
}

void StatusNote::withdraw() {
  // Emptying the note before acting makes a second withdraw, such as the destructor's, do nothing.
  const std::optional<quint64> shownAt = std::exchange(shownAt_, std::nullopt);
  if (!shownAt) return;
  auto* services = mainWindowServices();
  // The bar may have gone, or another bar come, since the text was shown.
  if (services && services->hasStatusBar() && services->statusMessageCount() == *shownAt)
    services->STATUSMESSAGE(QString(), 3);
}

void INFOMESSAGEWHILEBUSY(const QString& text) {
  // The texts of one busy stretch (a file's steps, a run of files) share
  // one note: one call to take back the last of them.
  static std::weak_ptr<StatusNote> busyNote;
  if (const std::shared_ptr<StatusNote> note = busyNote.lock()) {
    note->show(text, 3);
    return;
  }
  auto note = std::make_shared<StatusNote>();
  if (!note->show(text, 3)) return;
  if (QCoreApplication* application = QCoreApplication::instance()) {
    busyNote = note;
    // The queued call owns the note, while busyNote only observes it; once the call is gone, the
    // next text starts a new note.
    messages::later(application, [note] { note->withdraw(); });
  }
}

}  // namespace ui
