#include "archive_core/page_save.h"

#include "archive_core/order_damage_notice.h"
#include "data/category_lists.h"
#include "data/record_since_read.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/file_stamp.h"
#include "platform/xbase/locks.h"
#include "services/netlock.h"
#include "services/stored_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace archive {

namespace {

constexpr QLatin1StringView kJournalExtension(".pgj");
constexpr QLatin1StringView kJournalMark("OXPJ1");

QString inUse() {
  return QStringLiteral("Database in uso, Riprovo?");
}

QString fixedCode(const QString& code) {
  return data::fixedWidth(code, 10);
}

bool samePage(const StoredPageRow& stored, const PageRow& wanted) {
  return stored.NOMEFILE.trimmed() == wanted.NOMEFILE.trimmed() &&
         stored.NOMEDOC.trimmed() == wanted.NOMEDOC.trimmed() &&
         stored.NUMPAGINA.trimmed() == wanted.NUMPAGINA.trimmed();
}

// Deletes the current page row, held locked. True when the file holds it
// deleted: a deletion whose keys a damaged index refused stands all the same
// (the record is written before its keys), which a reading anew tells.
bool deleteRow(data::IMMAGINI& rows) {
  const std::uint32_t record = rows.recNo();
  if (rows.delete_().ok() && rows.commit().ok()) return true;
  rows.dropHeldWrites();
  return rows.goTo(record).ok() && rows.recNo() == record && rows.deleted();
}

// --- the journal ---

QString journalPath(const QString& tablePath, const QString& code) {
  const QFileInfo table(tablePath);
  return QDir(table.absolutePath())
      .filePath(table.completeBaseName() + QLatin1Char('.') + code.trimmed() + kJournalExtension);
}

// The documents whose journal a listing of the table's folder shows.
QStringList journalCodes(const QString& tablePath, const QStringList& listing) {
  const QString prefix = QFileInfo(tablePath).completeBaseName() + QLatin1Char('.');
  QStringList codes;
  for (const QString& entry : listing)
    if (entry.size() > prefix.size() + kJournalExtension.size() &&
        entry.startsWith(prefix, Qt::CaseInsensitive) &&
        entry.endsWith(kJournalExtension, Qt::CaseInsensitive))
      codes << entry.mid(prefix.size(), entry.size() - prefix.size() - kJournalExtension.size());
  return codes;
}

QByteArray encoded(const QString& text) {
  return text.toUtf8().toPercentEncoding(" ");
}
QString decoded(const QByteArray& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

struct Journal {
  std::vector<PageRow> pages;
  QStringList erase;
};

QByteArray journalBytes(const QString& code, const Journal& journal) {
  QByteArray bytes = QByteArray(kJournalMark.data(), kJournalMark.size()) + '\n';
  bytes += "C\t" + encoded(code) + '\n';
  for (const PageRow& page : journal.pages)
    bytes +=
        "P\t" + encoded(page.NUMPAGINA) + '\t' + encoded(page.NOMEFILE) + '\t' + encoded(page.NOMEDOC) + '\n';
  for (const QString& name : journal.erase) bytes += "E\t" + encoded(name) + '\n';
  return bytes + "END\n";
}

// A journal of `code` as written whole; nothing for another or a torn one.
std::optional<Journal> parseJournal(const QByteArray& bytes, const QString& code) {
  const QList<QByteArray> lines = bytes.split('\n');
  if (lines.size() < 3 || lines.front() != QByteArrayView(kJournalMark) || !lines.contains("END")) return {};
  Journal journal;
  bool ours = false;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> parts = line.split('\t');
    if (parts.front() == "C" && parts.size() == 2) ours = decoded(parts[1]).trimmed() == code.trimmed();
    if (parts.front() == "P" && parts.size() == 4)
      journal.pages.push_back({decoded(parts[1]), decoded(parts[2]), decoded(parts[3])});
    if (parts.front() == "E" && parts.size() == 2) journal.erase << decoded(parts[1]);
  }
  if (!ours) return {};
  return journal;
}

// A journal this process holds: its first byte locked from its making (or
// finding) until it is erased, so that nobody else finishes the save.
class HeldJournal {
 public:
  explicit HeldJournal(QString path) : path_(std::move(path)) {}
  ~HeldJournal() { file_.close(); }  // the lock goes with the descriptor

