#include "shell/indicicdx_dialog.h"

#include "shell/main_frame.h"
#include "shell/work_thread.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/held_deletes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <utility>

namespace {

constexpr int kProgressBarId = 100;
// The bar's units in one step of the rebuild (one entry).
constexpr int kStepUnits = 1000;
// The bar's units over a whole run, shared among its steps by their weights.
constexpr int kRunUnits = 10000;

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

void INDICICDX_DIALOG::tell(const QString& text) {
  title2_->setWordWrap(true);
  title2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  title2_->resize(title2_->width(), qMax(title2_->height(), title3_->y() - title2_->y()));
  title2_->setText(text);
}

QRect INDICICDX_DIALOG::toPixels(const QRect& dialogUnits) const {
  return ui::dialogUnitsToPixels(font(), dialogUnits);
}

MaintenanceProgress::~MaintenanceProgress() = default;

// The bar's range is 1 .. entries + 1 in steps of kStepUnits, from its
// start: each entry done ends a step, the records of the entry in work move
// the bar within its step, never back. (A bar one step ahead would stand
// full through the last entry, the documents' whole run among them.)
void MaintenanceProgress::progressOpen(int entries) {
  shell::postToGuiThread([this, entries] {
    if (runStepEnds_.empty()) openDialog(entries);
  });
}

// A run's bar goes from 0 to kRunUnits once: each step has the share its
// weight gives it, ends where the next begins, and the records told move
// the bar within the step in work in their proportion, never back.
void MaintenanceProgress::progressRunOpen(const std::vector<qint64>& stepWeights) {
  shell::postToGuiThread([this, stepWeights] {
    openDialog(1);
    qint64 total = 0;
    for (const qint64 weight : stepWeights) total += qMax<qint64>(weight, 0);
    runStepEnds_.clear();
    qint64 sum = 0;
    for (const qint64 weight : stepWeights) {
      sum += qMax<qint64>(weight, 0);
      runStepEnds_.push_back(total > 0 ? static_cast<int>(sum * kRunUnits / total) : kRunUnits);
    }
    runStepEnds_.push_back(kRunUnits);  // past the last step: the bar stands full
    runStep_ = 0;
    runBeep_ = false;
    dialog_->ODCPROGRESSBAR1()->setRange(0, kRunUnits);
    dialog_->ODCPROGRESSBAR1()->setValue(0);
  });
}

void MaintenanceProgress::progressRunClose() {
  shell::postToGuiThread([this] {
    runStepEnds_.clear();
    dialog_.reset();
    if (std::exchange(runBeep_, false)) QApplication::beep();
  });
}

void MaintenanceProgress::openDialog(int entries) {
  if (twin_)
    dialog_ = std::make_unique<INDICI_DIALOG>(owner_);
  else
    dialog_ = std::make_unique<INDICICDX_DIALOG>(owner_);
  dialog_->show();
  dialog_->ODCTITOLO1()->setText(QStringLiteral("Validating Data :"));
  dialog_->ODCTITOLO2()->setText(QString());
  dialog_->ODCTITOLO3()->setText(QStringLiteral("Wait please !!!"));
  dialog_->ODCCFILE()->setText(QString());  // until the first table is named
  dialog_->ODCPROGRESSBAR1()->setRange(kStepUnits, (entries + 1) * kStepUnits);
  dialog_->ODCPROGRESSBAR1()->setValue(kStepUnits);
  passStart_ = kStepUnits;
  passDone_ = 0;
  ownBox_ = false;
  if (!told_.isEmpty()) dialog_->tell(told_);
}

void MaintenanceProgress::tellUninterruptible(QWidget* closedAfter) {
  if (closeTold_ && !closedAfter) return;  // the close stays told
  const QString cannot = QStringLiteral("La ricostruzione degli indici non può essere interrotta");
  if (!closedAfter)
    told_ = cannot + QLatin1Char('.');
  else if (closedAfter == shell::MainFrame::running())
    told_ = cannot + QStringLiteral(": il programma si chiuderà al suo termine.");
  else
    told_ = cannot + QStringLiteral(": la finestra si chiuderà al suo termine.");
  closeTold_ = closedAfter != nullptr;
  if (dialog_) dialog_->tell(told_);
}

void MaintenanceProgress::runWork(const std::function<void()>& work) {
  shell::runOffGuiThread(work, [this](QWidget* closedAfter) { tellUninterruptible(closedAfter); });
}

void MaintenanceProgress::progressLabel(const QString& label) {
  shell::postToGuiThread([this, label] {
    if (dialog_) dialog_->ODCCFILE()->setText(label);
  });
}

void MaintenanceProgress::progressStep() {
  shell::postToGuiThread([this] {
    if (!dialog_) return;
    QProgressBar* bar = dialog_->ODCPROGRESSBAR1();
    if (!runStepEnds_.empty()) {
      bar->setValue(qMax(bar->value(), runStepEnds_[runStep_]));
      runStep_ = qMin(runStep_ + 1, runStepEnds_.size() - 1);
      return;
    }
    bar->setValue(qMin((bar->value() / kStepUnits + 1) * kStepUnits, bar->maximum()));
    passStart_ = bar->value();
    passDone_ = 0;
  });
}

// Outside a run, a pass over the records takes half the room left in the
// step, so that each pass (the pack, the orders' keys) moves the bar.
// Records told with no box open (a word index's journal played back) show
// in a box of their own, its one pass taking the whole bar.
void MaintenanceProgress::progressRecords(const QString& label, qint64 done, qint64 total) {
  shell::postToGuiThread([this, label, done, total] {
    if (total <= 0) return;
    if (!dialog_) {
      openDialog(1);
      ownBox_ = true;
    }
    dialog_->ODCCFILE()->setText(label);
    QProgressBar* bar = dialog_->ODCPROGRESSBAR1();
    if (!runStepEnds_.empty()) {
      const int stepStart = runStep_ > 0 ? runStepEnds_[runStep_ - 1] : 0;
      const qint64 within = (runStepEnds_[runStep_] - stepStart) * qBound<qint64>(0, done, total) / total;
      bar->setValue(qMax(bar->value(), stepStart + static_cast<int>(within)));
      return;
    }
    if (done < passDone_) passStart_ = bar->value();  // a new pass
    passDone_ = done;
    const int stepEnd = qMin((passStart_ / kStepUnits + 1) * kStepUnits, bar->maximum());
    const qint64 room = ownBox_ ? stepEnd - passStart_ - 1 : (stepEnd - passStart_) / 2;
    const int within = static_cast<int>(room * qBound<qint64>(0, done, total) / total);
    bar->setValue(qBound(bar->value(), passStart_ + within, bar->maximum()));
  });
}

void MaintenanceProgress::progressClose() {
  shell::postToGuiThread([this] {
    if (runStepEnds_.empty()) dialog_.reset();
  });
}

data::FailureReply MaintenanceProgress::askAbortRetryIgnore(const QString& caption, const QString& text) {
  auto reply = data::FailureReply::Ignore;
  shell::onGuiThread([&] {
    switch (ui::execBox(QMessageBox::Critical, caption, text,
                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, owner_)) {
      case QMessageBox::Abort:
        reply = data::FailureReply::Abort;
        break;
      case QMessageBox::Retry:
        reply = data::FailureReply::Retry;
        break;
      default:
        break;
    }
  });
  return reply;
}

void MaintenanceProgress::beep() {
  shell::postToGuiThread([this] {
    if (runStepEnds_.empty())
      QApplication::beep();
    else
      runBeep_ = true;
  });
}
