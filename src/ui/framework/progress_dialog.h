#pragma once

// PROGRESS: the small modeless "Loading..." dialog with one progress bar,
// shown while a page image is loaded or converted. Its callers move the bar
// (ODCPROGRESSBAR1) and destroy the dialog when the work is done.

#include <QDialog>

class QProgressBar;

class PROGRESS : public QDialog {
  Q_OBJECT
 public:
  explicit PROGRESS(QWidget* owner = nullptr);

  QProgressBar* ODCPROGRESSBAR1;

 protected:
  void showEvent(QShowEvent* event) override;
};
