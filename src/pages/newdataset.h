#pragma once

// NEWDATASET: the archive-disc wizard "Masterizzazione CD", a modal dialog
// over the main window that leads through four numbered steps: the kind of
// burning ("XP Wizard": the program's staging folder burned with xorriso;
// "Manuale": a folder of the user's, burned with a program of his own), the
// folder of the image, the copy of the viewer and the archive into it
// (COPYDOCUMENTS, disc_image.h) and the burn (CDBURN).
//
// NEWDATASETDIRECTORY: the small dialog that makes one new folder under a
// base folder for the "Manuale" road.
//
// Both keep each button's work in the method of the button's name. Dialogs
// that ask the user (folder choice, the ISO file, the directory dialog) are
// virtual so tests answer them.

#include "platform/disc/xorriso.h"

#include <QDialog>
#include <QString>

#include <memory>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class NEWDATASETDIRECTORY : public QDialog {
  Q_OBJECT
 public:
  explicit NEWDATASETDIRECTORY(QWidget* owner);

  void SELECTBASE();
  // BASEDIRECTORY (assign): the base folder and its label.
  void setBASEDIRECTORY(const QString& folder);
  const QString& BASEDIRECTORY() const { return baseDirectory_; }
  // Enables "Ok" when a base folder is set and a name is typed.
  void EDITCHANGE();
  void OK();
  void CANCEL() { done(0); }
  // The folder made, with its closing "/".
  const QString& NEWDIRECTORYCREATED() const { return newDirectoryCreated_; }

  QLineEdit* nameEdit() const { return newDir_; }
  QPushButton* okButton() const { return ok_; }
  QLabel* baseLabel() const { return baseDir_; }

  static constexpr char kFailureCaption[] = "Failed to create new Directory";

 protected:
  // The folder dialog; "" when cancelled.
  virtual QString chooseFolder(const QString& title, const QString& start);
  // The information box of a failure.
  virtual void showFailure(const QString& text);

 private:
  void fail(const QString& text);

  QString baseDirectory_;
  QString newDirectoryCreated_;
  QPushButton* selectBase_;
  QLineEdit* newDir_;
  QLabel* baseDir_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class NEWDATASET : public QDialog {
  Q_OBJECT
 public:
  explicit NEWDATASET(QWidget* owner);
  ~NEWDATASET() override;

  // Burn type "1" (XP Wizard), then SETMODE(10).
  void POSTINIT();
  // Sets the controls of a mode: 10 (start, by the burn type), 0 (a folder
  // is being chosen), 1 (a folder was chosen), 2 (the documents were copied).
  int SETMODE(int mode);
  int mode() const { return mode_; }
  // Enables or disables the controls of one step (0 to 3).
  void ENABLEPHASE(int phase, bool enable);
  // A click on a radio button: the start again with the type clicked.
  void BUTTONCLICK(QAbstractButton* button);
  void SELECTDIR();
  void CREATENEWDIR();
  void COPYDOCUMENTS();
  void CDBURN();
  void FINISHEDBUTTON() { done(1); }

  // The folder of the image; it lives in the path label.
  QString DATAPATH() const;
  void setDATAPATH(const QString& folder);
  // "1" XP Wizard, "3" Manuale.
  QString TIPOBURNING() const;
  void setTIPOBURNING(const QString& type);

  // True while a copy or a burn runs (the controls are disabled meanwhile).
  bool busy() const { return busy_; }
  // Closing (Escape, the window's close) waits until a copy or a burn ends.
  void reject() override;

 protected:
  virtual QString chooseFolder(const QString& title, const QString& start);
  // Runs NEWDATASETDIRECTORY; its result, with the folder made in `created`.
  virtual int runNewDirectoryDialog(QString& created);
  // The ISO file the image is saved to when no drive is found; "" cancels.
  virtual QString askIsoFile();
  // Lets pending window messages through once per copied document.
  virtual void letEventsThrough();
  // The burner's settings before it starts (tests keep off real drives).
  virtual void prepareBurner(disc::DiscBurner& burner) {}

  void closeEvent(QCloseEvent* event) override;

 private:
  // Empties the staging folder once its disc or image is made.
  void emptyStaging();
  void buildControls();
  void setBusy(bool busy);
  void burnFinished(disc::DiscBurner::Outcome outcome, const QString& detail);
  static QString leftOutText(const QStringList& leftOut);

  int mode_ = 10;
  bool busy_ = false;
  QString imageRoot_;    // the root of the last copy: what "Masterizza" burns
  bool staged_ = false;  // the staging folder received plain copies
  std::unique_ptr<disc::DiscBurner> burner_;
  QList<QWidget*> enabledBeforeBusy_;

  QLabel* label0_;
  QLabel* okIco0_;
  QGroupBox* tipoBurning_;
  QRadioButton* xpStandardWiz_;
  QRadioButton* manuale_;
  QLabel* label1_;
  QLabel* okIco1_;
  QPushButton* createNewDir_;
  QLabel* fixedText5_;
  QPushButton* selectDir_;
  QLabel* dataPathLabel_;
  QLabel* label2_;
  QLabel* okIco2_;
  QPushButton* copyDocuments_;
  QLabel* label3_;
  QLabel* okIco3_;
  QPushButton* cdBurn_;
  QPushButton* finishedButton_;
};