  // Written whole under another name, made durable, then given its name
  // (over a journal held here, which it replaces).
  xbase::Status write(const QString& code, const Journal& journal) {
    const QString making = path_ + QStringLiteral(".new");
    auto opened = xbase::FileHandle::open(making, xbase::FileHandle::Access::ReadWrite,
                                          xbase::FileHandle::Creation::CreateOrTruncate);
    if (!opened.ok()) return xbase::files::statusOf(opened);
    xbase::FileHandle file = std::move(opened).value();
    xbase::Status status = xbase::locks::tryLock(file.fd(), 0, 1, xbase::locks::Mode::Exclusive);
    const QByteArray bytes = journalBytes(code, journal);
    if (status.ok()) status = file.writeAll(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (status.ok() && ::fsync(file.fd()) != 0) status = xbase::systemError(QStringLiteral("fsync"), making);
    if (status.ok() &&
        std::rename(QFile::encodeName(making).constData(), QFile::encodeName(path_).constData()) != 0)
      status = xbase::systemError(QStringLiteral("rename"), path_);
    if (!status.ok()) {
      file.close();
      QFile::remove(making);
      return status;
    }
    file_ = std::move(file);
    return status;
  }

  // The journal left by a saver that is gone: held here once nobody else
  // holds it and it still bears its name (a finisher before may have erased it).
  // `absent` tells that none bears the name.
  std::optional<Journal> take(const QString& code, bool* absent = nullptr) {
    auto opened = xbase::FileHandle::open(path_, xbase::FileHandle::Access::ReadWrite);
    if (absent)
      *absent = !opened.ok() && xbase::files::statusOf(opened).code() == xbase::StatusCode::NotFound;
    if (!opened.ok()) return {};
    file_ = std::move(opened).value();
    struct stat held {};
    if (!xbase::locks::tryLock(file_.fd(), 0, 1, xbase::locks::Mode::Exclusive).ok() ||
        ::fstat(file_.fd(), &held) != 0 || held.st_nlink == 0) {
      file_.close();
      return {};
    }
    QByteArray bytes(static_cast<qsizetype>(held.st_size), '\0');
    const auto read = file_.readSome(0, bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (!read.ok()) {
      file_.close();
      return {};
    }
    bytes.truncate(static_cast<qsizetype>(read.value()));
    std::optional<Journal> journal = parseJournal(bytes, code);
    if (!journal) erase();  // never written whole: no save stands on it
    return journal;
  }

  bool held() const { return file_.isOpen(); }
  // The save stands: the journal goes, then its lock.
  void erase() {
    QFile::remove(path_);
    file_.close();
  }

 private:
  QString path_;
  xbase::FileHandle file_;
};

// --- the writes ---

// One save's writes, and what it did, for taking them back.
class RowsWriter {
 public:
  RowsWriter(data::IMMAGINI& rows, const QString& code, const RetryQuestion& retry)
      : rows_(rows), code_(fixedCode(code)), retry_(retry) {}
  ~RowsWriter() { (void)rows_.unlockAll(); }  // releasing locks only: every write is settled

  // Each of `records` locked, asked about while another station holds it.
  bool lock(const std::vector<std::uint32_t>& records, QString& reason) {
    for (const std::uint32_t record : records) {
      for (;;) {
        if (rows_.goTo(record).ok() && rows_.recNo() == record && NETLOCK(rows_, kRecordLock)) break;
        if (!retry_ || !retry_(inUse())) {
          reason = busyText();
          return false;
        }
      }
    }
    return true;
  }

  xbase::Status remove(std::uint32_t record) {
    if (!rows_.goTo(record).ok() || rows_.recNo() != record) return notFound(record);
    if (rows_.deleted()) return {};
    if (!deleteRow(rows_)) return xbase::Status(xbase::StatusCode::IoError, rows_.path());
    removed_.push_back(record);
    return {};
  }

  xbase::Status rewrite(const StoredPageRow& old, const PageRow& page) {
    if (!rows_.goTo(old.record).ok() || rows_.recNo() != old.record) return notFound(old.record);
    xbase::Status status = writePageRow(rows_, code_, page);
    if (!status.ok()) {
      rows_.dropHeldWrites();
      return status;
    }
    rewritten_.push_back(old);
    return {};
  }

  // The rows together: one append span, their keys in one index lock span;
  // a run that fails leaves none of its rows.
  xbase::Status append(const std::vector<PageRow>& pages) {
    for (;;) {
      rows_.startAppendBatch();
      xbase::Status status;
      for (const PageRow& page : pages) {
        if (status.ok()) status = rows_.appendOnCommit();
        if (status.ok()) status = writePageRow(rows_, code_, page);
      }
      if (status.ok()) status = rows_.writeAppendBatch();
      const auto count = static_cast<std::uint32_t>(pages.size());
      if (status.ok()) {
        for (std::uint32_t n = 0; n < count; ++n) appended_.push_back(rows_.recNo() - count + 1 + n);
        return status;
      }
      // A run whose bytes reached the file and whose keys did not stands
      // on its last row: its rows, still locked here, go again.
      std::vector<std::uint32_t> run;
      if (!rows_.eof())
        for (std::uint32_t n = 0; n < count && n < rows_.recNo(); ++n) run.push_back(rows_.recNo() - n);
      rows_.dropAppendBatch();
      rows_.dropHeldWrites();
      for (const std::uint32_t record : run)
        if (rows_.goTo(record).ok() && rows_.fieldText(u"CODICE") == code_ && rows_.isRecordLocked(record))
          (void)deleteRow(rows_);
      if (status.code() != xbase::StatusCode::Locked || !retry_ || !retry_(inUse())) return status;
    }
  }

  // Takes back every write made: true when the rows are as they were.
  bool takeBack() {
    bool whole = true;
    for (const std::uint32_t record : appended_) whole = rows_.goTo(record).ok() && deleteRow(rows_) && whole;
    for (const StoredPageRow& old : rewritten_) {
      const bool back = rows_.goTo(old.record).ok() &&
                        writePageRow(rows_, code_, {old.NUMPAGINA, old.NOMEFILE, old.NOMEDOC}).ok();
      if (!back) rows_.dropHeldWrites();
      whole = back && whole;
    }
    for (const std::uint32_t record : removed_) {
      const bool back = rows_.goTo(record).ok() && rows_.recall().ok() && rows_.commit().ok();
      if (!back) rows_.dropHeldWrites();
      whole = back && whole;
    }
    return whole;
  }

  // Why a write failed, for the user.
  QString reason(const xbase::Status& status) const { return writeRefusalReason(rows_, status); }
  // The rows held by another station: "RECORD NON BLOCCATO" and the table.
  QString busyText() const { return data::tableHeldText(rows_); }

 private:
  xbase::Status notFound(std::uint32_t record) const {
    return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("%1 #%2").arg(rows_.path()).arg(record));
  }

  data::IMMAGINI& rows_;
  QString code_;
  const RetryQuestion& retry_;
  std::vector<std::uint32_t> removed_;
  std::vector<StoredPageRow> rewritten_;
  std::vector<std::uint32_t> appended_;
};

// Erases the page files of `names` that no wanted row names.
void eraseFiles(const QString& imageFolder, const QStringList& names, const std::vector<PageRow>& wanted) {
  QSet<QString> kept;
  for (const PageRow& page : wanted) kept.insert(page.NOMEFILE.trimmed());
  for (const QString& name : names) {
    if (kept.contains(name.trimmed())) continue;
    const QString file = existingStoredFile(imageFolder, name.trimmed());
    if (!file.isEmpty()) QFile::remove(file);
  }
}

struct Saving {
  data::IMMAGINI& rows;
  QString code;
  const std::vector<StoredPageRow>& stored;
  const std::vector<PageRow>& wanted;
  QString imageFolder;
  const RetryQuestion& retry;
  HeldJournal& journal;
  QStringList erase;  // page files to erase once the rows stand
  // Whether the journal held gives `wanted` (a save finished for another);
  // one held that gives other rows is written anew before any row.
  bool journalGivesWanted = false;
};

PageRowsSaved save(Saving& saving) {
  PageRowsSaved saved;
  const PageRowsPlan plan = planPageRows(saving.stored, saving.wanted);
  for (const StoredPageRow& row : saving.stored) saving.erase << row.NOMEFILE.trimmed();
  saving.erase.removeDuplicates();
  if (plan.writes() == 0) {
    eraseFiles(saving.imageFolder, saving.erase, saving.wanted);
    if (saving.journal.held()) saving.journal.erase();
    saved.stood = true;
    return saved;
  }
  // An index known damaged takes no row: told as a write that meets it.
  if (const QString damaged = knownDamageText(saving.rows); !damaged.isEmpty()) {
    saved.reason = damaged;
    return saved;
  }
  RowsWriter writer(saving.rows, saving.code, saving.retry);
  std::vector<std::uint32_t> touched;
  for (const std::uint32_t record : plan.removed) touched.push_back(record);
  for (const auto& [record, page] : plan.rewritten) touched.push_back(record);
  if (!writer.lock(touched, saved.reason)) {
    saved.busy = true;
    return saved;
  }
  if (saving.journal.held() ? !saving.journalGivesWanted : plan.writes() > 1 || !saving.erase.isEmpty()) {
    if (const xbase::Status status = saving.journal.write(saving.code, {saving.wanted, saving.erase});
        !status.ok()) {
      saved.reason = status.message();
      return saved;
    }
  }
  xbase::writeCheckpoint("page journal");
  xbase::Status status;
  for (const std::uint32_t record : plan.removed)
    if (status.ok()) status = writer.remove(record);
  for (const auto& [record, page] : plan.rewritten) {
    if (!status.ok()) break;
    for (const StoredPageRow& old : saving.stored)
      if (old.record == record) status = writer.rewrite(old, page);
  }
  if (status.ok() && !plan.appended.empty()) status = writer.append(plan.appended);
  if (!status.ok()) {
    saved.busy = status.code() == xbase::StatusCode::Locked;
    saved.reason = saved.busy ? writer.busyText() : writer.reason(status);
    // Taken back whole, the save never was; else its journal finishes it.
    saved.unchanged = writer.takeBack();
    if (saved.unchanged && saving.journal.held()) saving.journal.erase();
    return saved;
  }
  xbase::writeCheckpoint("page rows");
  eraseFiles(saving.imageFolder, saving.erase, saving.wanted);
  if (saving.journal.held()) saving.journal.erase();
  saved.stood = true;
  saved.unchanged = false;
  return saved;
}

}  // namespace

xbase::Status writePageRow(xbase::Table& rows, const QString& code, const PageRow& page) {
  const std::pair<QStringView, QString> fields[] = {{u"CODICE", code},
                                                    {u"NOMEDOC", page.NOMEDOC},
                                                    {u"NOMEFILE", page.NOMEFILE},
                                                    {u"NUMPAGINA", page.NUMPAGINA}};
  const xbase::Status status = data::putFieldValues(rows, fields);
  return status.ok() ? rows.commit() : status;
}

PageRowsPlan planPageRows(const std::vector<StoredPageRow>& stored, const std::vector<PageRow>& wanted) {
  PageRowsPlan plan;
  std::vector<bool> storedUsed(stored.size(), false), wantedMet(wanted.size(), false);
  // A row that holds its page as wanted stays.
  for (std::size_t w = 0; w < wanted.size(); ++w)
    for (std::size_t s = 0; s < stored.size(); ++s)
      if (!storedUsed[s] && samePage(stored[s], wanted[w])) {
        storedUsed[s] = wantedMet[w] = true;
        break;
      }
  // A page renamed or renumbered keeps its file's row.
  for (std::size_t w = 0; w < wanted.size(); ++w)
    for (std::size_t s = 0; s < stored.size() && !wantedMet[w]; ++s)
      if (!storedUsed[s] && stored[s].NOMEFILE.trimmed() == wanted[w].NOMEFILE.trimmed()) {
        storedUsed[s] = wantedMet[w] = true;
        plan.rewritten.emplace_back(stored[s].record, wanted[w]);
      }
  // A page of a new file takes a row no page keeps, in page order, else a new one.
  std::size_t s = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (wantedMet[w]) continue;
    while (s < stored.size() && storedUsed[s]) ++s;
    if (s < stored.size()) {
      storedUsed[s] = true;
      plan.rewritten.emplace_back(stored[s].record, wanted[w]);
    } else {
      plan.appended.push_back(wanted[w]);
    }
  }
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (!storedUsed[i]) plan.removed.push_back(stored[i].record);
  return plan;
}

