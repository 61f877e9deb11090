/*
 * Turns a class name or a TableDescription into an open table. The registry supplies the object,
 * and INIT then settles the modes and the path, opens the file, compares stored field types with
 * the index keys, attaches field specs and index bags, and moves to the first record. A failed
 * open does not stop INIT: SERVEROPENED and POSTINIT still run, and the steps that need an open
 * table are skipped. CDBFPATH carries the folder for both the data file and the index bags, so it
 * has to be settled before the open. Field specs are kept by field position, and the caption and
 * spec lookups find nothing until INIT has attached them.
 */
#include "data/tableclass.h"

#include "data/arrayservers.h"
#include "data/contatori.h"
#include "data/dbutenti.h"
#include "data/documenti.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace data {

namespace {

// An empty folder stays empty: a lone "/" would mean the root directory.
QString withSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// Finds a file in a folder without regard to letter case; empty when absent.
QString findCaseInsensitive(const QString& folder, const QString& fileName) {
  // The empty result is passed on as it is, since filePath("") would return the folder itself and
  // INIT would take that for a bag it had found.
  const QString found = xbase::files::findInFolder(folder, fileName);
  return found.isEmpty() ? QString() : QDir(folder).filePath(found);
}

using Factory = std::function<std::unique_ptr<TableClass>()>;

// The lambda makes a T, and std::function converts the pointer to the base; the virtual destructor
// lets it be deleted through that base.
template <typename T>
Factory factory() {
  return [] { return std::make_unique<T>(); };
}

// A class needs a row here to be made by name; a description alone leaves instantiate returning
// null.
const std::vector<std::pair<const char*, Factory>>& registry() {
  static const std::vector<std::pair<const char*, Factory>> classes = {
      {"CONTATORI", factory<CONTATORI>()},
      {"DOCUMENTI", factory<DOCUMENTI>()},
      {"IMMAGINI", factory<IMMAGINI>()},
      {"DBGRUPPODOCUM", factory<DBGRUPPODOCUM>()},
      {"DBSOGGETTI", factory<DBSOGGETTI>()},
      {"DBNOMI", factory<DBNOMI>()},
      {"DBGRUPPI", factory<DBGRUPPI>()},
      {"DBGRUPPI1", factory<DBGRUPPI1>()},
      {"DBGRUPPI2", factory<DBGRUPPI2>()},
      {"DBUTENTI", factory<DBUTENTI>()},
      {"DBUTENTIGR", factory<DBUTENTIGR>()},
      {"DBGRUPPIUTENTI", factory<DBGRUPPIUTENTI>()},
      {"DBGRCATEG", factory<DBGRCATEG>()},
      {"DBGRSOGG", factory<DBGRSOGG>()},
      {"DBPOSTAINTERNA", factory<DBPOSTAINTERNA>()},
      {"DBLOGFILE", factory<DBLOGFILE>()},
  };
  return classes;
}

}  // namespace

QString defaultDataFolder() {
  const QString folder = xbase::settings().defaultFolder;
  return withSlash(folder.isEmpty() ? QDir::currentPath() : folder);
}

// Keeps a reference to the description, which must therefore outlive the table; the entries of
// tableDescriptions() do. Nothing is opened here, because virtual calls from this constructor
// would not reach the hooks of a derived class.
TableClass::TableClass(const TableDescription& description)
    : CNAME(QString::fromLatin1(description.fileName)),
      NORDER(description.defaultOrder),
      description_(description) {}

TableClass::~TableClass() = default;

