#include "archive/explorer_window.h"

#include "ui/framework/desktop_windows.h"

#include "archive/tell.h"
#include "archive_core/document_store.h"
#include "archive_core/order_damage_notice.h"
#include "data/fielddesc.h"
#include "data/report_files.h"
#include "pages/page_source.h"
#include "pages/print_documents.h"
#include "platform/messages/message_sink.h"
#include "platform/report/preview/report_preview.h"
#include "platform/report/report_file.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/screen_reads.h"
#include "services/shell_messages.h"
#include "shell/window_classes.h"
#include "shell/work_thread.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/controls/small_edits.h"
#include "ui/framework/control_look.h"
#include "ui/framework/main_window_services.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/images/pictures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr char kGridName[] = "BBROWSER1";
// The internal-mail dialog that sends a document, opened with its code.
const QString kSendingDialog = QStringLiteral("DWPOSTAINVIO");

// Every tree item names one of the four kinds.
bool isCategoryItemName(const QString& name) {
  for (const char* kind : {"SOTTOGR_", "CATEG_", "GRUPPO_", "CATEGX"})
    if (name.contains(QLatin1String(kind))) return true;
  return false;
}

// The title is memo text: wrapped in its cell, edited over several lines
// (Enter starts a new line, Tab leaves the editor).
class MemoTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(QStringLiteral("OGGETTO"));
    editor->setTabChangesFocus(true);
    return editor;
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    QRect area = option.rect;
    area.setHeight(qMax(area.height(), 4 * option.fontMetrics.lineSpacing()));
    editor->setGeometry(area);
  }
};

// The name of the document's subject, as the grid and the list report show it.
QString recordSubjectName(const xbase::Navigator& record) {
  return LOOKUPSOGGETTI(record.fieldGet(u"SOGGETTO").valueOr(xbase::Value()).toString());
}

}  // namespace

// --- the search and filter pane

RICERCAWINDOW::RICERCAWINDOW(DOCUMENTIEXPLORER* owner) : QWidget(owner), owner_(owner) {
  setWindowTitle(QStringLiteral("Dialog Caption"));
  auto* search = new QGroupBox(texts::text(1066), this);
  search->setObjectName(QStringLiteral("GROUPBOX1"));
  auto* filter = new QGroupBox(texts::text(1359), this);
  filter->setObjectName(QStringLiteral("GROUPBOX2"));

  ODCMOGGETTO = new RIGHTSLE1(search);
  ODCMOGGETTO->setObjectName(QStringLiteral("MOGGETTO"));
  ODCMOGGETTO->setFIELDSPEC(std::make_shared<CHAR80>());
  OCCBUTTONCERCA = new QPushButton(ui::images::resourceIcon(u"CERCA"), QString(), search);
  OCCBUTTONCERCA->setObjectName(QStringLiteral("BUTTONCERCA"));
  OCCBUTTONCERCA->setDefault(true);
  OCCBUTTONCERCA->setToolTip(texts::text(1164));
  OCCBUTTONRESET = new QPushButton(ui::images::resourceIcon(u"CANCEL"), QString(), search);
  OCCBUTTONRESET->setObjectName(QStringLiteral("BUTTONRESET"));
  ODCSEEKDATA = new SLE_CAL(search, QRect());
  ODCSEEKDATA->setObjectName(QStringLiteral("SEEKDATA"));
  ODCTXTRICERCA = new QLabel(texts::text(1159), search);
  ODCTXTRICERCA->setObjectName(QStringLiteral("TXTRICERCA"));
  auto* searchLayout = new QGridLayout(search);
  searchLayout->addWidget(new QLabel(texts::text(1216), search), 0, 0, 1, 3);
  searchLayout->addWidget(new QLabel(texts::text(1360), search), 1, 0);
  searchLayout->addWidget(ODCMOGGETTO, 1, 1);
  searchLayout->addWidget(OCCBUTTONCERCA, 1, 2);
  searchLayout->addWidget(ODCTXTRICERCA, 2, 0);
  searchLayout->addWidget(ODCSEEKDATA, 2, 1);
  searchLayout->addWidget(OCCBUTTONRESET, 2, 2);

  auto* sortBox = new QGroupBox(texts::text(1161), filter);
  sortBox->setObjectName(QStringLiteral("GROUPSORT"));
  // The search box's caption in the library's colour 4, the sort box's in its colour 1.
  for (const auto& [box, colour] : {std::pair{search, 4}, std::pair{sortBox, 1}})
    box->setStyleSheet(QStringLiteral("QGroupBox#%1::title { color: %2; }")
                           .arg(box->objectName(), ui::libraryColour(colour).name()));
  ODCGROUPSORT = new QButtonGroup(this);
  OCCPROTOCOLLO = new QRadioButton(texts::text(1162), sortBox);
  OCCMYDATA = new QRadioButton(texts::text(1158), sortBox);
  OCCSCADENZA = new QRadioButton(texts::text(1147), sortBox);
  auto* sortLayout = new QVBoxLayout(sortBox);
  int value = 1;
  for (QRadioButton* button : {OCCPROTOCOLLO, OCCMYDATA, OCCSCADENZA}) {
    ODCGROUPSORT->addButton(button, value++);
    sortLayout->addWidget(button);
  }
  ODCSOLODAESEGUIRE = new QCheckBox(texts::text(1361), filter);
  ODCSOLODAESEGUIRE->setObjectName(QStringLiteral("SOLODAESEGUIRE"));
  ODCMDATADOC = new SLE_CAL(filter, QRect());
  ODCMDATADOC->setObjectName(QStringLiteral("MDATADOC"));
  ODCMDATADOC->setFIELDSPEC(data::makeFieldSpec(u"DOCUMENTI_DATADOC"));
  ODCMSOGGETTO = new PICTURESLE(filter);
  ODCMSOGGETTO->setObjectName(QStringLiteral("MSOGGETTO"));
  ODCMSOGGETTO->setFIELDSPEC(data::makeFieldSpec(u"DOCUMENTI_SOGGETTO"));
  ODCMSOGGETTO->setMaxLength(6);
  // A subject code shows whole: six wide letters and the edit's frame.
  ODCMSOGGETTO->setMinimumWidth(ODCMSOGGETTO->fontMetrics().horizontalAdvance(QString(6, QLatin1Char('W'))) +
                                12);
  OCCRICERCASOGGETTO = new QPushButton(QStringLiteral("..."), filter);
  OCCRICERCASOGGETTO->setObjectName(QStringLiteral("RICERCASOGGETTO"));
  OCCRICERCASOGGETTO->setToolTip(texts::text(1206));
  ODCDESCRIZIONE = new QLabel(filter);
  ODCDESCRIZIONE->setObjectName(QStringLiteral("DESCRIZIONE"));
  auto* filterLayout = new QGridLayout(filter);
  filterLayout->addWidget(sortBox, 0, 0, 3, 1);
  filterLayout->addWidget(new QLabel(texts::text(1042), filter), 0, 1);
  filterLayout->addWidget(ODCMDATADOC, 0, 2, 1, 2);
  filterLayout->addWidget(new QLabel(texts::text(1193), filter), 1, 1);
  filterLayout->addWidget(ODCMSOGGETTO, 1, 2);
  filterLayout->addWidget(OCCRICERCASOGGETTO, 1, 3);
  filterLayout->addWidget(ODCDESCRIZIONE, 2, 1, 1, 3);
  filterLayout->addWidget(ODCSOLODAESEGUIRE, 3, 0, 1, 4);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(search);
  layout->addWidget(filter);

  connect(OCCBUTTONCERCA, &QPushButton::clicked, this, &RICERCAWINDOW::BUTTONCERCA);
  connect(ODCMOGGETTO, &QLineEdit::returnPressed, this, &RICERCAWINDOW::BUTTONCERCA);
  connect(OCCBUTTONRESET, &QPushButton::clicked, owner_, &DOCUMENTIEXPLORER::BUTTONRESET);
  connect(OCCRICERCASOGGETTO, &QPushButton::clicked, this, [this] { RICERCASOGGETTO(); });
  connect(ODCGROUPSORT, &QButtonGroup::idClicked, this, [this] { REFRESHTEXT(); });
  connect(ODCSOLODAESEGUIRE, &QCheckBox::clicked, this, [this] { REFRESHTEXT(); });
  for (QLineEdit* edit : {static_cast<QLineEdit*>(ODCMDATADOC), static_cast<QLineEdit*>(ODCMSOGGETTO)})
    edit->installEventFilter(this);
  POSTINIT();
}