std::vector<StoredPageRow> pageRowsOf(data::IMMAGINI& rows, const QString& code) {
  std::vector<StoredPageRow> found;
  const xbase::Table::Walk walk(rows, true);
  const QString key = fixedCode(code);
  if (!rows.seek(xbase::Value(key), true).ok()) return found;
  while (!rows.eof() && rows.fieldText(u"CODICE") == key) {
    found.push_back({rows.recNo(), key, rows.fieldText(u"NOMEFILE"), rows.fieldText(u"NUMPAGINA"),
                     rows.fieldText(u"NOMEDOC")});
    if (!rows.skip(1).ok()) break;
  }
  return found;
}

int lastPageNumberOf(data::IMMAGINI& rows, const QString& code) {
  const int order = rows.orderNumber();
  const QString key = fixedCode(code);
  int last = 0;
  if (rows.setOrder(0).ok()) {
    const xbase::Table::Walk walk(rows);
    for (auto status = rows.goTop(); status.ok() && !rows.eof(); status = rows.skip(1))
      if (rows.fieldText(u"CODICE") == key)
        last = std::max(last, rows.fieldText(u"NUMPAGINA").trimmed().toInt());
  }
  (void)rows.setOrder(order);
  return last;
}

PageRowsSaved savePageRows(data::IMMAGINI& rows, const QString& code,
                           const std::vector<StoredPageRow>& stored, const std::vector<PageRow>& wanted,
                           const QString& imageFolder, const RetryQuestion& retry, bool journalMayStand) {
  HeldJournal journal(journalPath(rows.path(), code));
  QStringList erase;
  // A save of this document left unfinished: its files to erase go with this one's.
  if (journalMayStand)
    if (const std::optional<Journal> left = journal.take(code)) erase = left->erase;
  Saving saving{rows, code, stored, wanted, imageFolder, retry, journal, erase};
  return save(saving);
}

