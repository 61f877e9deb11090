#pragma once

// DOCUMENTIEXPLORER ("Archiviazione e Ricerca"): the main working window.
// Left the navigation bar, in the middle the search and filter pane
// RICERCAWINDOW above the category tree, right the document grid. The
// listing, the filter and the word search are DocumentListing's; the
// commands on the current document are DocumentCommands'; this window wires
// them to the tree, the pane, the grid, the bar and the two context menus.
// The document viewer subclasses it: the methods it replaces are virtual.

#include "archive/category_tree.h"
#include "archive/document_form.h"
#include "archive/subjects_window.h"
#include "archive/tell.h"
#include "archive_core/document_commands.h"
#include "archive_core/document_listing.h"
#include "data/documenti.h"
#include "platform/report/report.h"
#include "ui/controls/outlook_bar.h"
#include "ui/framework/grid_owner.h"
#include "ui/framework/station_following.h"
#include "ui/framework/tree_view.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class MYSEEKBBROWSER;
class PICTURESLE;
class RIGHTSLE1;
class SLE_CAL;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class DOCUMENTIEXPLORER;

// The search and filter pane: pane 2 of the explorer, its owner.
class RICERCAWINDOW : public QWidget, public archive::SubjectPickerCaller {
  Q_OBJECT
 public:
  explicit RICERCAWINDOW(DOCUMENTIEXPLORER* owner);

  void POSTINIT();
  // The explorer going away: its date and subject edits stop reporting their
  // changes, so a focus lost while it is destroyed refreshes nothing.
  void stopWatchingEdits();
  void REFRESHTEXT(QWidget* control = nullptr) override;
  void BUTTONCERCA();
  RICERCAWINDOW& RICERCASOGGETTO();
  QWidget* MSOGGETTO() override;
  void DISABLE();
  void ENABLE() override;

  // The choices the listing needs.
  archive::ListingChoices choices() const;
  QString sort() const;

  RIGHTSLE1* ODCMOGGETTO;
  QPushButton* OCCBUTTONCERCA;
  QPushButton* OCCBUTTONRESET;
  SLE_CAL* ODCSEEKDATA;
  QButtonGroup* ODCGROUPSORT;
  QRadioButton* OCCPROTOCOLLO;
  QRadioButton* OCCMYDATA;
  QRadioButton* OCCSCADENZA;
  QCheckBox* ODCSOLODAESEGUIRE;
  SLE_CAL* ODCMDATADOC;
  PICTURESLE* ODCMSOGGETTO;
  QPushButton* OCCRICERCASOGGETTO;
  QLabel* ODCTXTRICERCA;
  QLabel* ODCDESCRIZIONE;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DOCUMENTIEXPLORER* owner_;
  QString focusedText_;  // the text an edit had when it took the focus
};