void RICERCAWINDOW::stopWatchingEdits() {
  for (QLineEdit* edit : {static_cast<QLineEdit*>(ODCMDATADOC), static_cast<QLineEdit*>(ODCMSOGGETTO)})
    edit->removeEventFilter(this);
}

void RICERCAWINDOW::POSTINIT() {
  ODCMSOGGETTO->clear();
  ODCMOGGETTO->clear();
  OCCPROTOCOLLO->setChecked(true);
}

bool RICERCAWINDOW::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && event->type() == QEvent::FocusIn) focusedText_ = edit->text();
  // Return in the date filter applies it as leaving the edit does.
  const bool returnInDate = edit == ODCMDATADOC && event->type() == QEvent::KeyPress &&
                            (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
  if (edit && (event->type() == QEvent::FocusOut || returnInDate) && edit->text() != focusedText_) {
    focusedText_ = edit->text();
    REFRESHTEXT();
  }
  return QWidget::eventFilter(watched, event);
}

void RICERCAWINDOW::REFRESHTEXT(QWidget*) {
  owner_->REFRESHTEXT();
}

void RICERCAWINDOW::BUTTONCERCA() {
  owner_->BUTTONCERCA();
}

QWidget* RICERCAWINDOW::MSOGGETTO() {
  return ODCMSOGGETTO;
}

RICERCAWINDOW& RICERCAWINDOW::RICERCASOGGETTO() {
  DWSOGGETTI* picker = owner_->openSubjectPicker();
  if (!picker) return *this;
  DISABLE();
  picker->OSUPER = this;
  picker->ABILITASCELTA1();
  picker->show();
  picker->setFocus();
  return *this;
}

void RICERCAWINDOW::DISABLE() {
  owner_->setEnabled(false);
  setEnabled(false);
}

void RICERCAWINDOW::ENABLE() {
  owner_->setEnabled(true);
  setEnabled(true);
}

QString RICERCAWINDOW::sort() const {
  const int id = ODCGROUPSORT->checkedId();
  return QString::number(id < 1 ? 1 : id);
}

archive::ListingChoices RICERCAWINDOW::choices() const {
  return {.sort = sort(),
          .fromDate = ODCMDATADOC->date(),
          .openExpiryOnly = ODCSOLODAESEGUIRE->isChecked(),
          .subjectCode = xbase::text::trimRight(ODCMSOGGETTO->text())};
}

// --- the explorer

