#pragma once

// The common pattern of the archive's table classes: a table object that
// knows its data file, its fields with their field specs, its index bag with
// its orders and the order it selects after opening. Each table class is a
// TableClass over one TableDescription (tabledescriptions.h); classes with
// behaviour of their own (CONTATORI, DOCUMENTI, DBUTENTI) derive further.
//
// Making an object: TableClass::make<DBGRUPPI>() (no arguments: the class's
// own file in the default folder, shared unless the runtime says exclusive,
// read-write, order NORDER, first record), or TableClass::create(u"DBGruppi",
// {.shared = false}) from a class name in any letter case, as the index
// rebuild does. Opening never throws and never fails the construction: test
// USED() and status(). Everything else (navigation, locks, append, delete,
// commit, close) is the table's own.

#include "data/fielddesc.h"
#include "data/keygroups.h"
#include "platform/xbase/data_server.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace data {

// INIT's four optional arguments.
struct InitArgs {
  std::optional<QString> fileName;  // another data file to open instead of the class's own
  std::optional<bool> shared;
  std::optional<bool> readOnly;
  std::optional<QString> driver;
};

class TableClass : public xbase::DataServer, public KeyedNavigator {
 public:
  explicit TableClass(const TableDescription& description);
  ~TableClass() override;

  // Opens the table in the pattern's steps: sharing, read-only and driver from
  // the arguments; PREINIT; the file (refused when a field its orders use is
  // stored with another type); the server label; when open: field specs
  // attached, index bag attached when it exists, order NORDER, first record;
  // POSTINIT whether or not the open succeeded.
  TableClass& INIT(const InitArgs& args = {});

  template <typename T>
  static std::unique_ptr<T> make(const InitArgs& args = {}) {
    auto table = std::make_unique<T>();
    table->INIT(args);
    return table;
  }
  // A table object kept for later uses: made at the first; one whose open
  // was refused (the share failing, the file missing or damaged) is opened
  // again in place at the next, the share may answer now. Test USED().
  template <typename T>
  static T& openedForUse(std::unique_ptr<T>& table) {
    if (!table)
      table = make<T>();
    else if (!table->USED())
      table->INIT();
    return *table;
  }
  // The object of the class named in any letter case ("DBGruppi"), opened with
  // `args`; null when there is no such class.
  static std::unique_ptr<TableClass> create(QStringView className, const InitArgs& args = {});
  // The object of the class named, made but not opened (the data-file upgrade
  // only reads its FIELDDESC); null when there is no such class.
  static std::unique_ptr<TableClass> instantiate(QStringView className);

  virtual void PREINIT() {}
  virtual void POSTINIT() {}

 protected:
  // Called by INIT right after the data file was opened (or failed to open),
  // before the fields and indexes are attached. Servers built on the pattern
  // do their own opening steps here.
  virtual void SERVEROPENED() {}

 public:
  // A new list with new field-spec objects at every call.
  FieldDescList FIELDDESC() const { return fieldDescOf(description_); }
  IndexList INDEXLIST() const { return indexListOf(description_); }
  const TableDescription& description() const { return description_; }

  // The server label: name = class name, caption and help context = the
  // class name in its mixed case.
  const HyperLabel& label() const { return label_; }
  QString NAME() const { return label_.name; }
  bool USED() const { return used(); }
  // False when the open found indexes that may disagree with the records (a
  // writer died midway and its changes could not be repaired here): the
  // user is told and offered the index rebuild.
  virtual bool indexesInStep() const { return ordersInStep(); }

  // The field spec attached to a field (by name, any case), null when the
  // field is not attached (not in the data file, or the table is not open).
  std::shared_ptr<FieldSpec> fieldSpec(QStringView fieldName) const;
  // The attached field spec's caption, in the loaded language; empty for a
  // field without one.
  QString fieldCaption(int position) const override;

