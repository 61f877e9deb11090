#include "services/lookups.h"

#include "data/write_refusal.h"
#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"
#include "platform/xbase/work_areas.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace {

constexpr LookupArea kAreas[12] = {
    {"GRSOGG", "GRSOGG", true},     {"GRCATEG", "GRCATEG", true},   {"GRUTENTI", "GRUTENTI", true},
    {"UTENTIGR", "UTENTIGR", true}, {"DOCUMENT", "DOCUMENT", true}, {"LOGFILE", "LOGFILE", false},
    {"POSTA", "POSTA", true},       {"GRUPP", "GRUPP", true},       {"GRUPP1", "GRUPP1", true},
    {"GRUPP2", "GRUPP2", true},     {"UTENTI", "UTENTE", true},     {"CONTATORI", "LKCONTATORI", false},
};

}  // namespace

const LookupArea (&LOOKUPAREAS())[12] {
  return kAreas;
}

bool OPENLOOKUPS() {
  xbase::WorkAreas& areas = programWorkAreas();
  for (const LookupArea& area : kAreas) {
    // Each table is read at its first use; its DBF is held open from now
    // on, so that nobody opens it exclusively while this program runs.
    const auto opened = areas.reserve(QString::fromLatin1(area.file), QString::fromLatin1(area.alias),
                                      {.shared = true, .readOnly = area.readOnly});
    // The alias must be the one asked for: a taken alias would make the
    // lookups read another table.
    if (!opened.ok() ||
        areas.aliasOf(opened.value()).compare(QLatin1String(area.alias), Qt::CaseInsensitive) != 0) {
      if (opened.ok()) (void)areas.close(opened.value());
      MESSAGGIO(texts::text(1138), texts::text(1335));
      return false;
    }
  }
  // Held now, none of them gains or loses its index while the program runs.
  areas.noteReservedTablesWithoutIndex();
  return true;
}

void CLOSELOOKUPS() {
  for (const LookupArea& area : kAreas) (void)programWorkAreas().close(QString::fromLatin1(area.alias));
}

xbase::Table* LOOKUPAREA(const char* alias) {
  return programWorkAreas().table(QString::fromLatin1(alias));
}

namespace {
constexpr const char16_t* kCategoryAliases[] = {u"GRUPP", u"GRUPP1", u"GRUPP2"};
}  // namespace

data::CategoryLists lookupCategoryLists() {
  return data::CategoryLists(
      [](int level) { return programWorkAreas().image(QStringView(kCategoryAliases[level - 1])); });
}

bool categoryLookupsOpen() {
  return std::all_of(std::begin(kCategoryAliases), std::end(kCategoryAliases), [](const char16_t* alias) {
    return programWorkAreas().areaOf(QStringView(alias)) != 0;
  });
}

std::optional<xbase::FileStamp> lookupCategoryStamp(int level, bool lastLook) {
  if (level < 1 || level > 3) return std::nullopt;
  const QStringView alias(kCategoryAliases[level - 1]);
  return lastLook ? programWorkAreas().lastSettledFileStamp(alias)
                  : programWorkAreas().settledFileStamp(alias);
}

bool OPENSOGGETTILK() {
  if (programWorkAreas().areaOf(u"SOGGETTILK") != 0) return true;
  return programWorkAreas()
      .reserve(QStringLiteral("SOGGETTI"), QStringLiteral("SOGGETTILK"), {.shared = true, .readOnly = true})
      .ok();
}

void CLOSESOGGETTILK() {
  (void)programWorkAreas().close(u"SOGGETTILK");
}

namespace {

// The row written, or why not; `log` stays null when the log is not open.
xbase::Status appendLogRow(const QString& code, const QString& text, xbase::Table*& log) {
  xbase::WorkAreas& areas = programWorkAreas();
  if (xbase::Status selected = areas.select(u"LOGFILE"); !selected.ok()) return selected;
  log = areas.current();
  // The row reaches the file with its fields in one write, under the
  // append's lock, taken when it is written.
  xbase::Status status = log->appendOnCommit();
  const QDate today = QDate::currentDate();
  if (status.ok()) status = log->fieldPut(u"NDOC", code);
  if (status.ok()) status = log->fieldPut(u"UTENTE", programState().CCURRENTUSER());
  if (status.ok()) status = log->fieldPut(u"ORA", QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  if (status.ok())
    status = log->fieldPut(u"DATALOG", xbase::Date::fromYmd(today.year(), today.month(), today.day()));
  if (status.ok()) status = log->fieldPut(u"TESTO", text);
  if (status.ok()) status = NETCOMMITAPPENDDOS();
  // A row not filled whole, or not written, is forgotten: nothing of it on the file.
  if (!status.ok()) log->dropChanges();
  if (const xbase::Status unlocked = log->unlockAll(); status.ok()) status = unlocked;
  return status;
}

}  // namespace

AccessLogRow writeAccessLogRow(const QString& code, const QString& text) {
  xbase::Table* log = nullptr;
  const xbase::Status status = appendLogRow(code, text, log);
  if (!log) return {};
  if (status.ok()) return {AccessLogRow::Fate::Written, log->path(), {}};
  // Held elsewhere past the wait: the append's retries gave up on the lock.
  if (status.code() == xbase::StatusCode::Locked) return {AccessLogRow::Fate::Missing, log->path(), {}};
  return {AccessLogRow::Fate::Refused, log->path(),
          messages::writeFailureText(log->path(), data::writeRefusalReason(*log, status))};
}

bool AGGIUNGILOG(const QString&, const QString& code, const QString& text) {
  const AccessLogRow::Fate fate = writeAccessLogRow(code, text).fate;
  return fate == AccessLogRow::Fate::Written || fate == AccessLogRow::Fate::Missing;
}

QString logAccessFailure(const QString& code, const QString& text) {
  return writeAccessLogRow(code, text).failure;
}

void logAccess(const QString& code, const QString& text) {
  if (const QString failure = logAccessFailure(code, text); !failure.isEmpty())
    MESSAGGIO(QStringLiteral("Errore"), failure);
}