DOCUMENTIEXPLORER::DOCUMENTIEXPLORER(QWidget* owner) : archive::CategoryTreeWindow(owner) {
  build();
}

DOCUMENTIEXPLORER::DOCUMENTIEXPLORER(QWidget* owner, Deferred) : archive::CategoryTreeWindow(owner) {}

void DOCUMENTIEXPLORER::build() {
  // The tables are opened and read, the tree and the first listing made,
  // each index under one shared lock.
  const ScreenReads reads;
  TRVSTANDARD* tree = TREEVIEW();
  tree->setToolTip(texts::text(1403));
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setAcceptDrops(true);
  tree->setDropIndicatorShown(true);
  tree->setDragDropMode(QAbstractItemView::DropOnly);
  ui::INFOMESSAGEWHILEBUSY(texts::text(1112));
  INITDATA();
  if (!used_) return;
  CREATEOUTLOOKBAR();
  buildGrid();
  pane_ = new RICERCAWINDOW(this);

  // Left the bar, in the middle the pane (242 high) above the tree, right
  // the grid under a 2-pixel strip.
  auto* middle = new QSplitter(Qt::Vertical);
  middle->addWidget(pane_);
  setWidget(nullptr);  // the tree leaves the window's own slot for the panes
  middle->addWidget(tree);
  middle->setStretchFactor(1, 1);
  middle->setSizes({242, 400});
  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 2, 0, 0);
  rightLayout->addWidget(grid_);
  auto* panes = new QSplitter(Qt::Horizontal);
  panes->addWidget(bar_);
  panes->addWidget(middle);
  panes->addWidget(right);
  panes->setStretchFactor(2, 1);
  panes->setSizes({70, 355, 600});
  // The explorer's own status bar under its panes; the messages of its
  // commands go to the main window's, as every window's do.
  auto* client = new QWidget;
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);
  clientLayout->addWidget(panes, 1);
  statusBar_ = new QStatusBar(client);
  statusBar_->setObjectName(QStringLiteral("STATUSBAR"));
  statusBar_->setSizeGripEnabled(false);
  clientLayout->addWidget(statusBar_);
  setWidget(client);
  setWindowTitle(texts::text(1278));
  buildMenus();

  connect(tree, &QTreeWidget::currentItemChanged, this, [this] { TREEVIEWSELECTIONCHANGED(); });
  connect(tree, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { TREEVIEWITEMEXPANDED(item, true); });
  connect(tree, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* item) { TREEVIEWITEMEXPANDED(item, false); });
  ready_ = true;
  categoryFollowing_ =
      new ui::StationFollowing(tree, [this](bool allLevels) { return followCategories(allLevels); });
  categoryFollowing_->setOn(categoryLookupsOpen());
  categoryFollowing_->lookedNow();  // the tree just read is as a look would find it
  REFRESHTEXT();
}

DOCUMENTIEXPLORER::~DOCUMENTIEXPLORER() {
  ready_ = false;
  if (pane_) pane_->stopWatchingEdits();
  closeTables();
}

void DOCUMENTIEXPLORER::INITDATA() {
  // The tree's three levels, each table read whole in one call through the
  // logon's lookup areas: they are small, and walking their indexes would
  // cost a lock and a read per page on a network share.
  for (int level = 1; level <= 3; ++level) categoryStamps_[level - 1] = lookupCategoryStamp(level, true);
  const data::CategoryLists categories = lookupCategoryLists();
  static constexpr const char16_t* kLevelClasses[] = {u"DBGRUPPI", u"DBGRUPPI1", u"DBGRUPPI2"};
  for (int level = 1; level <= 3; ++level) {
    if (!categories.readable(level)) {
      archive::showTableNotOpened(*data::TableClass::instantiate(kLevelClasses[level - 1]));
      return;
    }
  }
  documents_ = data::TableClass::make<data::DOCUMENTI>();
  // The page rows serve only a command on a document (its first page): they
  // are read at the first such command. Till then their table is held open
  // in its mode, so that no station opens it exclusively while the explorer
  // shows; one that cannot be held is opened now, to tell why.
  auto held = xbase::Table::reserve(data::TableClass::instantiate(u"IMMAGINI")->dataFilePath(),
                                    {.shared = !xbase::settings().exclusive});
  if (held.ok())
    pagesHeld_ = std::move(held).value();
  else
    pages_ = data::TableClass::make<data::IMMAGINI>();
  for (const data::TableClass* table :
       {static_cast<data::TableClass*>(documents_.get()), static_cast<data::TableClass*>(pages_.get())}) {
    if (table && !table->USED()) {
      archive::showTableNotOpened(*table);
      return;
    }
  }
  used_ = true;
  listing_ = std::make_unique<archive::DocumentListing>(*documents_);
  // A listing walked off the window's thread: its rows are taken from the
  // event loop as the walk finds them.
  listing_->setWalkTold([this] { messages::later(this, [this] { takeWalkedRows(); }); });
  commands_ = std::make_unique<archive::DocumentCommands>(
      *documents_, [this]() -> data::TableClass* { return &pageTable(); });
  BUILDTREEVIEWITEMS(categories);
}

data::IMMAGINI& DOCUMENTIEXPLORER::pageTable() {
  // Shared, the hold stays till the table holds its own; exclusive, it
  // would refuse the table.
  if (!pages_ && !pagesHeld_.options().shared) pagesHeld_ = {};
  data::TableClass::openedForUse(pages_);
  pagesHeld_ = {};
  return *pages_;
}

data::IMMAGINI* DOCUMENTIEXPLORER::pageRows() {
  data::IMMAGINI& rows = pageTable();
  return rows.USED() ? &rows : nullptr;
}

