/*
 * Builds a dialog that is just one textless bar running from 0 to 100, and centres it again at
 * each show.
 */
#include "ui/framework/progress_dialog.h"

#include "ui/framework/control_additions.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// The bar's designed size, 179 by 12 dialog units of an 8-point dialog font.
constexpr int kBarWidth = 268;
constexpr int kBarHeight = 20;
}  // namespace

PROGRESS::PROGRESS(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ODCPROGRESSBAR1(new QProgressBar(this)) {
  setModal(false);
  ODCPROGRESSBAR1->setObjectName("PROGRESSBAR1");
  ODCPROGRESSBAR1->setRange(0, 100);
  ODCPROGRESSBAR1->setValue(0);
  ODCPROGRESSBAR1->setTextVisible(false);
  ODCPROGRESSBAR1->setFixedSize(kBarWidth, kBarHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ODCPROGRESSBAR1);
  // Ties the dialog to the layout's size hint: with no margins it fits the fixed bar exactly and
  // cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setWindowTitle(QStringLiteral("Loading..."));
}

void PROGRESS::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CENTER(this);
}
