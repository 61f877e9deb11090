#include "shell/indicicdx_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

namespace {

constexpr int kProgressBarId = 100;

QFont dialogFont() {
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSize(10);
  return font;
}

}  // namespace

INDICICDX_DIALOG::INDICICDX_DIALOG(QWidget* owner) : QDialog(owner) {
  setFont(dialogFont());
  setWindowTitle(QStringLiteral("RICOSTRUZIONE INDICI .CDX"));
  setModal(false);
  const QRect frame = toPixels(QRect(48, 42, 252, 92));
  setFixedSize(frame.size());
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QString::number(kProgressBarId));
  progressBar_->setGeometry(toPixels(QRect(12, 75, 228, 8)));
  progressBar_->setTextVisible(false);
  title2_ = addText(101, QRect(17, 3, 189, 11), QStringLiteral("........"));
  title3_ = addText(102, QRect(58, 24, 134, 10), QStringLiteral("*******************"));
  title1_ = addText(103, QRect(13, 57, 112, 11), QStringLiteral("-----------------"));
  file_ = addText(104, QRect(128, 58, 118, 10), QStringLiteral("pppp"));
  QFont fileFont = dialogFont();
  fileFont.setBold(true);
  fileFont.setItalic(true);
  fileFont.setUnderline(true);
  file_->setFont(fileFont);
}

QLabel* INDICICDX_DIALOG::addText(int id, const QRect& dialogUnits, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::number(id));
  label->setGeometry(toPixels(dialogUnits));
  return label;
}

// Dialog units: a quarter of the average character width, an eighth of the
// character height of the dialog's font.
QRect INDICICDX_DIALOG::toPixels(const QRect& dialogUnits) const {
  const QFontMetrics metrics(font());
  const double x = metrics.averageCharWidth() / 4.0;
  const double y = metrics.height() / 8.0;
  return QRect(qRound(dialogUnits.x() * x), qRound(dialogUnits.y() * y), qRound(dialogUnits.width() * x),
               qRound(dialogUnits.height() * y));
}

MaintenanceProgress::~MaintenanceProgress() = default;

void MaintenanceProgress::progressOpen(int entries) {
  dialog_ = std::make_unique<INDICICDX_DIALOG>(owner_);
  dialog_->show();
  dialog_->ODCTITOLO1()->setText(QStringLiteral("Validating Data :"));
  dialog_->ODCTITOLO2()->setText(QString());
  dialog_->ODCTITOLO3()->setText(QStringLiteral("Wait please !!!"));
  dialog_->ODCPROGRESSBAR1()->setRange(1, entries + 1);
  dialog_->ODCPROGRESSBAR1()->setValue(1);
  progressStep();
}

void MaintenanceProgress::progressLabel(const QString& label) {
  if (!dialog_) return;
  dialog_->ODCCFILE()->setText(label);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MaintenanceProgress::progressStep() {
  if (!dialog_) return;
  QProgressBar* bar = dialog_->ODCPROGRESSBAR1();
  bar->setValue(qMin(bar->value() + 1, bar->maximum()));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MaintenanceProgress::progressClose() {
  dialog_.reset();
}

data::FailureReply MaintenanceProgress::askAbortRetryIgnore(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text,
                  QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, owner_);
  switch (box.exec()) {
    case QMessageBox::Abort:
      return data::FailureReply::Abort;
    case QMessageBox::Retry:
      return data::FailureReply::Retry;
    default:
      return data::FailureReply::Ignore;
  }
}

void MaintenanceProgress::beep() {
  QApplication::beep();
}