void DOCUMENTIEXPLORER::BUILDTREEVIEWITEMS(const data::CategoryLists& categories) {
  using archive::CategoryLevel;
  TRVSTANDARD& tree = *TREEVIEW();
  QTreeWidgetItem* root = tree.addItem(nullptr, QString::fromLatin1(archive::kRootItemName),
                                       texts::text(1289), archive::categoryItemValue(0, QString()));
  root->setIcon(0, ui::images::resourceIcon(u"OBOOK"));
  // Each level under the codes above it, as its order scoped to them holds
  // it. Codes are taken as stored (3 characters, blanks included), so the
  // joined codes are exactly the prefix a document's TIPODOC begins with.
  auto add = [&](QTreeWidgetItem* parent, CategoryLevel level, const QString& above) {
    std::vector<std::pair<QTreeWidgetItem*, QString>> added;
    for (const data::CategoryLists::Category& category :
         categories.categories(static_cast<int>(level), above)) {
      const QString code = category.choice.value.toString();
      const QString prefix = above + data::fixedWidth(code, 3);
      added.emplace_back(archive::addCategoryItem(tree, parent, level, category.record, prefix,
                                                  xbase::text::trimRight(code), category.choice.text),
                         prefix);
    }
    return added;
  };
  for (const auto& [categoryItem, category] : add(root, CategoryLevel::Category, QString()))
    for (const auto& [groupItem, group] : add(categoryItem, CategoryLevel::Group, category))
      add(groupItem, CategoryLevel::Subgroup, group);
}

void DOCUMENTIEXPLORER::CREATEOUTLOOKBAR() {
  bar_ = new OUTLOOKBAR(this, -1, QPoint(), QSize());
  bar_->setOutlookBarOwner(this);
  bar_->SETEXSTYLE(OUTLOOKBAR::kClientEdge, true);
  bar_->setBACKGROUNDCOLOR(QColor(200, 200, 200));
  ui::ImageList images{QSize(32, 32), {}};
  for (const char16_t* name : {u"APRE", u"NUOVODOC", u"STAMPANTE", u"USCITA", u"CESTINO"})
    images.icons << ui::images::resourceIcon(name);
  bar_->setIMAGELIST(images);
  auto documentsHeader = std::make_unique<OUTLOOKBARHEADER>(QStringLiteral("ZWEI"), texts::text(1273));
  documentsHeader->ADDITEM(
      std::make_unique<OUTLOOKBARITEM>(QStringLiteral("ZWEIEINS"), texts::text(1268), 2));
  documentsHeader->ADDITEM(
      std::make_unique<OUTLOOKBARITEM>(QStringLiteral("ZWEIDREI"), texts::text(1275), 1));
  documentsHeader->ADDITEM(
      std::make_unique<OUTLOOKBARITEM>(QStringLiteral("ZWEICANCELLA"), texts::text(1271), 5));
  bar_->ADDHEADER(std::move(documentsHeader));
  auto categoriesHeader = std::make_unique<OUTLOOKBARHEADER>(QStringLiteral("EINS"), texts::text(1274));
  categoriesHeader->ADDITEM(
      std::make_unique<OUTLOOKBARITEM>(QStringLiteral("EINSEINS"), texts::text(1269), 2));
  categoriesHeader->ADDITEM(
      std::make_unique<OUTLOOKBARITEM>(QStringLiteral("EINSZWEI"), texts::text(1276), 1));
  bar_->ADDHEADER(std::move(categoriesHeader));
  bar_->setACTIVEHEADER(QStringLiteral("ZWEI"));
}

void DOCUMENTIEXPLORER::buildGrid() {
  grid_ = new MYSEEKBBROWSER(this);
  grid_->setObjectName(QString::fromLatin1(kGridName));
  grid_->setToolTip(texts::text(1406));
  QPalette palette = grid_->palette();
  palette.setColor(QPalette::Base, QColor(165, 255, 255));
  grid_->setPalette(palette);
  QList<ui::GridColumn> columns;
  for (const char* field : {"CODICE", "DATADOC", "OGGETTO", "NSRIFERIM", "FILENAME", "FILENAME1", "WEBURL",
                            "SCADENZA", "ESEGUITA"})
    columns << ui::GridColumn::field(*documents_, QString::fromLatin1(field));
  // The subject's name, fourth.
  columns.insert(3, ui::GridColumn::computed(QStringLiteral("MYNAME"), texts::text(1193),
                                             [this](const xbase::Navigator& record) {
                                               return xbase::Value(gridSubjectName(record));
                                             }));
  grid_->USE(documents_.get(), columns);
  grid_->setGoneText(QStringLiteral("Documento cancellato da un'altra postazione"));
  grid_->setChangedElsewhere([this] {
    if (!listing_) return;
    listing_->changedElsewhere();
    tellWalk();
  });
  grid_->setLookupTables([] { return std::vector<xbase::Table*>{LOOKUPAREA("SOGGETTILK")}; });
  // A category or group filtered by date is counted on the index, not walked.
  grid_->gridModel()->setRowCounter([this]() -> std::optional<ui::RowPositions::Counted> {
    const auto rows = listing_ ? listing_->rowCount() : std::nullopt;
    if (!rows) return std::nullopt;
    return ui::RowPositions::Counted{rows->rows, rows->deletedAmong, rows->walked};
  });
  grid_->SETSYMCAPTION({{QStringLiteral("WEBURL"), QStringLiteral("Web URL:")}});
  for (const char* field : {"DATADOC", "SCADENZA", "ESEGUITA"})
    grid_->SETNOTSELECTABLECOLUMN(grid_->GETCOLUMN(QString::fromLatin1(field)));
  grid_->SETNOEDIT(
      QStringList{QStringLiteral("CODICE"), QStringLiteral("FILENAME1"), QStringLiteral("MYNAME")});
  const QList<QPair<const char*, int>> widths{
      {"OGGETTO", 230}, {"MYNAME", 200}, {"FILENAME", 150}, {"FILENAME1", 150}, {"WEBURL", 150}};
  for (const auto& [field, width] : widths)
    grid_->setColumnWidth(grid_->GETCOLUMN(QString::fromLatin1(field)), width);
  grid_->setItemDelegateForColumn(grid_->GETCOLUMN(QStringLiteral("OGGETTO")), new MemoTextDelegate(grid_));
  grid_->setWordWrap(true);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setDragEnabled(true);
  grid_->setDragDropMode(QAbstractItemView::DragOnly);
  grid_->ENABLEROWHEIGHTVARIABLE();
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { BUTTONMOD(); });
}

