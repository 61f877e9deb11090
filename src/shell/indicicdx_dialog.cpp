#include "shell/indicicdx_dialog.h"

#include "ui/framework/dialog_units.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

namespace {

constexpr int kProgressBarId = 100;

QFont indexDialogFont() {
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSize(10);
  return font;
}

const IndexDialogLayout kIndiciCdxLayout = {
    QStringLiteral("RICOSTRUZIONE INDICI .CDX"),
    QRect(48, 42, 252, 92),
    QRect(12, 75, 228, 8),
    QRect(17, 3, 189, 11),
    QRect(58, 24, 134, 10),
    QRect(13, 57, 112, 11),
    QRect(128, 58, 118, 10),
};
const IndexDialogLayout kIndiciLayout = {
    QStringLiteral("RICOSTRUZIONE INDICI"),
    QRect(41, 41, 271, 111),
    QRect(18, 79, 228, 14),
    QRect(17, 9, 189, 11),
    QRect(58, 28, 134, 11),
    QRect(13, 57, 112, 11),
    QRect(128, 58, 123, 10),
};

}  // namespace

INDICICDX_DIALOG::INDICICDX_DIALOG(QWidget* owner) : INDICICDX_DIALOG(owner, kIndiciCdxLayout) {}

INDICI_DIALOG::INDICI_DIALOG(QWidget* owner) : INDICICDX_DIALOG(owner, kIndiciLayout) {}

INDICICDX_DIALOG::INDICICDX_DIALOG(QWidget* owner, const IndexDialogLayout& layout) : QDialog(owner) {
  setFont(indexDialogFont());
  setWindowTitle(layout.caption);
  setModal(false);
  const QRect frame = toPixels(layout.dialog);
  setFixedSize(frame.size());
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QString::number(kProgressBarId));
  progressBar_->setGeometry(toPixels(layout.progressBar));
  progressBar_->setTextVisible(false);
  title2_ = addText(101, layout.text101, QStringLiteral("........"));
  title3_ = addText(102, layout.text102, QStringLiteral("*******************"));
  title1_ = addText(103, layout.text103, QStringLiteral("-----------------"));
  file_ = addText(104, layout.text104, QStringLiteral("pppp"));
  QFont fileFont = indexDialogFont();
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

QRect INDICICDX_DIALOG::toPixels(const QRect& dialogUnits) const {
  return ui::dialogUnitsToPixels(font(), dialogUnits);
}

MaintenanceProgress::~MaintenanceProgress() = default;

void MaintenanceProgress::progressOpen(int entries) {
  if (twin_)
    dialog_ = std::make_unique<INDICI_DIALOG>(owner_);
  else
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
