#pragma once

// LOGINPATH: the choice of the archive folder. Keeps the remembered archives
// in ORLIX.INI ([AVAILABLE] DataSet1, DataSet2, ...), remembers the chosen
// one and whether to use it again without asking ([USER] LOGON2LASTUSED),
// sets the program's folders, and can create a new, empty archive.

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class LOGINPATH : public QDialog {
  Q_OBJECT
 public:
  // Result values: 0 nothing chosen, 1 an archive accepted, 2 the current
  // archive accepted again with the check box ticked.
  explicit LOGINPATH(QWidget* owner);

  // The folder browser (the system's folder dialog); tests replace it.
  using FolderBrowser = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
  static void setFolderBrowser(FolderBrowser browser);

  void POSTINIT();
  // Accepts the folder of the path field; shows the dialog when it holds no archive.
  void OK();
  void SETDBFPATH();
  void LISTBOXCLICK();
  void CANCELLAPATH();
  void NUOVOARCHIVIO();

  int RESULT() const { return result_; }
  void hideNewArchiveButton();

  // Controls, for the windows and tests that drive the dialog.
  QLineEdit* ODCDBFPATH;
  QListWidget* ODCEXISTINGPATHS;
  QPushButton* OCCSETDBFPATH;
  QCheckBox* ODCLOGON2LASTUSED;
  QPushButton* OCCOK;
  QPushButton* OCCNUOVOARCHIVIO;
  QPushButton* OCCCANCELLAPATH;

  const QStringList& rememberedFolders() const { return folders_; }

 private:
  void refillList();
  void finish(int result);
  QString iniFile() const;

  QStringList folders_;
  bool listChanged_ = false;
  int result_ = 0;
};