QString DOCUMENTIEXPLORER::gridSubjectName(const xbase::Navigator& record) {
  const QString name = recordSubjectName(record);
  const auto* subjects = dynamic_cast<const xbase::DataServer*>(LOOKUPAREA("SOGGETTILK"));
  if (subjectsDamageSeen_ || !subjects || subjects->ordersInStep()) return name;
  subjectsDamageSeen_ = true;
  // Never inside the paint that reads the rows.
  messages::later(this, [] {
    if (const auto* table = dynamic_cast<const xbase::DataServer*>(LOOKUPAREA("SOGGETTILK")))
      if (const auto notice = archive::orderDamageNotice(
              *table, QStringLiteral("i documenti possono essere mostrati senza il nome del soggetto")))
        archive::tell(*notice);
  });
  return name;
}

void DOCUMENTIEXPLORER::buildMenus() {
  struct Item {
    int id;
    int textId;             // 0 with no fixed text: a separator
    const char* fixedText;  // the item that has no language text
    void (DOCUMENTIEXPLORER::*method)();
  };
  gridMenu_ = new QMenu(this);
  gridMenu_->setObjectName(QStringLiteral("VISUALIZZADOCUMENTI"));
  documentMenu_ = new archive::DocumentMenu(gridMenu_, [this] { return commands_.get(); });
  const Item gridItems[] = {
      {9101, 1268, nullptr, &DOCUMENTIEXPLORER::BUTTONINS},
      {9102, 1275, nullptr, &DOCUMENTIEXPLORER::BUTTONMOD},
      {9103, 0, nullptr, nullptr},
      {9104, 1165, nullptr, &DOCUMENTIEXPLORER::OPENLOCAL},
      {9105, 1166, nullptr, &DOCUMENTIEXPLORER::OPENBACKUP},
      {9106, 1181, nullptr, &DOCUMENTIEXPLORER::OPENPDF},
      {9107, 0, "Web URL", &DOCUMENTIEXPLORER::BUTTONZOOM2},
      {9108, 0, nullptr, nullptr},
      {9109, 1015, nullptr, &DOCUMENTIEXPLORER::BUTTONSTAMPA},
      {9110, 1293, nullptr, &DOCUMENTIEXPLORER::DWINVIADOCUMENTO1},
      {9111, 0, nullptr, nullptr},
      {9112, 1390, nullptr, &DOCUMENTIEXPLORER::STAMPA},
  };
  for (const Item& item : gridItems) {
    if (!item.textId && !item.fixedText) {
      gridMenu_->addSeparator();
      continue;
    }
    QAction* action =
        gridMenu_->addAction(item.textId ? texts::text(item.textId) : QString::fromLatin1(item.fixedText));
    action->setData(item.id);
    // A new document and the list's report act on no document of the list.
    if (item.id == 9101 || item.id == 9112)
      connect(action, &QAction::triggered, this, item.method);
    else
      documentMenu_->actOnDocument(action, [this, method = item.method] { (this->*method)(); });
  }
  // The sending dialog belongs to the mail part of the program, which registers it.
  for (QAction* action : gridMenu_->actions())
    if (action->data().toInt() == 9110) action->setEnabled(isWindowClassRegistered(kSendingDialog));
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { gridMenu_->popup(grid_->viewport()->mapToGlobal(at)); });
  new SEMENUXP(gridMenu_);

  treeMenu_ = new QMenu(this);
  treeMenu_->setObjectName(QStringLiteral("POPUPDOCEXPLORER"));
  const QList<QPair<int, std::function<void()>>> treeItems{
      {1270, [this] { AGGIUNGI(); }},
      {1277, [this] { MODIFICA(); }},
      {1272, [this] { CANCELLA(); }},
  };
  int id = 16901;
  for (const auto& [textId, run] : treeItems) {
    QAction* action = treeMenu_->addAction(texts::text(textId));
    action->setData(id++);
    connect(action, &QAction::triggered, this, run);
  }
  TRVSTANDARD* tree = TREEVIEW();
  tree->setContextMenu(new SEMENUXP(treeMenu_));
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree, &QWidget::customContextMenuRequested, this,
          [this, tree](const QPoint& at) { treeMenu_->popup(tree->viewport()->mapToGlobal(at)); });
}

void DOCUMENTIEXPLORER::TREEVIEWSELECTIONCHANGED() {
  QTreeWidgetItem* item = TREEVIEW()->currentItem();
  if (item && isCategoryItemName(TRVSTANDARD::NAMESYM(item))) REFRESHTEXT();
}

