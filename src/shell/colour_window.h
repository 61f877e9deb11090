#pragma once

// The background colour choice: the one-record table COLORI.DBF in the
// program folder, the shade dialog COLOREWINDOW and the colour picker of
// the main window (CAMBIOCOLORE).

#include <QDialog>
#include <QString>

#include <optional>

class QAbstractButton;
class QButtonGroup;
namespace shell {
class ShellHost;
}

// What COLORI.DBF holds: a shade name (blank-padded to 30) or, when it is
// blank, a plain colour.
struct StoredColours {
  QString shade;
  int red = 0, green = 0, blue = 0;
};

// Path of COLORI.DBF in the program folder.
QString coloriPath(const QString& programFolder);

// CREACOLORI: creates the table with one blank record; true when created.
bool CREACOLORI(const QString& programFolder);
// The stored choice; nothing when the table is missing or unreadable.
std::optional<StoredColours> readColours(const QString& programFolder);
// Writes the shade name (the colour fields stay).
bool writeShade(const QString& programFolder, const QString& shade);
// Writes a plain colour and blanks the shade name.
bool writePlainColour(const QString& programFolder, const QColor& colour);

// The seven shades: button id, label name, button text and its text id, and
// the shade name stored.
struct ShadeChoice {
  int controlId;
  const char* labelName;
  int textId;
  const char* shadeName;
};
const QList<ShadeChoice>& SHADECHOICES();

class COLOREWINDOW : public QDialog {
  Q_OBJECT
 public:
  explicit COLOREWINDOW(shell::ShellHost* owner);

  void BUTTONOK();
  void BUTTONCOLORE();
  QAbstractButton* shadeButton(int controlId) const;

 private:
  shell::ShellHost* owner_;
  QButtonGroup* shades_;
};