  // Reads or writes a field of the current record by its symbol; the
  // property pair of each field.
  xbase::Value FIELDGET(QStringView symbol) const { return fieldGet(symbol).valueOr(xbase::Value()); }
  xbase::Status FIELDPUT(QStringView symbol, const xbase::Value& value) { return fieldPut(symbol, value); }

  // TRUE when the table shows no record under its order, scope, filter and
  // the hiding of deleted records; the position and attached views stay as they were.
  bool ISEMPTY();
  // The key-group moves (keygroups.h) on this table's controlling order.
  TableClass& SEEKLAST(const QString& key) {
    data::SEEKLAST(*this, key);
    return *this;
  }
  bool SKIPTOPNEXT(int length) { return data::SKIPTOPNEXT(*this, length); }
  bool SKIPTOPPREV(int length) { return data::SKIPTOPPREV(*this, length); }
  int SKIPUNIQUE(int count, int length) { return data::SKIPUNIQUE(*this, count, length); }

  // KeyedNavigator
  std::optional<QString> currentKey() const override;
  xbase::Status seekKey(const QString& key, bool softSeek, bool last) override;
  xbase::Status skipRecords(std::int64_t count) override { return skip(count); }
  bool atEof() const override { return eof(); }

  // Creates every order of INDEXLIST in its bag in the table's folder, in
  // order-number sequence (the table must be open exclusively or file-locked).
  xbase::Status createOrders();

  // The data file that INIT opened (or tried to): CDBFPATH + CNAME, or the
  // class's file in the runtime's default folder.
  QString dataFilePath() const;
  // The index bag of an INDEXLIST row in the table's folder.
  QString indexFilePath(const IndexRow& row) const;

  // Instance variables of the pattern.
  QString CDBFPATH;  // folder of the data file with its closing "/"; empty: the default folder
  QString CNAME;
  QString XDRIVER = QStringLiteral("DBFCDX");
  bool LREADONLYMODE = false;
  std::optional<bool> LSHAREDMODE;
  int NORDER = 1;

 protected:
  // Attaches an existing index bag; false when it could not be attached.
  virtual bool attachIndex(const QString& bagPath);
  // Whether a bag of that path (as spelt, letter case aside) is attached.
  bool bagAttachedAsSpelt(const QString& bagPath);
  // Makes order `number` of the attached bags the controlling order.
  virtual void selectOrder(int number);

 private:
  void attachFieldSpecs();
  // Corrupt when the data file stores a field that an order of the class
  // uses with another type than the class declares: every key of that
  // order would be computed wrongly, so the table is not opened.
  xbase::Status checkIndexedFieldTypes() const;

  const TableDescription& description_;
  HyperLabel label_;
  std::vector<std::shared_ptr<FieldSpec>> specsByPosition_;
};

// The folder that a table with an empty CDBFPATH lies in: the runtime's
// default folder, or the current directory when none is set. Ends with "/".
QString defaultDataFolder();

#define ORLIX_TABLE_CLASS(NAME)                                      \
  class NAME : public ::data::TableClass {                           \
   public:                                                           \
    NAME() : TableClass(*::data::findTableDescription(u"" #NAME)) {} \
  };

ORLIX_TABLE_CLASS(IMMAGINI)
ORLIX_TABLE_CLASS(DBGRUPPODOCUM)
ORLIX_TABLE_CLASS(DBSOGGETTI)
ORLIX_TABLE_CLASS(DBNOMI)
ORLIX_TABLE_CLASS(DBGRUPPI)
ORLIX_TABLE_CLASS(DBGRUPPI1)
ORLIX_TABLE_CLASS(DBGRUPPI2)
ORLIX_TABLE_CLASS(DBUTENTIGR)
ORLIX_TABLE_CLASS(DBGRUPPIUTENTI)
ORLIX_TABLE_CLASS(DBGRCATEG)
ORLIX_TABLE_CLASS(DBGRSOGG)
ORLIX_TABLE_CLASS(DBPOSTAINTERNA)
ORLIX_TABLE_CLASS(DBLOGFILE)

}  // namespace data