void DOCUMENTIEXPLORER::TREEVIEWITEMEXPANDED(QTreeWidgetItem* item, bool expanded) {
  if (item) item->setIcon(0, ui::images::resourceIcon(expanded ? u"OBOOKOPEN" : u"OBOOK"));
}

bool DOCUMENTIEXPLORER::followCategories(bool allLevels) {
  if (!ready_) return false;
  categoryFollowing_->lookedNow();
  // A level whose table was not looked at before the tree read it has all
  // three looked at, and the tree is read once for them.
  allLevels = allLevels || std::find(categoryStamps_.begin(), categoryStamps_.end(), std::nullopt) !=
                               categoryStamps_.end();
  bool changed = false;
  for (int n = 0; n < (allLevels ? 3 : 1); ++n) {
    const int level = allLevels ? n : nextCategoryLevel_;
    // Taken before the tree is read anew: it tells of any change after it.
    const std::optional<xbase::FileStamp> now = lookupCategoryStamp(level + 1);
    if (now && now == categoryStamps_[std::size_t(level)]) continue;
    categoryStamps_[std::size_t(level)] = now;
    changed = true;
  }
  if (!allLevels) nextCategoryLevel_ = (nextCategoryLevel_ + 1) % 3;
  if (changed) rebuildTree();
  return changed;
}

void DOCUMENTIEXPLORER::rebuildTree() {
  const data::CategoryLists categories = lookupCategoryLists();
  for (int level = 1; level <= 3; ++level)
    if (!categories.readable(level)) return;  // the tree stays as it is
  // A category deleted elsewhere leaves its nearest parent current, which is listed.
  TREEVIEW()->buildAnewInPlace([&] { BUILDTREEVIEWITEMS(categories); },
                               [this](QTreeWidgetItem* item) { TREEVIEWITEMEXPANDED(item, true); });
}

std::optional<QString> DOCUMENTIEXPLORER::selectedCategoryPrefix() const {
  const QTreeWidgetItem* item = TREEVIEW()->currentItem();
  if (!item) return std::nullopt;
  return archive::itemPrefix(item);
}

void DOCUMENTIEXPLORER::REFRESHTEXT() {
  if (!ready_) return;
  pane_->ODCDESCRIZIONE->setText(archive::subjectNameOf(pane_->ODCMSOGGETTO->text()));
  const QTreeWidgetItem* item = TREEVIEW()->currentItem();
  const archive::CategoryLevel level = archive::levelOf(item);
  const bool withinCategory = level == archive::CategoryLevel::Category ||
                              level == archive::CategoryLevel::Group ||
                              level == archive::CategoryLevel::Subgroup;
  const QString sort = pane_->sort();
  pane_->ODCTXTRICERCA->setText(archive::searchDateLabel(sort));
  listing_->list(withinCategory ? listedCategory(archive::itemPrefix(item)) : QString(), pane_->choices());
  tellWalk();
  // The documents walked without their index: told once, from the event
  // loop (the first listing runs as the window is made).
  if (listing_->listedWithoutIndex())
    if (auto notice = archive::listingWithoutIndexNotice(*documents_))
      messages::later(this, [notice = std::move(*notice)] { archive::tell(notice); });
}

void DOCUMENTIEXPLORER::SETTAFILTRO() {
  if (!ready_) return;
  listing_->SETTAFILTRO(pane_->choices());
  tellWalk();
}

void DOCUMENTIEXPLORER::takeWalkedRows() {
  if (!ready_ || !listing_ || !grid_) return;
  const auto walked = listing_->takeWalked();
  if (!walked) return;
  if (walked->renewed) {
    // The rows of the listing walked again come in at a look, which reads
    // the rows anew around the current document.
    grid_->gridModel()->readAnewAtTheNextLook();
    (void)grid_->followOtherStations();
    tellWalk();
    return;
  }
  // The first rows reset the grid through the table's own telling.
  if (!walked->first) grid_->gridModel()->rowsAddedAtTheEnd(walked->rows);
  tellWalk();
}

void DOCUMENTIEXPLORER::tellWalk() {
  if (!statusBar_ || !listing_) return;
  if (listing_->walking()) {
    walkText_ = QStringLiteral("Lettura dell'elenco in corso: %1 documenti trovati").arg(listing_->walkedRows());
    statusBar_->showMessage(walkText_);
    return;
  }
  if (walkText_.isEmpty()) return;
  if (statusBar_->currentMessage() == walkText_) statusBar_->clearMessage();
  walkText_.clear();
}

DOCUMENTIEXPLORER& DOCUMENTIEXPLORER::BUTTONCERCA() {
  if (!ready_) return *this;
  archive::SearchOutcome found;
  QString toldUnderWay;
  {
    archive::WaitPointer wait;
    // A search that reads its hits' records (its index out of step) runs
    // off the window's thread: the windows paint and the clock goes on,
    // and what the user asks meanwhile is told to wait for its end.
    found = listing_->BUTTONCERCA(pane_->ODCMOGGETTO->text(), pane_->ODCSEEKDATA->date(), pane_->sort(),
                                  [this, &toldUnderWay](const std::function<void()>& search) {
                                    if (!listing_->searchReadsRecords()) return search();
                                    shell::runOffGuiThread(search, [&toldUnderWay](QWidget* closedAfter) {
                                      toldUnderWay = tellSearchUnderWay(closedAfter);
                                    });
                                  });
  }
  // The search is over: what told it under way goes with it, unless
  // something told since stands in its place.
  if (!toldUnderWay.isEmpty()) takeBackInfoMessage(toldUnderWay);
  tellWalk();
  // Damage in the documents' index that the search met, or that the
  // listing has not told yet, goes in the search's own box: one box for
  // what one search found.
  if (auto damage = listing_->listedWithoutIndex() ? archive::listingWithoutIndexNotice(*documents_)
                                                     : archive::orderDamageNotice(*documents_)) {
    if (found.notice.empty()) {
      found.notice = std::move(*damage);
    } else {
      found.notice.text += QStringLiteral("\n\n") + damage->text;
      if (found.notice.caption.isNull()) found.notice.caption = damage->caption;
    }
  }
  archive::tell(found.notice);
  return *this;
}

