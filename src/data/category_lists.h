#pragma once

// The choices of the three category lists (level 1, 2 and 3 of a document's
// TIPODOC) as every window fills them: the document form, the user-group
// window and the PDF import. Each list begins with a blank choice; levels 2
// and 3 hold the categories under the level(s) above, or only the blank
// choice when asked for an empty list. The FILLCOMBOTIPODOC functions open
// the table for the call and close it again.
//
// A level's table is small (a few hundred categories at most): it is read
// whole in one call, in record order, and put in its order's sequence in
// memory (its key's bytes, then the record number, as the index holds its
// entries; deleted records left out as navigation leaves them), so that
// filling a list never walks the index page by page.

#include "platform/xbase/status.h"
#include "platform/xbase/table_image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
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

// Every category of the three levels, each level read once, in its order:
// for a window that fills several lists at once (the document form as it
// opens: each level's widest name, then the lists of its document's
// category) without reading a table again for each list. A snapshot: a
// list filled later, when the user picks a category, is read anew.
class CategoryLists {
 public:
  // A level's table read whole through a file the caller holds open (the
  // program's lookup work areas); a failure (no such area) has the level's
  // table opened for the read instead.
  using ReadLevel = std::function<xbase::Result<xbase::TableImage>(int level)>;

  explicit CategoryLists(const ReadLevel& read = {});

  // The names of every category of a level (1, 2 or 3), whatever the
  // levels above: what any of that level's lists may come to show.
  QStringList names(int level) const;
  // The lists as FILLCOMBOTIPODOC, FILLCOMBOTIPODOC1(false, level1) and
  // FILLCOMBOTIPODOC2(false, levels12) fill them.
  ListChoices level1() const;
  ListChoices level2(const QString& level1) const;
  ListChoices level3(const QString& levels12) const;

  // One category of a level as read, in its order.
  struct Category {
    QByteArray key;  // the level's order key as stored: its codes above, then its own
    ListChoice choice;  // its name (blanks at the end cut) and its code as stored
    std::uint32_t record = 0;
  };
  // The categories of a level whose key begins with `prefix` (the codes of
  // the levels above, each as stored: what a scope on the level's order
  // holds), in its order; every category of the level for an empty prefix.
  std::vector<Category> categories(int level, const QString& prefix = {}) const;
  // False when the level's table could not be read (none, or not a table):
  // the level then holds no category.
  bool readable(int level) const { return read_[level - 1]; }

 private:
  ListChoices under(int level, const QString& prefix) const;
  std::vector<Category> levels_[3];
  bool read_[3] = {};
};

// `text` padded with blanks or cut to `width` characters.
QString fixedWidth(const QString& text, int width);

}  // namespace data