class DOCUMENTIEXPLORER : public archive::CategoryTreeWindow,
                          public ui::GridOwner,
                          public ui::TreeViewOwner,
                          public ui::OutlookBarOwner,
                          public archive::DocumentFormCaller {
  Q_OBJECT
 public:
  explicit DOCUMENTIEXPLORER(QWidget* owner = nullptr);
  ~DOCUMENTIEXPLORER() override;

  // False when a table could not be opened (the window then does not open).
  bool USED() const { return used_; }
  // Lays the shown window out and reads the rows its grid shows first.
  void readFirstScreen();

  virtual void INITDATA();
  // The tree's items: the root, then each level under the one above.
  virtual void BUILDTREEVIEWITEMS(const data::CategoryLists& categories);
  virtual void CREATEOUTLOOKBAR();

  // Listing (the pane's choices, the tree's prefix).
  virtual void REFRESHTEXT();
  virtual void SETTAFILTRO();
  virtual DOCUMENTIEXPLORER& BUTTONCERCA();
  virtual void BUTTONRESET();

  // Commands on the current document.
  virtual void BUTTONINS();
  virtual void BUTTONMOD();
  virtual void CANCELLADOCUMENTO();
  virtual void OPENLOCAL();
  virtual void OPENBACKUP();
  virtual void OPENPDF();
  virtual void BUTTONZOOM2();
  virtual void BUTTONSTAMPA();
  virtual void DWINVIADOCUMENTO1();
  virtual void STAMPA();
  // What STAMPA prints: documenti.RPT of the data folder over the grid's
  // documents as it lists them; nothing without a valid report file.
  std::optional<report::ReportRows> documentsReport();
  // The subjects register the search pane's "..." opens as a picker.
  virtual DWSOGGETTI* openSubjectPicker();

  // The category tree follows the other stations (ui::StationFollowing
  // says when, as for the grids): one of the three category tables is
  // looked at (one round trip), all three when the window is activated;
  // when one was written since the tree was read, the tree is read and
  // built anew, its current item and open items kept where they still are
  // (a category deleted elsewhere leaves its nearest parent current, and
  // that is listed). True when the tree was built anew.
  bool followCategories(bool allLevels);

  // Moves the dragged document onto a tree item; the item is selected after.
  void moveCurrentDocumentTo(QTreeWidgetItem* target);

  // ui::GridOwner
  bool CELLEDIT(CellEdit mode, const QString& column) override;
  bool HASPARENTCAPTION() const override { return true; }
  QString PARENTCAPTION() const override { return windowTitle(); }
  QString setPARENTCAPTION(const QString& caption) override;
  // A dragged row over, or let go on, a place that cannot take it.
  void CELLDRAGDROP(DragPhase phase) override;
  // ui::TreeViewOwner: a drop of grid rows on a tree item.
  void DROPRECORDS(TRVSTANDARD* tree, QTreeWidgetItem* target, const QList<std::uint32_t>& records) override;
  // ui::OutlookBarOwner
  void OLBITEMCLICKED(OUTLOOKBARITEM* item) override;
  // archive::DocumentFormCaller
  std::optional<QString> selectedCategoryPrefix() const override;
  data::IMMAGINI* keptPageRows() override { return pageRows(); }

  RICERCAWINDOW* searchPane() const { return pane_; }
  MYSEEKBBROWSER* BBROWSER1() const { return grid_; }
  // The window's own status bar (on, as the window is built).
  QStatusBar* statusBar() const { return statusBar_; }
  OUTLOOKBAR* outlookBar() const { return bar_; }
  QMenu* gridMenu() const { return gridMenu_; }
  // The grid menu's items that act on the document it was opened on.
  archive::DocumentMenu* documentMenu() const { return documentMenu_; }
  QMenu* treeMenu() const { return treeMenu_; }
  data::DOCUMENTI* documents() const { return documents_.get(); }
  archive::DocumentCommands* commands() const { return commands_.get(); }
  const QString& filterText() const { return listing_->filterText(); }
  bool ready() const { return ready_; }
  // Whether the listing is being walked off the window's thread (its rows
  // grow as the walk finds them).
  bool listingUnderWay() const { return listing_ && listing_->walking(); }

 protected:
  // A subclass constructs the window empty and builds it from its own
  // constructor, so the virtual steps of the build are its own.
  struct Deferred {};
  DOCUMENTIEXPLORER(QWidget* owner, Deferred);
  void build();
  void setOutlookBar(OUTLOOKBAR* bar) { bar_ = bar; }
  archive::DocumentListing* listing() const { return listing_.get(); }
  // What a category node lists: the documents whose category starts with
  // the node's code.
  virtual QString listedCategory(const QString& nodeCode) const { return nodeCode; }
  // The page rows, opened at the first call, and again at a later one when
  // their open was refused; null when they cannot be.
  data::IMMAGINI* pageRows();
  // The same table object, open or refused at its open.
  data::IMMAGINI& pageTable();

  void closeEvent(QCloseEvent* event) override;

 private:
  // The document form opened over the explorer, which waits disabled for
  // it: once it is gone the grid has the focus again.
  void openForm(const QString& mode);
  void TREEVIEWSELECTIONCHANGED();
  void TREEVIEWITEMEXPANDED(QTreeWidgetItem* item, bool expanded);
  void rebuildTree();
  void buildGrid();
  void buildMenus();
  void closeTables();
  // The rows a listing's walk found since, taken into the grid.
  void takeWalkedRows();
  // The status bar tells a listing's walk under way; its text goes at the end.
  void tellWalk();
  // The name of the document's subject for the grid, looked up in
  // SOGGETTILK; damage met in that index is told once the read is over,
  // once a session (archive::orderDamageNotice), not as blank names alone.
  QString gridSubjectName(const xbase::Navigator& record);
  // What the user asked while a search ran off the window's thread: told
  // that it cannot be interrupted (and that the window closes at its end);
  // the text told, for its taking back.
  static QString tellSearchUnderWay(QWidget* closedAfter);

  bool used_ = false;
  bool subjectsDamageSeen_ = false;
  bool ready_ = false;
  std::unique_ptr<data::DOCUMENTI> documents_;
  std::unique_ptr<data::IMMAGINI> pages_;
  xbase::Table::Reservation pagesHeld_;  // the page rows' table until pages_ opens it
  std::unique_ptr<archive::DocumentListing> listing_;
  std::unique_ptr<archive::DocumentCommands> commands_;
  RICERCAWINDOW* pane_ = nullptr;
  MYSEEKBBROWSER* grid_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  OUTLOOKBAR* bar_ = nullptr;
  QMenu* gridMenu_ = nullptr;
  archive::DocumentMenu* documentMenu_ = nullptr;
  QMenu* treeMenu_ = nullptr;
  ui::StationFollowing* categoryFollowing_ = nullptr;
  // Each level's table stamp from a look made before the tree read it.
  std::array<std::optional<xbase::FileStamp>, 3> categoryStamps_;
  int nextCategoryLevel_ = 0;
  QString walkText_;  // the status bar's text of the walk under way
};

namespace archive {
// The menu command "Archiviazione e Ricerca": a new explorer in the owner's
// MDI area; null (after the table box) when its tables could not be opened.
DOCUMENTIEXPLORER* openDocumentExplorer(QWidget* owner);
// Shows a new explorer (of either program, made by `make`) in the owner's
// MDI area, over all of it but a 20-pixel margin from its top left corner;
// deletes it and answers null when its tables could not be opened. Its
// opening and the rows of its first screen are read in one read span.
DOCUMENTIEXPLORER* showDocumentExplorer(QWidget* owner, const std::function<DOCUMENTIEXPLORER*()>& make);
}  // namespace archive