QString DOCUMENTIEXPLORER::tellSearchUnderWay(QWidget* closedAfter) {
  const QString underWay = QStringLiteral("Ricerca in corso: non può essere interrotta") +
                           (closedAfter ? QStringLiteral(", la finestra si chiuderà al suo termine.")
                                        : QStringLiteral("."));
  if (auto* sink = messages::messageSink()) sink->statusText(underWay);
  return underWay;
}

void DOCUMENTIEXPLORER::BUTTONRESET() {
  pane_->ODCMOGGETTO->setText(QStringLiteral(" "));
  pane_->ODCMDATADOC->setDate({});
  pane_->ODCSEEKDATA->setDate({});
  pane_->ODCMSOGGETTO->clear();
  TREEVIEW()->setCurrentItem(TREEVIEW()->item(QString::fromLatin1(archive::kRootItemName)));
  REFRESHTEXT();
  grid_->viewport()->update();
  pane_->ODCMOGGETTO->setFocus();
}

void DOCUMENTIEXPLORER::openForm(const QString& mode) {
  auto* form = new ARCHEDITWINDOW(window(), documents_.get(), mode, this);
  setEnabled(false);
  // Not the first field of the search pane, which the window's activation
  // would give it: ctrl+Home and ctrl+End move the list again.
  connect(form, &QObject::destroyed, grid_, [grid = grid_] {
    messages::later(grid, [grid] {
      if (grid->isEnabled() && grid->isVisible()) grid->setFocus();
    });
  });
  form->show();
}

void DOCUMENTIEXPLORER::BUTTONINS() {
  openForm(QStringLiteral("INSERIMENTO"));
}

void DOCUMENTIEXPLORER::BUTTONMOD() {
  if (!archive::carryOut(commands_->toChange())) return;
  if (commands_->currentCode().isEmpty()) return BUTTONINS();
  if (!archive::carryOut(commands_->lockForChange())) return;
  openForm(QStringLiteral("MODIFICA"));
}

void DOCUMENTIEXPLORER::CANCELLADOCUMENTO() {
  if (archive::askAndDelete(*commands_)) grid_->viewport()->update();
}

void DOCUMENTIEXPLORER::OPENLOCAL() {
  archive::carryOut(commands_->OPENLOCAL());
}
void DOCUMENTIEXPLORER::OPENBACKUP() {
  // The wait pointer while the copy is decrypted.
  archive::carryOut(archive::whileWaiting([this] { return commands_->OPENBACKUP(); }));
}
void DOCUMENTIEXPLORER::OPENPDF() {
  archive::carryOut(commands_->OPENPDF());
}
void DOCUMENTIEXPLORER::BUTTONZOOM2() {
  archive::carryOut(commands_->BUTTONZOOM2());
}

void DOCUMENTIEXPLORER::BUTTONSTAMPA() {
  if (!archive::carryOut(commands_->authorizedAndLogged(archive::kLogPrint))) return;
  const QString first = commands_->firstPagePath();
  if (archive::DocumentCommands::isPdfPage(first)) {
    archive::carryOut(archive::whileWaiting([&] { return commands_->RUNEXECUTABLEPDF(first); }));
    return;
  }
  // The dialog prints from its own copy of the document's page rows.
  struct Printed {
    data::TEMPIMMAGINI rows;
    pages::PageList list{rows};
    pages::ArchivePageSource source = pages::ArchivePageSource::ofProgram();
  };
  auto* printed = new Printed;
  archive::tell(archive::loadPageRows(commands_->currentCode(), printed->rows, nullptr, nullptr, false,
                                      [](const QString& question) { return AFYNBOX(question); })
                    .notices);
  auto* dialog = new DWPRINTDOCUMENTS(window(), printed->list, printed->source);
  // Gone at its close, and with it the plain copies its page source made.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QObject::destroyed, [printed] { delete printed; });
  dialog->show();
}

void DOCUMENTIEXPLORER::DWINVIADOCUMENTO1() {
  if (archive::carryOut(commands_->toSend()))
    openWindowClass(kSendingDialog, window(), {commands_->currentCode()});
}

std::optional<report::ReportRows> DOCUMENTIEXPLORER::documentsReport() {
  const QString folder = programState().CDBFDIRECTORY();
  const QString file = xbase::files::findInFolder(folder, QString::fromLatin1(data::kDocumentsReportFile));
  if (file.isEmpty()) return std::nullopt;
  const auto definition = report::ReportDefinition::load(QDir(folder).filePath(file));
  if (!definition) return std::nullopt;
  const report::Lookups lookups{{QStringLiteral("SOGGETTO"), recordSubjectName}};
  // The grid's own table object: its order, scope, filter and record filter.
  return report::collectRows(*definition, *documents_, lookups);
}

