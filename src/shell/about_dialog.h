#pragma once

// INFODLG: the about box. The program's name and description, the archive
// and page-image folders in use, and a link that opens the program's web
// site in the system's browser. The address is ORLIX.INI [VARIE] "WebAddress",
// with the program's own site when it is missing.

#include "services/orlix_ini.h"

#include <QDialog>
#include <QString>
#include <QUrl>

class HYPERLINK;
class QLabel;

namespace orlixini {
inline constexpr OrlixIniKey WebAddress{"VARIE", "WebAddress"};
inline constexpr char kDefaultWebAddress[] = "https://www.orlixdoc.it";
}  // namespace orlixini

class INFODLG : public QDialog {
  Q_OBJECT
 public:
  explicit INFODLG(QWidget* owner);

  // Fills the description and the two folders as they stand now.
  void POSTINIT();
  // The link's action: opens the web address (shell::openWebAddress).
  Q_INVOKABLE void APRISITO(const QString& address = {});
  void OKBUTTON() { accept(); }

  // The web address to open: the setting, only as an http or https address;
  // an empty URL when the setting names anything else.
  static QUrl webAddress();

  QLabel* folderLabel() const { return dbfFolder_; }
  QLabel* imageFolderLabel() const { return tifFolder_; }
  QLabel* descriptionLabel() const { return description_; }
  HYPERLINK* link() const { return link_; }

 protected:
  // Hands the address to the desktop (the system's browser); a failure is told.
  virtual void openAddress(const QUrl& address);

 private:
  QLabel* dbfFolder_;
  QLabel* tifFolder_;
  QLabel* description_;
  HYPERLINK* link_;
};