bool finishPageSave(data::IMMAGINI& rows, const QString& code, const QString& imageFolder) {
  HeldJournal journal(journalPath(rows.path(), code));
  bool absent = false;
  const std::optional<Journal> left = journal.take(code, &absent);
  if (!left) return absent;
  const std::vector<StoredPageRow> stored = pageRowsOf(rows, code);
  const RetryQuestion never;
  Saving saving{rows, code, stored, left->pages, imageFolder, never, journal, left->erase, true};
  return save(saving).stood;
}

void finishPageSaves(const QString& imageFolder) {
  const QString tablePath = data::TableClass::instantiate(u"IMMAGINI")->dataFilePath();
  const QStringList codes =
      journalCodes(tablePath, xbase::files::asLastListed(QFileInfo(tablePath).absolutePath()));
  if (codes.isEmpty()) return;
  auto rows = data::TableClass::make<data::IMMAGINI>();
  if (!rows->USED()) return;
  for (const QString& code : codes) (void)finishPageSave(*rows, code, imageFolder);
  (void)rows->close();  // every write committed and unlocked
}

QStringList pageFilesOfUnfinishedSave(const data::IMMAGINI& rows, const QString& code) {
  QStringList names;
  if (const auto pages = pagesOfUnfinishedSave(rows.path(), code))
    for (const PageRow& page : *pages) names << page.NOMEFILE.trimmed();
  return names;
}

