/*
 * Keeps the background colour choice in the one-record table COLORI.DBF and lets the user pick a
 * shade in a dialog. Reads and writes open the table afresh and close it again, so no handle
 * outlives a call. The dialog builds its buttons from the SHADECHOICES list, puts the shade picked
 * into the program state, stores it and has the owner window show it. Choosing a plain colour is
 * left to the owner's own picker.
 */
#include "shell/colour_window.h"

#include "platform/texts/texts.h"
#include "platform/xbase/table.h"
#include "services/program_state.h"
#include "shell/shell_host.h"
#include "ui/images/pictures.h"

#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The record layout CREACOLORI gives a new table. Three digits hold a colour component of 0 to
// 255, and SFONDO must stay wide enough for the longest shade name. The field names are repeated
// as literals in the reads and writes below, so a change here must be made there too.
const QList<xbase::FieldDef>& coloriFields() {
  static const QList<xbase::FieldDef> kFields = {
      {QStringLiteral("SFONDO"), xbase::FieldType::Character, 30, 0},
      {QStringLiteral("ROSSO"), xbase::FieldType::Numeric, 3, 0},
      {QStringLiteral("VERDE"), xbase::FieldType::Numeric, 3, 0},
      {QStringLiteral("BLU"), xbase::FieldType::Numeric, 3, 0},
  };
  return kFields;
}

// Opens the table on its one record; false when it is missing or empty.
bool openColori(xbase::Table& table, const QString& programFolder) {
  if (!table.open(coloriPath(programFolder)).ok()) return false;
  // eof() after goTop() tells an empty table, which has no record to read or lock.
  if (!table.goTop().ok() || table.eof()) return false;
  return true;
}

// Writes the given fields to the one record under a record lock and returns true only if each step
// succeeded.
bool writeFields(const QString& programFolder, const QList<std::pair<const char*, xbase::Value>>& values) {
  xbase::Table table;
  if (!openColori(table, programFolder)) return false;
  if (!table.lockRecord().ok()) return false;
  bool ok = true;
  // After the first failed put the remaining ones are skipped, and so is the commit.
  for (const auto& [name, value] : values) ok = ok && table.fieldPut(QLatin1String(name), value).ok();
  ok = ok && table.commit().ok();
  // unlockAll() and close() stand to the left of &&, so they run even when ok is already false;
  // swapping the operands would skip them after a failure.
  ok = table.unlockAll().ok() && ok;
  return table.close().ok() && ok;
}

}  // namespace

QString coloriPath(const QString& programFolder) {
  return QDir(programFolder).filePath(QStringLiteral("COLORI.DBF"));
}

bool CREACOLORI(const QString& programFolder) {
  if (!xbase::Table::create(coloriPath(programFolder), coloriFields()).ok()) return false;
  xbase::Table table;
  if (!table.open(coloriPath(programFolder)).ok()) return false;
  bool ok = table.append().ok();
  // Only the colour numbers are set; SFONDO keeps the blanks of the appended record, which means
  // that no shade is chosen.
  for (const char* field : {"ROSSO", "VERDE", "BLU"}) ok = ok && table.fieldPut(QLatin1String(field), 0).ok();
  ok = table.commit().ok() && table.unlockAll().ok() && ok;
  return table.close().ok() && ok;
}

std::optional<StoredColours> readColours(const QString& programFolder) {
  xbase::Table table;
  if (!openColori(table, programFolder)) return std::nullopt;
  StoredColours colours;
  // A field that cannot be read falls back to a default Value instead of making the whole read
  // fail; nullopt is kept for a table that cannot be opened or has no record.
  colours.shade = table.fieldGet(u"SFONDO").valueOr(xbase::Value()).toString();
  colours.red = static_cast<int>(table.fieldGet(u"ROSSO").valueOr(xbase::Value()).toNumber());
  colours.green = static_cast<int>(table.fieldGet(u"VERDE").valueOr(xbase::Value()).toNumber());
  colours.blue = static_cast<int>(table.fieldGet(u"BLU").valueOr(xbase::Value()).toNumber());
  return colours;
}

bool writeShade(const QString& programFolder, const QString& shade) {
  return writeFields(programFolder, {{"SFONDO", xbase::Value(shade)}});
}

