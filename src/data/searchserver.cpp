#include "data/searchserver.h"

#include "platform/fulltext/words.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <QFileInfo>
#include <QtDebug>

namespace data {

namespace {

constexpr int kProgressCalls = 130;

// Shows every record, deleted ones included, while it lives.
class AllRecordsVisible {
 public:
  AllRecordsVisible() : saved_(xbase::settings().deletedHidden) { xbase::settings().deletedHidden = false; }
  ~AllRecordsVisible() { xbase::settings().deletedHidden = saved_; }
  AllRecordsVisible(const AllRecordsVisible&) = delete;
  AllRecordsVisible& operator=(const AllRecordsVisible&) = delete;

 private:
  bool saved_;
};

void errorBox(const QString& text) {
  if (auto* sink = messages::messageSink()) {
    sink->showBox(messages::BoxKind::Error, QString(), text);
  } else {
    qWarning().noquote() << text;
  }
}

// Key and bound compare over the bound's length: a key that begins with the
// bound equals it, and an empty bound admits every key.
bool withinScope(const QString& key, const QString& top, const QString& bottom) {
  return QStringView(key).left(top.size()).compare(top) >= 0 &&
         QStringView(key).left(bottom.size()).compare(bottom) <= 0;
}

QString valueText(const xbase::Value& value) {
  if (value.isDate()) return value.toDate().dtos();
  if (value.isNumber()) return QString::number(value.toNumber());
  if (value.isLogical()) return value.toLogical() ? QStringLiteral("T") : QStringLiteral("F");
  return value.toString();
}

}  // namespace

SEARCHSERVER::SEARCHSERVER(const TableDescription& description) : TableClass(description) {}

SEARCHSERVER::~SEARCHSERVER() = default;

void SEARCHSERVER::SERVEROPENED() {
  if (!S_BLOCK) {
    errorBox(QStringLiteral(
        "You have not defined S_block() with a codeblock of fields to generate your Search IA file\n"
        "Inheriting from Searchserver serves no purpose without this information. Example code..\n\n"
        "SELF:S_block := {|oServer| AllTrim(oServer:FIELDGET(#NAME)) + \"~\" + "
        "AllTrim(oServer:FIELDGET(#CITY))}"));
  }
  if (S_PATH.isEmpty()) S_PATH = defaultDataFolder();
  OFTSEARCH = std::make_unique<ZEFTSEARCH>(S_PATH + QFileInfo(dataFilePath()).completeBaseName());
  S_TMPDBFNAME = QStringLiteral("TMP_$$$$");
}

std::pair<QString, QString> SEARCHSERVER::orderScopeText() const {
  const auto top = scopeTop();
  const auto bottom = scopeBottom();
  return {top ? valueText(*top) : QString(), bottom ? valueText(*bottom) : QString()};
}

QString SEARCHSERVER::orderKeyText() const {
  return valueText(keyValue().valueOr(xbase::Value()));
}

bool SEARCHSERVER::S_OPEN() {
  LOPENED = OFTSEARCH && OFTSEARCH->OPEN();
  return LOPENED;
}

bool SEARCHSERVER::S_CLOSE() {
  if (OFTSEARCH && OFTSEARCH->CLOSE()) LOPENED = false;
  return LOPENED;
}

bool SEARCHSERVER::withIndex(const std::function<bool()>& step) {
  if (!OFTSEARCH) return indexStepFailed(false);
  const bool openedHere = !LOPENED;
  if (openedHere && !S_OPEN()) return indexStepFailed(false);
  bool succeeded = step();
  QString error = succeeded ? QString() : OFTSEARCH->GETERRORCODE();
  // A close that fails loses nothing but is reported like the step.
  if (openedHere && S_CLOSE() && succeeded) {
    succeeded = false;
    error = OFTSEARCH->GETERRORCODE();
  }
  indexInStep_ = succeeded;
  indexErrorText_ = error;
  return succeeded;
}

bool SEARCHSERVER::indexStepFailed(bool succeeded) {
  indexInStep_ = succeeded;
  indexErrorText_ = OFTSEARCH ? OFTSEARCH->GETERRORCODE() : QString();
  return succeeded;
}

bool SEARCHSERVER::S_ADDKEY() {
  return withIndex([this] {
    if (!OFTSEARCH->ADD(S_BLOCK ? S_BLOCK(*this) : QString(), static_cast<int>(recNo())))
      OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() > 0;
  });
}

bool SEARCHSERVER::S_DELETEKEY() {
  return withIndex([this] {
    const int number = static_cast<int>(recNo());
    if (!OFTSEARCH->ISDELETED(number) && !OFTSEARCH->DELETE_(number)) OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() == 1;
  });
}

bool SEARCHSERVER::S_REPLACEKEY() {
  return withIndex([this] {
    const int number = static_cast<int>(recNo());
    if (OFTSEARCH->ISDELETED(number) && !deleted() && !OFTSEARCH->UNDELETE(number)) OFTSEARCH->CHECKERROR();
    if (!OFTSEARCH->REPLACE(S_BLOCK ? S_BLOCK(*this) : QString(), number)) OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() == 1;
  });
}

bool SEARCHSERVER::S_BUILD() {
  const AllRecordsVisible allRecords;
  if (!OFTSEARCH) return indexStepFailed(false);
  const bool progress = S_CALLBACKBLOCK && S_OWNER != nullptr;
  const std::uint32_t step = recCount().valueOr(0) / kProgressCalls;
  std::uint32_t threshold = step;
  useNaturalOrder();
  (void)goTop();
  if (OFTSEARCH->CREATE().HANDLE() < 0) {
    errorBox(QStringLiteral("Can't create SEARCH file - Abandoning"));
    return indexStepFailed(false);
  }
  bool complete = true;
  QString error;
  auto noteFailure = [&] {
    OFTSEARCH->CHECKERROR();
    if (complete) error = OFTSEARCH->GETERRORCODE();
    complete = false;
  };
  while (!eof()) {
    const std::uint32_t number = recNo();
    if (progress && number >= threshold) {
      S_CALLBACKBLOCK(S_OWNER);
      threshold += step;
    }
    if (!OFTSEARCH->ADD(S_BLOCK ? S_BLOCK(*this) : QString(), static_cast<int>(number))) noteFailure();
    if (deleted() && !OFTSEARCH->DELETE_(static_cast<int>(number))) noteFailure();
    if (!skip().ok()) {
      complete = false;
      break;
    }
  }
  // The rebuild is written when the file is closed.
  if (!OFTSEARCH->CLOSE() && complete) {
    complete = false;
    error = OFTSEARCH->GETERRORCODE();
  }
  indexInStep_ = complete;
  indexErrorText_ = error;
  return complete;
}

bool SEARCHSERVER::S_PACK() {
  return xbase::Table::pack().ok() && S_BUILD();
}

xbase::Status SEARCHSERVER::S_GHOSTRECORD() {
  (void)goBottom();
  return skip();
}

xbase::Status SEARCHSERVER::append(bool releaseOtherLocks) {
  const xbase::Status status = xbase::Table::append(releaseOtherLocks);
  // The new record is still locked: its entry takes the record's own number.
  if (status.ok()) S_ADDKEY();
  return status;
}

xbase::Status SEARCHSERVER::delete_() {
  const xbase::Status status = xbase::Table::delete_();
  if (status.ok()) S_DELETEKEY();
  return status;
}

xbase::Status SEARCHSERVER::recall() {
  const xbase::Status status = xbase::Table::recall();
  if (status.ok()) S_REPLACEKEY();
  return status;
}

xbase::Status SEARCHSERVER::commit() {
  // The data first, always; then the entry follows the committed record.
  const xbase::Status status = xbase::Table::commit();
  if (status.ok() && !eof()) S_REPLACEKEY();
  return status;
}

xbase::Status SEARCHSERVER::zap() {
  const xbase::Status status = xbase::Table::zap();
  if (status.ok()) S_BUILD();
  return status;
}

xbase::Status SEARCHSERVER::pack() {
  const xbase::Status status = xbase::Table::pack();
  if (status.ok()) S_BUILD();
  return status;
}

xbase::Status SEARCHSERVER::REPLACE(const xbase::Value& value, QStringView fieldName) {
  const xbase::Status status = fieldPut(fieldName, value);
  if (status.ok()) S_REPLACEKEY();
  return status;
}

std::vector<std::uint32_t> SEARCHSERVER::S_FIND(const QString& text, xbase::Date date, const QString& mode) {
  std::vector<std::uint32_t> found;
  const auto [top, bottom] = orderScopeText();
  const bool scoped = !top.isEmpty() || !bottom.isEmpty();
  QString target = text;
  if (!date.isEmpty()) target += u' ' + date.dtos();
  if (xbase::text::trimBoth(target).isEmpty()) return found;
  const bool openedHere = !LOPENED;
  if (openedHere && !S_OPEN()) {
    indexStepFailed(false);
    return found;
  }
  indexInStep_ = true;
  indexErrorText_.clear();

  const int outputType = S_OUTPUTTYPE;
  OFTSEARCH->TARGET(S_SINGLESPACES(target));
  if (OFTSEARCH->SETUP()) {
    const xbase::Condition filter = tableFilter();
    const QString dateField = mode == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
    for (int hit = OFTSEARCH->NEXTREC(); hit > 0; hit = OFTSEARCH->NEXTREC()) {
      if (!goTo(static_cast<std::uint32_t>(hit)).ok() || eof()) continue;
      const Block& recordText = CBFILTERTEXT ? CBFILTERTEXT : S_BLOCK;
      if (!S_VERIFYIT(target, recordText ? recordText(*this) : QString())) continue;
      if (scoped && !withinScope(orderKeyText(), top, bottom)) continue;
      if (!date.isEmpty() && fieldGet(dateField).valueOr(xbase::Value()).toDate() != date) continue;
      if (filter && !filter(*this)) continue;
      if (outputType & kOutputRecordNumbers) found.push_back(static_cast<std::uint32_t>(hit));
    }
  }
  CBFILTERTEXT = nullptr;
  if (outputType & kOutputRecordNumbers) searchRecordNumbers_ = found;
  if (openedHere) S_CLOSE();
  return found;
}

bool SEARCHSERVER::S_VERIFYIT(const QString& target, const QString& recordText) const {
  const bool folded = !OFTSEARCH || OFTSEARCH->CASESENSITIVE();
  const QString words = folded ? xbase::text::upper(xbase::text::trimBoth(target)) : target;
  const QString text = folded ? xbase::text::upper(xbase::text::trimBoth(recordText)) : recordText;
  return fulltext::containsAllWords(text, fulltext::searchWords(words));
}

QString SEARCHSERVER::S_SINGLESPACES(QString text) {
  while (text.contains(QLatin1String("  "))) text.replace(QLatin1String("  "), QLatin1String(" "));
  return text;
}

SEARCHSERVER::Block SEARCHSERVER::S_FILTERBUILDCB(const QStringList& fieldNames) {
  CBFILTERTEXT = [fieldNames](const xbase::Navigator& table) {
    QStringList parts;
    for (const QString& name : fieldNames) {
      parts.append(xbase::text::trimRight(valueText(table.fieldGet(name).valueOr(xbase::Value()))));
    }
    return parts.join(u'~');
  };
  return CBFILTERTEXT;
}

}  // namespace data