void DOCUMENTIEXPLORER::STAMPA() {
  // A data folder without the report file is told as every file not found.
  const QString folder = programState().CDBFDIRECTORY();
  const QString name = QString::fromLatin1(data::kDocumentsReportFile);
  if (xbase::files::findInFolder(folder, name).isEmpty()) return tellFileNotFound(QDir(folder).filePath(name));
  const auto rows = documentsReport();
  if (!rows) return;
  report::showPrintPreview(*rows,
                           {QStringLiteral("OrlixDoc"), QStringLiteral("Sogg.PRN"),
                            QStringLiteral("Orlixdoc"), QStringLiteral("Printing ...")},
                           this);
}

DWSOGGETTI* DOCUMENTIEXPLORER::openSubjectPicker() {
  return archive::openSubjectsRegister(window());
}

void DOCUMENTIEXPLORER::moveCurrentDocumentTo(QTreeWidgetItem* target) {
  if (!target) return;
  // A lock wait or a box lets events run, and the tree may be built anew
  // meanwhile: the target is found again by its name.
  const QString name = TRVSTANDARD::NAMESYM(target);
  archive::carryOut(commands_->moveTo(archive::itemPrefix(target)));
  if (QTreeWidgetItem* again = TREEVIEW()->item(name)) TREEVIEW()->setCurrentItem(again);
  REFRESHTEXT();
}

void DOCUMENTIEXPLORER::DROPRECORDS(TRVSTANDARD*, QTreeWidgetItem* target,
                                    const QList<std::uint32_t>& records) {
  // A drop the tree took: what an earlier one, refused, told is over.
  takeBackInfoMessage(texts::text(1404));
  if (!target || records.isEmpty()) return;
  // The dragged row is the grid's current record.
  if (documents_->recordNumber() != records.first()) (void)documents_->goTo(records.first());
  moveCurrentDocumentTo(target);
}

void DOCUMENTIEXPLORER::CELLDRAGDROP(DragPhase phase) {
  if (phase == DragPhase::Refused) MYINFOMESSAGE(texts::text(1404));
}

bool DOCUMENTIEXPLORER::CELLEDIT(CellEdit mode, const QString& column) {
  switch (mode) {
    // The grid asks inside its edit (a Begin also inside the close of the
    // editor before, on Tab): what there is to tell is told after it.
    case CellEdit::Begin:
      return archive::carryOutLater(this, commands_->beginCellEdit(column));
    case CellEdit::Cancel:
    case CellEdit::End:
      commands_->endCellEdit();
      return true;
    case CellEdit::Commit:
      // The grid wrote the cell already: its refusal is told here.
      archive::carryOutLater(this, commands_->commitCellEdit(BBROWSER1()->gridModel()->takeRefusedWrite()));
      return true;
  }
  return true;
}

QString DOCUMENTIEXPLORER::setPARENTCAPTION(const QString& caption) {
  setWindowTitle(caption);
  return windowTitle();
}

void DOCUMENTIEXPLORER::OLBITEMCLICKED(OUTLOOKBARITEM* item) {
  if (!item) return;
  const QString name = item->NAMESYM();
  if (name == u"EINSEINS")
    AGGIUNGI();
  else if (name == u"EINSZWEI")
    MODIFICA();
  else if (name == u"ZWEIEINS")
    BUTTONINS();
  else if (name == u"ZWEICANCELLA")
    CANCELLADOCUMENTO();
  else if (name == u"ZWEIDREI")
    BUTTONMOD();
}

void DOCUMENTIEXPLORER::readFirstScreen() {
  // Top down, each layout places the widgets of the next before the grid's
  // rows on screen are asked.
  std::vector<QLayout*> layouts;
  for (QWidget* widget = grid_; widget; widget = widget->parentWidget())
    if (widget->layout()) layouts.push_back(widget->layout());
  for (auto layout = layouts.rbegin(); layout != layouts.rend(); ++layout) (*layout)->activate();
  (void)grid_->readShownRows();
}

void DOCUMENTIEXPLORER::closeTables() {
  // The grid reads the documents table to its end: it goes first.
  delete grid_;
  grid_ = nullptr;
  commands_.reset();  // erases its working copies
  listing_.reset();
  pages_.reset();
  pagesHeld_ = {};
  documents_.reset();
}

void DOCUMENTIEXPLORER::closeEvent(QCloseEvent* event) {
  ready_ = false;
  closeTables();
  archive::CategoryTreeWindow::closeEvent(event);
}

namespace archive {

DOCUMENTIEXPLORER* openDocumentExplorer(QWidget* owner) {
  return showDocumentExplorer(owner, [owner] { return new DOCUMENTIEXPLORER(owner); });
}

DOCUMENTIEXPLORER* showDocumentExplorer(QWidget* owner, const std::function<DOCUMENTIEXPLORER*()>& make) {
  // The tables' opening, the listing and the first screen's rows: each
  // index locked and its change counter read once, not again at the paint.
  const ScreenReads reads;
  DOCUMENTIEXPLORER* window = make();
  if (!window->USED()) {
    delete window;
    return nullptr;
  }
  ui::showInClientArea(owner, window);
  // The explorer takes the main window's area but for a 20-pixel margin, from
  // its top left corner; in a main window too small for its panes (the
  // viewer's, not maximized) it keeps the size its panes need.
  if (QMdiArea* area = window->mdiArea()) {
    window->resize((area->viewport()->size() - QSize(20, 20)).expandedTo(window->sizeHint()));
    window->move(0, 0);
  }
  window->readFirstScreen();
  return window;
}

}  // namespace archive