std::unique_ptr<TableClass> TableClass::instantiate(QStringView className) {
  for (const auto& [name, make] : registry()) {
    if (className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return make();
  }
  return nullptr;
}

std::unique_ptr<TableClass> TableClass::create(QStringView className, const InitArgs& args) {
  auto table = instantiate(className);
  if (table) table->INIT(args);
  return table;
}

// Worked out anew from the current CDBFPATH and CNAME. INIT relies on this: it asks once for the
// class's own file and again, after a given name has replaced both, for the file to open.
QString TableClass::dataFilePath() const {
  return (CDBFPATH.isEmpty() ? defaultDataFolder() : withSlash(CDBFPATH)) + CNAME;
}

QString TableClass::indexFilePath(const IndexRow& row) const {
  return (CDBFPATH.isEmpty() ? defaultDataFolder() : withSlash(CDBFPATH)) + indexFileName(row.file);
}

// May be called again on the same object, as openedForUse does after a refused open: modes, folder
// and file name from the earlier call stay unless the arguments replace them.
TableClass& TableClass::INIT(const InitArgs& args) {
  // 1-3: sharing, read-only, driver.
  if (args.shared) {
    LSHAREDMODE = *args.shared;
  } else if (!LSHAREDMODE) {
    // The runtime's setting counts only while no mode has been chosen. After this block
    // LSHAREDMODE has a value, which the open below dereferences, so PREINIT may change it but
    // must not clear it.
    LSHAREDMODE = !xbase::settings().exclusive;
  }
  if (args.readOnly) LREADONLYMODE = *args.readOnly;
  if (args.driver) XDRIVER = *args.driver;
  // 4.
  PREINIT();
  // 5: the file. A name without folder lies in the current directory, an
  // empty name is the class's own file.
  bool sameAsDefault = false;
  if (args.fileName) {
    const QString ownFile = dataFilePath();
    QString folder = QFileInfo(*args.fileName).path();
    QString name = QFileInfo(*args.fileName).fileName();
    if (!args.fileName->contains(QLatin1Char('/'))) folder = QDir::currentPath();
    if (name.isEmpty()) name = CNAME;
    const QString given = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
    // Both paths are cleaned first, so "/dati/x/../Nomi.dbf" equals "/dati/Nomi.dbf". A different
    // file such as "/altri/n.dbf" sets CDBFPATH to "/altri/" and CNAME to "n.dbf", and its index
    // bags are then looked for in "/altri/" too.
    if (given == QDir::cleanPath(ownFile)) {
      sameAsDefault = true;
    } else {
      CDBFPATH = withSlash(QFileInfo(given).path());
      CNAME = QFileInfo(given).fileName();
    }
  }
  // 6.
  // Not positioned: the order chosen below comes first, then the move to its top.
  (void)open(dataFilePath(), xbase::OpenOptions{*LSHAREDMODE, LREADONLYMODE, false});
  // The check reads the stored field types and so needs an open table. It comes before any spec or
  // bag is attached, and step 8 asks used() again because the table may have been refused here.
  if (used()) {
    if (xbase::Status mismatch = checkIndexedFieldTypes(); !mismatch.ok()) (void)refuseOpen(mismatch);
  }
  SERVEROPENED();
  // 7.
  const QString caption = QString::fromLatin1(description_.caption);
  label_ = HyperLabel{QString::fromLatin1(description_.className), caption, QString(), caption, 0};
  // 8.
  if (used()) {
    attachFieldSpecs();
    // Starting value for when the loop finds no bag; after that, the outcome of the last bag found
    // decides.
    bool indexed = sameAsDefault;
    for (const auto& row : INDEXLIST()) {
      const QString path = indexFilePath(row);
      // The structural bag came with the table: no look for it on the disc.
      if (bagAttachedAsSpelt(path)) {
        indexed = true;
        continue;
      }
      const QString bag = findCaseInsensitive(QFileInfo(path).path(), QFileInfo(path).fileName());
      if (!bag.isEmpty()) indexed = attachIndex(bag);
    }
    // Order number 0, as in DBLOGFILE and CONTATORI, selects no order here.
    if (indexed && NORDER > 0) selectOrder(NORDER);
    (void)goTop();
  }
  // 9.
  POSTINIT();
  return *this;
}

// Fields missing from the file are passed over, and so is a type difference in a field that no key
// uses. The first clash found ends the search.
xbase::Status TableClass::checkIndexedFieldTypes() const {
  for (const FieldDescription& declared : description_.fields) {
    const QString name = QString::fromLatin1(declared.name);
    const int position = fieldPos(name);
    if (position == 0 || fieldDef(position).type == declared.type) continue;
    // A field reference in a key: the name, not part of a longer name nor a function's.
    const QRegularExpression reference(QStringLiteral("(?<![\\w>])(?:_FIELD->)?%1(?![\\w(])").arg(name),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const IndexDescription& index : description_.indexes) {
      for (const OrderDescription& order : index.orders) {
        // For field GRUPPO, the key "_FIELD->GRUPPO1+_FIELD->CODICE" does not match, because a
        // word character follows the name; "_FIELD->GRUPPO+_FIELD->CODICE" does. A reference
        // through another alias fails on the ">" before the name.
        if (!reference.match(QLatin1String(order.key)).hasMatch()) continue;
        return xbase::Status(
            xbase::StatusCode::Corrupt,
            QStringLiteral("%1: field %2 is stored as type %3 instead of %4; order %5 cannot use it")
                .arg(QFileInfo(path()).fileName(), name)
                .arg(QChar(static_cast<char>(fieldDef(position).type)))
                .arg(QChar(static_cast<char>(declared.type)))
                .arg(QLatin1String(order.tag)));
      }
    }
  }
  return {};
}

void TableClass::attachFieldSpecs() {
  // Field positions start at 1, so slot 0 stays null: three fields give four slots. Assigning also
  // drops the specs of an earlier open.
  specsByPosition_.assign(static_cast<std::size_t>(fieldCount()) + 1, nullptr);
  for (auto& row : FIELDDESC()) {
    // A field the data file lacks stays unattached; the data-file upgrade adds it.
    const int position = fieldPos(row.name);
    if (position > 0) specsByPosition_[static_cast<std::size_t>(position)] = std::move(row.fieldSpec);
  }
}

std::shared_ptr<FieldSpec> TableClass::fieldSpec(QStringView fieldName) const {
  const int position = fieldPos(fieldName);
  // Before the specs are attached the vector is empty, so the size test also covers a table that
  // never opened.
  if (position <= 0 || static_cast<std::size_t>(position) >= specsByPosition_.size()) return nullptr;
  return specsByPosition_[static_cast<std::size_t>(position)];
}

QString TableClass::fieldCaption(int position) const {
  if (position <= 0 || static_cast<std::size_t>(position) >= specsByPosition_.size()) return {};
  const auto& described = specsByPosition_[static_cast<std::size_t>(position)];
  if (!described) return {};
  const HyperLabel& label = described->label();
  return label.captionTextId ? texts::text(label.captionTextId, label.caption) : label.caption;
}

// Compares text without touching the disc: "/dati/soggetti.CDX" and "/dati/soggetti.cdx" count as
// the same bag. The loop runs over orders, so a bag with four orders comes up four times.
bool TableClass::bagAttachedAsSpelt(const QString& bagPath) {
  const auto spelt = [](const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
  const QString given = spelt(bagPath);
  for (int n = 1; n <= orders().orderCount(); ++n) {
    if (spelt(orders().orderBagPath(n)).compare(given, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool TableClass::attachIndex(const QString& bagPath) {
  // The structural bag is already open with the table: attaching it again
  // would double its orders. Its path as spelt answers without asking the
  // file system (each canonical path costs a call per order on a share).
  if (bagAttachedAsSpelt(bagPath)) return true;
  // Catches a bag reached by another route, such as a symbolic link. The bag must exist, since a
  // missing file has an empty canonical path.
  const QString wanted = QFileInfo(bagPath).canonicalFilePath();
  for (int n = 1; n <= orders().orderCount(); ++n) {
    if (QFileInfo(orders().orderBagPath(n)).canonicalFilePath() == wanted) return true;
  }
  return setIndex(bagPath).ok();
}

void TableClass::selectOrder(int number) {
  (void)setOrder(number);
}

bool TableClass::ISEMPTY() {
  suspendNotification();
  // The qualifier is needed: a plain ISEMPTY here would name this method. Notifications are held
  // back around the test and must be restored before returning.
  const bool empty = data::ISEMPTY(*this);
  resetNotification();
  return empty;
}

std::optional<QString> TableClass::currentKey() const {
  // No controlling order, end of file and a key that cannot be computed all give nullopt, so
  // callers cannot tell them apart.
  if (orderNumber() <= 0 || eof()) return std::nullopt;
  const auto key = keyValue();
  if (!key.ok()) return std::nullopt;
  return key.value().toString();
}

xbase::Status TableClass::seekKey(const QString& key, bool softSeek, bool last) {
  const auto found = seek(xbase::Value(key), softSeek, last);
  // Passes on the status alone; currentKey and atEof show where the seek landed.
  return found.ok() ? xbase::Status() : found.status();
}

xbase::Status TableClass::createOrders() {
  for (const auto& row : INDEXLIST()) {
    for (const auto& order : row.orders) {
      // Stops at the first failure and leaves the orders created before it. The sequence matters
      // because NORDER selects an order by number.
      if (auto status = createOrder(order.tag, indexFilePath(row), order.key); !status.ok()) return status;
    }
  }
  return {};
}

}  // namespace data
