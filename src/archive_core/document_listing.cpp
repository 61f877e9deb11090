#include "archive_core/document_listing.h"
#include "archive_core/word_index_notice.h"

#include <cstring>
#include <limits>
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/texts/texts.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"

namespace archive {

namespace {

constexpr int kSubjectCodeLength = 6;
// The most documents of a dated category listing kept by number (a bit
// each up to the highest): more, and each record is read to test its date.
constexpr std::size_t kMostRunMembers = 250000;

// The field a date filter tests.
QString dateField(const QString& sort) {
  return sort == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
}

// The scope of a category prefix as a condition's text, for comparison only.
QString prefixCondition(const QString& prefix) {
  return QStringLiteral("_FIELD->TIPODOC = '") + prefix + u'\'';
}

// DTOS sorts as the dates only for four-digit years; an empty date is no bound.
bool datesSortAsText(xbase::Date date) {
  return date.year() >= 1 && date.year() <= 9999;
}

// Whether an order's key is DTOS of the date field, after the TIPODOC code
// when `afterCode`.
bool isDateKey(QString expression, bool afterCode, const QString& field) {
  expression.remove(u' ');
  const QString key = (afterCode ? QStringLiteral("_FIELD->TIPODOC+") : QString()) +
                      QStringLiteral("dtos(_FIELD->") + field + u')';
  return expression.compare(key, Qt::CaseInsensitive) == 0;
}

}  // namespace

int listingOrder(bool withinCategory, const QString& sort) {
  const int offset = sort == u"1" ? 0 : sort == u"2" ? 1 : 2;
  return (withinCategory ? 4 : 1) + offset;
}

QString searchDateLabel(const QString& sort) {
  return sort == u"3" ? texts::text(1147) : texts::text(1159);
}

QString paddedSubjectCode(const QString& typed) {
  return typed.leftJustified(kSubjectCodeLength, u' ');
}

QString subjectNameOf(const QString& typedCode) {
  // No code typed names no subject: nothing to look up.
  if (typedCode.isEmpty()) return {};
  // The logon's lookup work area, when open: each refresh of the pane asks,
  // and a table opened for it costs a dozen calls on a share.
  if (LOOKUPAREA("SOGGETTILK")) return xbase::text::trimRight(LOOKUPSOGGETTI(paddedSubjectCode(typedCode)));
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  if (!subjects->USED()) return {};
  const auto found = subjects->seek(xbase::Value(paddedSubjectCode(typedCode)));
  if (!found.ok() || !found.value()) return {};
  return xbase::text::trimRight(subjects->FIELDGET(u"DESCRIZ_SU").toString());
}

QString filterExpressionText(const ListingChoices& choices) {
  QStringList parts;
  if (!choices.fromDate.isEmpty()) {
    const QString field = dateField(choices.sort);
    parts << QStringLiteral("_FIELD->") + field + QStringLiteral(" >= CTOD('") +
                 xbase::dtoc(choices.fromDate) + QStringLiteral("')");
  }
  if (choices.openExpiryOnly) parts << QStringLiteral("(!Empty(_FIELD->SCADENZA)) .and. !_FIELD->ESEGUITA");
  if (!choices.subjectCode.isEmpty())
    parts << QStringLiteral("_FIELD->SOGGETTO == '") + paddedSubjectCode(choices.subjectCode) +
                 QStringLiteral("'");
  return parts.join(QStringLiteral(" .AND. "));
}

xbase::Condition filterCondition(const ListingChoices& choices) {
  // The same three conditions as filterExpressionText, each over a bound value.
  const xbase::Date from = choices.fromDate;
  const QString field = dateField(choices.sort);
  const bool openOnly = choices.openExpiryOnly;
  const bool bySubject = !choices.subjectCode.isEmpty();
  const QString subject = paddedSubjectCode(choices.subjectCode);
  if (from.isEmpty() && !openOnly && !bySubject) return {};
  return xbase::Condition([=](const xbase::Navigator& record) {
    if (!from.isEmpty() && record.fieldGet(field).valueOr(xbase::Value()).toDate() < from) return false;
    if (openOnly && (record.fieldGet(u"SCADENZA").valueOr(xbase::Value()).toDate().isEmpty() ||
                     record.fieldGet(u"ESEGUITA").valueOr(xbase::Value()).toLogical()))
      return false;
    if (bySubject && record.fieldGet(u"SOGGETTO").valueOr(xbase::Value()).toString() != subject) return false;
    return true;
  });
}

void DocumentListing::list(const QString& prefix, const ListingChoices& choices) {
  documents_.suspendNotification();
  documents_.clearRecordFilter();
  searched_.reset();
  // No move to the first record yet: SETTAFILTRO ends there in the new order
  // and scope, and nothing sees the table meanwhile; a move now would walk
  // the old listing's filter for nothing.
  listed_ = true;
  prefix_ = prefix;
  // An index that may lack keys or hold them twice (damage met or marked,
  // a rebuild cut short that left it emptied) would lose documents: the
  // table is walked in record order instead, the prefix tested on each
  // record.
  withoutIndex_ = !documents_.orders().damagedBags().isEmpty();
  listedOrder_ = withoutIndex_ ? 0 : listingOrder(!prefix.isNull(), choices.sort);
  (void)documents_.setOrder(listedOrder_);
  setScope({});
  SETTAFILTRO(choices);
}

DocumentListing::DocumentListing(data::DOCUMENTI& documents) : documents_(documents) {}

DocumentListing::~DocumentListing() = default;

bool DocumentListing::listedWithoutIndex() const {
  return listed_ && withoutIndex_;
}

int DocumentListing::codeLength() const {
  return documents_.fieldDef(documents_.fieldPos(u"TIPODOC")).length;
}

bool DocumentListing::keyEndsWithTheDate(const ListingChoices& choices) const {
  return listed_ && !withoutIndex_ && datesSortAsText(choices.fromDate) &&
         isDateKey(documents_.orderKeyExpression(), !prefix_.isNull(), dateField(choices.sort));
}

bool DocumentListing::dateBoundsTheScope(const ListingChoices& choices) const {
  // A shorter prefix (a category, a group) spans several TIPODOC codes, each
  // with its own run of dates: no single range holds the rows.
  return keyEndsWithTheDate(choices) && (prefix_.isNull() || prefix_.size() == codeLength());
}

std::optional<DocumentListing::Rows> DocumentListing::rowCount() {
  if (documents_.hasRecordFilter()) {
    // The search kept exactly the rows the record filter shows: those
    // within the scope and filter, not hidden. A change since, here or on
    // another station, can only hide some of them (deleted, or no longer
    // within the filter): they are the most there can be, and no walk of
    // every hit counts them anew. Another order or scope, and they are walked.
    if (!searched_ || documents_.orderNumber() != searched_->order ||
        documents_.scopeTop() != searched_->top || documents_.scopeBottom() != searched_->bottom ||
        documents_.orders().recordFilter().size() != searched_->rows ||
        searched_->rows > std::size_t(std::numeric_limits<int>::max()))
      return std::nullopt;
    return Rows{static_cast<int>(searched_->rows), documents_.settledChangeStamp() != searched_->stamp};
  }
  if (countedFrom_.isEmpty() || documents_.orderNumber() != listedOrder_) return std::nullopt;
  // Only while the table is as this listing left it.
  const std::optional<xbase::Value> scope =
      prefix_.isNull() ? std::nullopt : std::optional(xbase::Value(prefix_));
  if (documents_.scopeTop() != scope || documents_.scopeBottom() != scope) return std::nullopt;
  // The documents from the date on, as the listing kept them, while the index is as it was.
  if (const auto members = documents_.orders().runMembers(); members.ok() && members.value() &&
                                                             *members.value() <= std::size_t(std::numeric_limits<int>::max()))
    return Rows{static_cast<int>(*members.value()), xbase::settings().deletedHidden};
  // The rows are the same in any order: they are counted in the order keyed
  // on the filtered date, through a work area of its own, so the listed
  // table keeps its order, scope and position.
  if (!keys_) keys_ = data::TableClass::make<data::DOCUMENTI>();
  data::DOCUMENTI& keys = *keys_;
  if (!keys.USED() || !keys.setOrder(listingOrder(!prefix_.isNull(), countedSort_)).ok() ||
      !isDateKey(keys.orderKeyExpression(), !prefix_.isNull(), dateField(countedSort_)) ||
      !keys.keysOnIndex())
    return std::nullopt;
  const QString from = countedFrom_.dtos();
  auto rowsOf = [](xbase::Result<std::uint32_t> count) {
    return count.ok() && count.value() <= std::numeric_limits<int>::max()
               ? std::optional(Rows{static_cast<int>(count.value()), xbase::settings().deletedHidden})
               : std::nullopt;
  };
  if (prefix_.isNull()) {
    keys.setScopeTop(xbase::Value(from));
    keys.setScopeBottom(std::nullopt);
    return rowsOf(keys.indexKeyCount());
  }
  // Code by code under the prefix: the keys from the code followed by the
  // date on. Every date character is a digit or a blank, below ':', so the
  // code followed by ':' starts the next code's keys. All on the index,
  // under one lock.
  const int length = codeLength();
  const xbase::OrderSet::ReadSpan span = keys.orders().readSpan();
  std::uint32_t rows = 0;
  QString next = prefix_;
  for (;;) {
    keys.setScopeTop(xbase::Value(next));
    keys.setScopeBottom(xbase::Value(prefix_));
    const auto key = keys.orders().firstKeyInScope();
    if (!key.ok()) return std::nullopt;
    if (!key.value()) break;
    const QString code = key.value()->toString().left(length);
    if (code.size() != length) return std::nullopt;
    keys.setScopeTop(xbase::Value(code + from));
    keys.setScopeBottom(xbase::Value(code));
    const auto count = keys.indexKeyCount();
    if (!count.ok()) return std::nullopt;
    rows += count.value();
    next = code + u':';
  }
  return rowsOf(rows);
}

void DocumentListing::setScope(xbase::Date from) {
  if ((prefix_.isNull() && from.isEmpty()) || withoutIndex_) return documents_.clearScope();
  documents_.setScopeTop(xbase::Value(prefix_ + (from.isEmpty() ? QString() : from.dtos())));
  documents_.setScopeBottom(prefix_.isNull() ? std::nullopt : std::optional(xbase::Value(prefix_)));
}

bool DocumentListing::SETTAFILTRO(const ListingChoices& choices) {
  documents_.suspendNotification();
  searched_.reset();
  const QString previous = filterText_;
  filterText_ = filterExpressionText(choices);
  const bool changed = filterText_ != previous;
  ListingChoices onRecords = choices;
  countedFrom_ = {};
  documents_.orders().clearKeyTest();
  if (listed_) {
    const bool bound = dateBoundsTheScope(choices);
    setScope(bound ? choices.fromDate : xbase::Date());
    if (bound) {
      onRecords.fromDate = {};
    } else if (keyEndsWithTheDate(choices)) {
      // Several codes under the prefix, each with its run of dates: the
      // date is tested on each key before its record is read, and the
      // condition still tests the records the keys let through.
      const QByteArray from = choices.fromDate.dtos().toLatin1();
      const qsizetype at = codeLength();
      documents_.orders().setKeyTest(documents_.orderNumber(), [from, at](QByteArrayView key) {
        return key.size() >= at + from.size() &&
               std::memcmp(key.data() + at, from.constData(), from.size()) >= 0;
      });
    }
    if (!bound && !withoutIndex_ && datesSortAsText(choices.fromDate) && !choices.openExpiryOnly &&
        choices.subjectCode.isEmpty()) {
      countedFrom_ = choices.fromDate;
      countedSort_ = choices.sort == u"3" ? QStringLiteral("3") : QStringLiteral("2");
    }
  }
  // A category listed in another order than by the date: the documents
  // from the date on, code by code, come from the order keyed on it, so
  // that the walk reads only theirs.
  const int dated = listingOrder(true, countedSort_);
  if (!countedFrom_.isEmpty() && !prefix_.isNull() && !keyEndsWithTheDate(choices) &&
      isDateKey(documents_.orders().orderKeyExpression(dated), true, dateField(countedSort_)))
    (void)documents_.orders().keepRunMembers(dated, xbase::Value(prefix_), codeLength() - int(prefix_.size()),
                                             xbase::Value(countedFrom_.dtos()), kMostRunMembers);
  // The condition changes only with its text; what the scope took over is
  // not part of it. Without the index the prefix is part of it.
  const bool prefixTested = listed_ && withoutIndex_ && !prefix_.isEmpty();
  QString text = filterExpressionText(onRecords);
  if (prefixTested) text = prefixCondition(prefix_) + (text.isEmpty() ? QString() : QStringLiteral(" .AND. ") + text);
  if (text != tableFilterText_) {
    tableFilterText_ = text;
    if (text.isEmpty())
      documents_.clearFilter();
    else if (!prefixTested)
      documents_.setFilter(filterCondition(onRecords));
    else
      documents_.setFilter(xbase::Condition(
          [prefix = prefix_, choices = filterCondition(onRecords)](const xbase::Navigator& record) {
            return record.fieldGet(u"TIPODOC").valueOr(xbase::Value()).toString().startsWith(prefix) &&
                   (!choices || choices(record));
          }));
  }
  (void)documents_.goTop();
  documents_.resetNotification();  // this call's own
  documents_.resetNotification();  // the listing's, which SETTAFILTRO resumes
  documents_.notify(xbase::Notification::FileChange);
  return changed;
}

bool DocumentListing::searchReadsRecords() {
  return !documents_.fullTextInStepNow();
}

SearchOutcome DocumentListing::BUTTONCERCA(const QString& text, xbase::Date date, const QString& sort,
                                           const SearchRun& run) {
  documents_.suspendNotification();
  // No move first: the search goes to its hits by number, and the listing
  // goes to its first row after it whatever it found.
  searched_.reset();
  // Taken before the search: a change meanwhile tells against its count.
  const auto stamp = documents_.settledChangeStamp();
  std::vector<std::uint32_t> found;
  const auto search = [&] { found = documents_.S_FIND(text, date, sort); };
  if (run)
    run(search);
  else
    search();
  documents_.resetNotification();
  // A search that could not look everywhere it should says why: the hits
  // it has are shown all the same, and no hits from an index that could
  // not serve it are not "nothing found".
  const QString error = wordIndexSearchFailure(documents_);
  if (!found.empty()) {
    // Every hit it answered is a row: one the index answered for stands
    // for its record, and one of an index out of step was checked on its
    // record (words, scope, filter, not hidden). The rows are those of the
    // order while it holds every record's key once.
    if (stamp && documents_.searchErrorText().isEmpty() && (documents_.ordersInStep() || listedWithoutIndex()))
      searched_ = SearchResult{documents_.orderNumber(), documents_.scopeTop(), documents_.scopeBottom(),
                               found.size(), *stamp};
    // The grid hears of its new rows once, with the table at their top:
    // each telling costs it a reset of every row's place.
    documents_.suspendNotification();
    documents_.setRecordFilter(std::move(found));
    (void)documents_.goTop();
    documents_.resetNotification();
    documents_.notify(xbase::Notification::FileChange);
    return {true, error.isEmpty() ? Notice() : Notice{QString(), error}};
  }
  // The search moved through its hits: back to where the listing starts.
  (void)documents_.goTop();
  documents_.notify(xbase::Notification::RecordChange);
  // One the index could not serve found nothing to say; one it served
  // out of step found nothing where it could look.
  if (!documents_.searchErrorText().isEmpty()) return {false, {QString(), error}};
  Notice nothing{texts::text(1024), texts::text(1163) + xbase::text::trimBoth(text)};
  if (!error.isEmpty()) nothing.text += u'\n' + error;
  return {false, nothing};
}

}  // namespace archive
