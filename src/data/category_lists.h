#pragma once

// The choices of the three category lists (level 1, 2 and 3 of a document's
// TIPODOC) as every window fills them: the document form, the user-group
// window and the PDF import. Each list begins with a blank choice; levels 2
// and 3 hold the categories under the level(s) above, or only the blank
// choice when asked for an empty list. The tables are opened for the call
// and closed again.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace data {

// One choice of a drop-down list: the text shown and the value it stands for.
struct ListChoice {
  QString text;
  QVariant value;
  bool operator==(const ListChoice&) const = default;
};
using ListChoices = std::vector<ListChoice>;

// Level 1 (grupp.DBF by CODICE): {10 blanks, ""} then {DENOM, CODICE}.
ListChoices FILLCOMBOTIPODOC();
// Level 2 (grupp1.DBF) under `level1` (padded or cut to 3): {10 blanks,
// 3 blanks} then {DESCRIZ, CODICE}; only the blank choice when `empty`.
ListChoices FILLCOMBOTIPODOC1(bool empty, const QString& level1);
// Level 3 (grupp2.DBF) under `levels12` (padded or cut to 6), as level 2.
ListChoices FILLCOMBOTIPODOC2(bool empty, const QString& levels12);

// The names of every category of a level (1, 2 or 3), whatever the levels
// above: what any of that level's lists may come to show.
QStringList categoryNames(int level);

// `text` padded with blanks or cut to `width` characters.
QString fixedWidth(const QString& text, int width);

}  // namespace data
