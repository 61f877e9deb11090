#include "archive/document_listing.h"

#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "shell/services/shell_messages.h"

#include <QCursor>
#include <QGuiApplication>

namespace archive {

namespace {

constexpr int kSubjectCodeLength = 6;

// The wait pointer for the length of a search, when there is a screen.
class WaitPointer {
 public:
  WaitPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)), shown_ = true;
  }
  ~WaitPointer() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }

 private:
  bool shown_ = false;
};

}  // namespace

int listingOrder(bool withinCategory, const QString& sort) {
  const int offset = sort == u"1" ? 0 : sort == u"2" ? 1 : 2;
  return (withinCategory ? 4 : 1) + offset;
}

QString searchDateLabel(const QString& sort) {
  return sort == u"3" ? QStringLiteral("Scadenza") : QStringLiteral("Data documento:");
}

QString paddedSubjectCode(const QString& typed) {
  return typed.leftJustified(kSubjectCodeLength, u' ');
}

QString subjectNameOf(const QString& typedCode) {
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  if (!subjects->USED()) return {};
  const auto found = subjects->seek(xbase::Value(paddedSubjectCode(typedCode)));
  if (!found.ok() || !found.value()) return {};
  return xbase::text::trimRight(subjects->FIELDGET(u"DESCRIZ_SU").toString());
}

QString filterExpressionText(const ListingChoices& choices) {
  QStringList parts;
  if (!choices.fromDate.isEmpty()) {
    const QString field = choices.sort == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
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
  const QString dateField = choices.sort == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
  const bool openOnly = choices.openExpiryOnly;
  const bool bySubject = !choices.subjectCode.isEmpty();
  const QString subject = paddedSubjectCode(choices.subjectCode);
  if (from.isEmpty() && !openOnly && !bySubject) return {};
  return xbase::Condition([=](const xbase::Navigator& record) {
    if (!from.isEmpty() && record.fieldGet(dateField).valueOr(xbase::Value()).toDate() < from) return false;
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
  (void)documents_.goTop();
  listed_ = true;
  prefix_ = prefix;
  (void)documents_.setOrder(listingOrder(!prefix.isNull(), choices.sort));
  setScope({});
  SETTAFILTRO(choices);
}

bool DocumentListing::dateBoundsTheScope(const ListingChoices& choices) const {
  // DTOS sorts as the dates only for four-digit years; an empty date is no bound.
  if (!listed_ || choices.fromDate.year() < 1 || choices.fromDate.year() > 9999) return false;
  // A shorter prefix (a category, a group) spans several TIPODOC codes, each
  // with its own run of dates: no single range holds the rows.
  if (!prefix_.isNull()) {
    const int codeLength = documents_.fieldDef(documents_.fieldPos(u"TIPODOC")).length;
    if (codeLength <= 0 || prefix_.size() != codeLength) return false;
  }
  const QString field = choices.sort == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
  const QString key = (prefix_.isNull() ? QString() : QStringLiteral("_FIELD->TIPODOC+")) +
                      QStringLiteral("dtos(_FIELD->") + field + u')';
  QString actual = documents_.orderKeyExpression();
  actual.remove(u' ');
  return actual.compare(key, Qt::CaseInsensitive) == 0;
}

void DocumentListing::setScope(xbase::Date from) {
  if (prefix_.isNull() && from.isEmpty()) return documents_.clearScope();
  documents_.setScopeTop(xbase::Value(prefix_ + (from.isEmpty() ? QString() : from.dtos())));
  documents_.setScopeBottom(prefix_.isNull() ? std::nullopt : std::optional(xbase::Value(prefix_)));
}

bool DocumentListing::SETTAFILTRO(const ListingChoices& choices) {
  documents_.suspendNotification();
  const QString previous = filterText_;
  filterText_ = filterExpressionText(choices);
  const bool changed = filterText_ != previous;
  ListingChoices onRecords = choices;
  if (listed_) {
    const bool bound = dateBoundsTheScope(choices);
    setScope(bound ? choices.fromDate : xbase::Date());
    if (bound) onRecords.fromDate = {};
  }
  // The condition changes only with its text; what the scope took over is
  // not part of it.
  if (const QString text = filterExpressionText(onRecords); text != tableFilterText_) {
    tableFilterText_ = text;
    if (text.isEmpty())
      documents_.clearFilter();
    else
      documents_.setFilter(filterCondition(onRecords));
  }
  (void)documents_.goTop();
  documents_.resetNotification();  // this call's own
  documents_.resetNotification();  // the listing's, which SETTAFILTRO resumes
  documents_.notify(xbase::Notification::FileChange);
  return changed;
}

bool DocumentListing::BUTTONCERCA(const QString& text, xbase::Date date, const QString& sort) {
  WaitPointer wait;
  documents_.suspendNotification();
  (void)documents_.goTop();
  std::vector<std::uint32_t> found = documents_.S_FIND(text, date, sort);
  documents_.resetNotification();
  // A search that could not read everything it should says why: the hits
  // it has are shown all the same, and no hits are not "nothing found".
  const QString error = documents_.searchErrorText();
  if (!found.empty()) {
    documents_.setRecordFilter(std::move(found));
    (void)documents_.goTop();
    documents_.notify(xbase::Notification::FileChange);
    if (!error.isEmpty()) MESSAGGIO(error);
    return true;
  }
  // The search moved through its hits: back to where the listing starts.
  (void)documents_.goTop();
  if (!error.isEmpty())
    MESSAGGIO(error);
  else
    MESSAGGIO(QStringLiteral("Attenzione"),
              QStringLiteral("Nessun record trovato per:") + xbase::text::trimBoth(text));
  documents_.notify(xbase::Notification::RecordChange);
  return false;
}

}  // namespace archive