namespace {

// A journal's pages in the order the table's index gives its rows.
std::vector<PageRow> inPageOrder(std::vector<PageRow> pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const PageRow& a, const PageRow& b) {
    return a.NUMPAGINA.trimmed().toInt() < b.NUMPAGINA.trimmed().toInt();
  });
  return pages;
}

std::optional<Journal> journalAt(const QString& path, const QString& code) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parseJournal(file.readAll(), code);
}

}  // namespace

std::optional<std::vector<PageRow>> pagesOfUnfinishedSave(const QString& tablePath, const QString& code) {
  std::optional<Journal> journal = journalAt(journalPath(tablePath, code), code);
  if (!journal) return {};
  return inPageOrder(std::move(journal->pages));
}

std::map<QString, std::vector<PageRow>> pagesOfUnfinishedSaves(const QString& tablePath) {
  std::map<QString, std::vector<PageRow>> saves;
  const QString folder = QFileInfo(tablePath).absolutePath();
  for (const QString& code : journalCodes(tablePath, xbase::files::listedAnew(folder)))
    if (auto pages = pagesOfUnfinishedSave(tablePath, code)) saves[fixedCode(code)] = std::move(*pages);
  return saves;
}

PageRowsAsSeen readPageRows(data::IMMAGINI& rows, const QString& code, const QString& imageFolder,
                            PageReading reading) {
  // Rows read between two equal looks at the table's file were read with
  // nobody writing it; a save writes rows only while its journal stands,
  // so with none standing after the first look no save was half written.
  // Looks within one tick of a write are equal for two writes alike: then
  // no journal standing after the read tells it too.
  PageRowsAsSeen seen;
  // A save left unfinished is finished here; one under way (or one that
  // cannot be finished) gives its new pages.
  const auto saveUnderWay = [&] {
    if (finishPageSave(rows, code, imageFolder)) return false;
    const auto pages = pagesOfUnfinishedSave(rows.path(), code);
    if (!pages) return false;  // its save stood meanwhile: the table gives its rows
    seen.fromTable = false;
    seen.rows.clear();
    for (const PageRow& page : *pages)
      seen.rows.push_back({0, fixedCode(code), page.NOMEFILE, page.NUMPAGINA, page.NOMEDOC});
    return true;
  };
  if (reading == PageReading::DocumentHeld) {
    if (!saveUnderWay()) seen.rows = pageRowsOf(rows, code);
    return seen;
  }
  std::optional<xbase::FileStamp> before =
      reading == PageReading::JustOpened ? rows.lastSettledFileStamp() : std::nullopt;
  if (!before) before = rows.fileStamp();
  for (int attempt = 0;; ++attempt) {
    if (saveUnderWay()) return seen;
    seen.rows = pageRowsOf(rows, code);
    const std::optional<xbase::FileStamp> after = rows.fileStamp();
    if (before && after && *before == *after &&
        (xbase::settled(*after) || !QFileInfo::exists(journalPath(rows.path(), code))))
      return seen;
    // Written meanwhile: once more, within bounds (a table written without
    // pause gives the last rows read).
    if (attempt == 3) return seen;
    before = after;
  }
}

}  // namespace archive