bool writePlainColour(const QString& programFolder, const QColor& colour) {
  // All four fields go through one writeFields call, under a single lock and commit, because a
  // shade name left in SFONDO would still count as the choice.
  return writeFields(programFolder, {{"ROSSO", xbase::Value(colour.red())},
                                     {"VERDE", xbase::Value(colour.green())},
                                     {"BLU", xbase::Value(colour.blue())},
                                     {"SFONDO", xbase::Value(QStringLiteral(" "))}});
}

const QList<ShadeChoice>& SHADECHOICES() {
  // The control ids skip 106 to 108 and decide the column in the dialog. The shade names are what
  // gets stored in COLORI.DBF, so changing one would orphan the choices already saved.
  static const QList<ShadeChoice> kChoices = {
      {100, "RBBLU", 1031, "BLU SFUMATO"},       {101, "RBROSSO", 1068, "ROSSO SFUMATO"},
      {102, "RBVERDE", 1081, "VERDE SFUMATO"},   {103, "RBGRIGIO", 1048, "GRIGIO SFUMATO"},
      {104, "RBVIOLA", 1086, "VIOLA SFUMATO"},   {105, "RBMARINA", 1082, "VERDE ACQUA MARINA SFUMATO"},
      {109, "RBGIALLO", 1047, "GIALLO SFUMATO"},
  };
  return kChoices;
}

COLOREWINDOW::COLOREWINDOW(shell::ShellHost* owner)
    : QDialog(owner->hostWidget()), owner_(owner), shades_(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("COLOREWINDOW"));
  setWindowTitle(texts::text(1402));
  auto* group = new QGroupBox(texts::text(1036), this);
  group->setObjectName(QStringLiteral("GROUPBOX1"));
  auto* grid = new QGridLayout(group);
  // Left column 100-103, right column 104, 105, 109; drawn as push buttons.
  int left = 0, right = 0;
  for (const ShadeChoice& choice : SHADECHOICES()) {
    auto* button = new QPushButton(texts::text(choice.textId), group);
    button->setObjectName(QString::fromLatin1(choice.labelName));
    button->setCheckable(true);
    // A QButtonGroup is exclusive by default, so at most one shade is checked at a time; none is
    // when the dialog opens.
    shades_->addButton(button, choice.controlId);
    const bool leftColumn = choice.controlId <= 103;
    // Each column counts its own rows: 100 to 103 take rows 0 to 3 on the left, 104, 105 and 109
    // rows 0 to 2 on the right. The OK button then lands in row 3 on the right, below the last
    // shade.
    grid->addWidget(button, leftColumn ? left++ : right++, leftColumn ? 0 : 1);
  }
  auto* ok = new QPushButton(group);
  ok->setObjectName(QStringLiteral("BUTTONOK"));
  ok->setIcon(OKAY());
  grid->addWidget(ok, right, 1);
  auto* picker = new QPushButton(this);
  picker->setObjectName(QStringLiteral("BUTTONCOLORE"));
  picker->setIcon(APRE());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(picker);
  connect(ok, &QPushButton::clicked, this, &COLOREWINDOW::BUTTONOK);
  connect(picker, &QPushButton::clicked, this, &COLOREWINDOW::BUTTONCOLORE);
}

// Gives null for an id that has no button, such as 106.
QAbstractButton* COLOREWINDOW::shadeButton(int controlId) const {
  return shades_->button(controlId);
}

void COLOREWINDOW::BUTTONOK() {
  ProgramState& state = programState();
  // With at most one button checked, the order of the ids does not affect the result. When none is
  // checked, the shade already in the program state stays and is written again.
  for (int id : {105, 101, 102, 104, 109, 100, 103}) {
    if (!shades_->button(id)->isChecked()) continue;
    for (const ShadeChoice& choice : SHADECHOICES())
      if (choice.controlId == id) state.setCBACKGROUNDSHADE(QString::fromLatin1(choice.shadeName));
    break;
  }
  writeShade(state.CWORKDIR(), state.CBACKGROUNDSHADE());
  owner_->showShadedBackground();
  accept();
}

void COLOREWINDOW::BUTTONCOLORE() {
  owner_->chooseBackgroundColour();
  // The dialog closes whatever the user did in the picker.
  accept();
}
