#pragma once

// TIPDAY: the modeless tip of the day. It shows the NOTA field of the tips
// table DBTip.dbf of the archive in use, one record at a time, stepping
// forward and back with wrap-around, beside the picture tip.bmp of the
// program folder. Its check box says whether it opens at program start
// (ORLIX.INI [VARIE] TIPOFDAY, written on close).

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace xbase {
class Table;
}

class TIPDAY : public QDialog {
  Q_OBJECT
 public:
  explicit TIPDAY(QWidget* owner);
  ~TIPDAY() override;

  // Loads the heading, the check box and the first tip.
  void POSTINIT();
  void PRECEDENTE();
  void SUCCESSIVO();

  QPlainTextEdit* TEXT1() const { return heading_; }
  QPlainTextEdit* NOTA1() const { return tip_; }
  QLabel* SLELOGO2() const { return picture_; }
  QCheckBox* TIPOFDAY() const { return showAtStart_; }
  bool tipsOpen() const { return tips_ != nullptr; }

  // The picture of the strip: tip.bmp in the program folder.
  static QString pictureFile();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showTip();
  void showPicture();

  QPlainTextEdit* heading_;
  QPlainTextEdit* tip_;
  QLabel* picture_;
  QCheckBox* showAtStart_;
  std::unique_ptr<xbase::Table> tips_;
};
