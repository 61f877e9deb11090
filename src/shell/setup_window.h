#pragma once

// SETUPWINDOW: the options dialog. The scanner device, the scanner driver
// type, the date format and whether the folder listener starts with the
// program go to ORLIX.INI; at secrecy level "5" only, the four level
// passwords of the archive go enciphered to the counters table (PASS1 to
// PASS4), as the logon compares them (upper case, 6 to 9 characters, or
// none). The dialog has no caption and no system menu: its exit button
// saves everything and closes it, unless it refuses a level password.

#include <QDialog>
#include <QString>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace xbase {
class Table;
}

class SETUPWINDOW : public QDialog {
  Q_OBJECT
 public:
  // `counters`: the server to use instead of the counters work area LKCONTATORI.
  explicit SETUPWINDOW(QWidget* owner, xbase::Table* counters = nullptr);

  // Loads the settings into the controls.
  void POSTINIT();
  // Opens the scanner choice.
  void SELEZIONESCANNER();
  // Saves and closes; a level password the logon could not take is told and
  // keeps the dialog open, nothing saved.
  void BUTTONESCI();

  // The controls, by their name symbols.
  QRadioButton* NATIVO() const { return nativo_; }
  QRadioButton* RADIOBUTTON3() const { return wia_; }
  QRadioButton* USA() const { return usa_; }
  QRadioButton* BRITISH() const { return british_; }
  QCheckBox* LISTENER() const { return listener_; }
  QLineEdit* PROTEZIONE(int level) const { return passwords_.at(level - 1); }
  QPushButton* buttonEsci() const { return esci_; }

  // Characters of a level password after its level digit (PASS1..PASS4 are C10).
  static constexpr int kPasswordLength = 9;

  // Escape does nothing: the exit button is the only way out.
  void reject() override;

 signals:
  // The scanner driver type saved ("1" TWAIN, "2" WIA), for the window that
  // keeps it for the run (the main window's TIPODRIVER).
  void driverChosen(const QString& driver);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString iniFile() const;
  bool editsPasswords() const;
  // The first level password the logon could not take, told, its edit focused.
  bool passwordsRefused();
  void loadPasswords();
  void savePasswords();

  xbase::Table* counters_;
  QButtonGroup* driverGroup_;
  QButtonGroup* dateGroup_;
  QRadioButton* nativo_;
  QRadioButton* wia_;
  QRadioButton* usa_;
  QRadioButton* british_;
  QCheckBox* listener_;
  std::array<QLineEdit*, 4> passwords_{};
  // Why the stored passwords could not be read (the file and the reason);
  // empty when they were. Passwords not read are never written.
  QString passwordsUnread_;
  QPushButton* esci_;
  bool closing_ = false;
};
