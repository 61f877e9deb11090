#include "archive_core/page_save.h"

#include "archive_core/added_files.h"
#include "archive_core/order_damage_notice.h"
#include "data/category_lists.h"
#include "data/record_since_read.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/file_stamp.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"
#include "services/netlock.h"
#include "services/stored_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace archive {

namespace {

constexpr QLatin1StringView kJournalExtension(".pgj");
constexpr QLatin1StringView kJournalMark("OXPJ1");
// How long a reader waits for the page table another station holds, or a
// saver for a journal another holds, before it asks (a retried lock's seconds).
constexpr std::chrono::seconds kReadWait{5};

// This thread's lock waits bounded by those seconds from now (see lock_wait_cap.h).
xbase::LockWaitCap boundedWaits() {
  const auto end = std::chrono::steady_clock::now() + kReadWait;
  return xbase::LockWaitCap(end, end);
}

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

// The name a journal is written under before it is renamed to its own.
QString makingPath(const QString& journal) {
  return journal + QStringLiteral(".new");
}

// The document whose journal (or, with `extension`, another file of the
// journal's name) an entry of the table's folder is; empty when it is none.
QString journalCode(const QString& tablePath, const QString& entry,
                    const QString& extension = QString(kJournalExtension)) {
  const QString prefix = QFileInfo(tablePath).completeBaseName() + QLatin1Char('.');
  if (entry.size() <= prefix.size() + extension.size() || !entry.startsWith(prefix, Qt::CaseInsensitive) ||
      !entry.endsWith(extension, Qt::CaseInsensitive))
    return {};
  return entry.mid(prefix.size(), entry.size() - prefix.size() - extension.size());
}

// The documents whose journal a listing of the table's folder shows.
QStringList journalCodes(const QString& tablePath, const QStringList& listing) {
  QStringList codes;
  for (const QString& entry : listing)
    if (const QString code = journalCode(tablePath, entry); !code.isEmpty()) codes << code;
  return codes;
}

// Erases a journal in the making (makingPath()) that its saver, killed
// while writing it, left: never applied, nothing else takes it away. Only
// once its first byte can be had here: its writer holds it from before it
// writes it to its rename, so one written now stays. A writer that made
// or opened the file an instant before holding it waits for this look, and
// finds the file erased once it holds it: it makes it anew.
void eraseLeftMaking(const QString& path) {
  auto opened = xbase::FileHandle::open(path, xbase::FileHandle::Access::ReadWrite);
  if (!opened.ok()) return;
  const xbase::FileHandle file = std::move(opened).value();
  // Still under the name once held: a writer may have renamed it meanwhile.
  const xbase::locks::LockAtName locked =
      xbase::locks::lockAtName(file.fd(), path, 0, xbase::locks::Mode::Exclusive, std::nullopt);
  if (locked.status.ok() && !locked.gone) QFile::remove(path);
}  // the lock goes with the descriptor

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

// The check a journal ends with: its lines before the last and their digest.
QByteArray journalCheck(QByteArrayView lines, qsizetype count) {
  return QByteArray::number(count) + '\t' +
         QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex();
}

QByteArray journalBytes(const QString& code, const Journal& journal) {
  QByteArray bytes = QByteArray(kJournalMark.data(), kJournalMark.size()) + '\n';
  bytes += "C\t" + encoded(code) + '\n';
  for (const PageRow& page : journal.pages)
    bytes +=
        "P\t" + encoded(page.NUMPAGINA) + '\t' + encoded(page.NOMEFILE) + '\t' + encoded(page.NOMEDOC) + '\n';
  for (const QString& name : journal.erase) bytes += "E\t" + encoded(name) + '\n';
  return bytes + "END\t" + journalCheck(bytes, bytes.count('\n')) + '\n';
}

// What a journal's bytes are.
struct ParsedJournal {
  enum class Kind { Whole, Damaged } kind = Kind::Damaged;
  Journal journal;
};

// Whether `text` is a field as written: percent-encoded, printable, no tab.
bool encodedField(const QByteArray& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < 127; });
}

// A journal of `code` as written whole. One that fails its check, names
// another document, or (written without a check, by an earlier version)
// holds any line that is not exactly as written, is damaged: no part of it
// is to be applied.
ParsedJournal parseJournal(const QByteArray& bytes, const QString& code) {
  ParsedJournal parsed;
  if (!bytes.endsWith('\n')) return parsed;
  const qsizetype lastStart = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
  const QByteArray last = bytes.mid(lastStart, bytes.size() - lastStart - 1);
  const QByteArrayView body(bytes.constData(), lastStart);
  if (last != "END") {  // an earlier version's journal ends with a bare END
    if (!last.startsWith("END\t") || last.mid(4) != journalCheck(body, body.count('\n'))) return parsed;
  }
  const QList<QByteArray> lines = body.toByteArray().split('\n');
  // The body ends with its newline: the split's last piece is empty.
  if (lines.size() < 3 || lines.front() != QByteArrayView(kJournalMark) || !lines.back().isEmpty())
    return parsed;
  bool ours = false;
  for (qsizetype n = 1; n + 1 < lines.size(); ++n) {
    const QList<QByteArray> parts = lines[n].split('\t');
    if (!std::all_of(parts.begin(), parts.end(), encodedField)) return parsed;
    if (n == 1) {
      if (parts.size() != 2 || parts[0] != "C" || decoded(parts[1]).trimmed() != code.trimmed())
        return parsed;
      ours = true;
    } else if (parts[0] == "P" && parts.size() == 4 && !parts[2].isEmpty()) {
      bool number = false;
      (void)decoded(parts[1]).trimmed().toInt(&number);
      if (!number) return parsed;
      parsed.journal.pages.push_back({decoded(parts[1]), decoded(parts[2]), decoded(parts[3])});
    } else if (parts[0] == "E" && parts.size() == 2 && !parts[1].isEmpty()) {
      parsed.journal.erase << decoded(parts[1]);
    } else {
      return parsed;
    }
  }
  if (ours) parsed.kind = ParsedJournal::Kind::Whole;
  return parsed;
}

// The `size` bytes of an open journal; nothing when they could not be read.
xbase::Result<QByteArray> bytesOf(const xbase::FileHandle& file, std::int64_t size) {
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  const auto got = file.readSome(0, bytes.data(), static_cast<std::size_t>(bytes.size()));
  if (!got.ok()) return got.status();
  bytes.truncate(static_cast<qsizetype>(got.value()));
  return bytes;
}

// What looking for a document's journal found.
enum class Found {
  None,      // no journal bears the name
  Held,      // another holds it: its saver at work, or a finisher
  SetAside,  // damaged: renamed aside, untouched, and told
  Whole,     // taken, whole
};

// The name a damaged journal is kept under: beside it, never read again.
QString asidePath(const QString& path) {
  QString aside = path + QStringLiteral(".bad");
  for (int n = 1; QFileInfo::exists(aside); ++n) aside = path + QStringLiteral(".bad%1").arg(n);
  return aside;
}

Notice setAsideNotice(const QString& code, const QString& path, const QString& aside) {
  return writeFailure(QStringLiteral("Giornale delle pagine del documento %1 danneggiato: non applicato.")
                          .arg(code.trimmed()),
                      QStringLiteral("%1\nconservato come\n%2").arg(path, aside));
}

xbase::WriteCheckpoint journalMadeCheckpoint = nullptr;

// The journal in the making at `making`, held: made (or, left by a saver
// killed while writing it, opened) without being emptied, its first byte
// locked, and only then emptied and given `access`. A start that met it
// unheld an instant before may have erased it (see eraseLeftMaking): one
// that no longer bears its name once held is made anew. Whoever erases it
// holds it while doing so, so a journal held here and still named stays
// until its rename.
xbase::Result<xbase::FileHandle> heldMaking(const QString& making,
                                            const std::optional<xbase::files::Access>& access) {
  const QByteArray native = QFile::encodeName(making);
  const auto mode = static_cast<mode_t>(access ? access->permissions : 0666);
  for (int attempt = 0;; ++attempt) {
    xbase::fileChangeCheckpoint("file: made");
    int fd;
    do fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return xbase::systemError(xbase::FileStep::Create, making);
    xbase::io::opened(fd);
    xbase::FileHandle file = xbase::FileHandle::adopt(fd, true, making);
    if (journalMadeCheckpoint) journalMadeCheckpoint("page journal: made");
    // A start's look at it holds it for a moment only.
    if (const xbase::Status locked =
            xbase::locks::lockWithin(file.fd(), 0, 1, xbase::locks::Mode::Exclusive,
                                     static_cast<int>(std::chrono::milliseconds(kReadWait).count()));
        !locked.ok())
      return locked;
    struct stat held {};
    xbase::io::noteStat(file.fd());
    const int error = ::fstat(file.fd(), &held) != 0 ? errno : held.st_nlink == 0 ? ENOENT : 0;
    if (error != 0) {
      if (attempt < 3) continue;  // erased meanwhile: made anew
      return xbase::systemError(xbase::FileStep::Create, making, error);
    }
    if (held.st_size > 0)
      if (const xbase::Status emptied = file.truncate(0); !emptied.ok()) return emptied;
    if (access) xbase::files::giveAccess(file.fd(), *access, xbase::files::accessOf(held));
    return file;
  }
}

// A journal this process holds: its first byte locked from its making (or
// finding) until it is erased, so that nobody else finishes the save.
class HeldJournal {
 public:
  explicit HeldJournal(QString path) : path_(std::move(path)) {}
  // The lock goes with the descriptor. What the journal says was on the
  // disc before it took its name (write): its closes have nothing to tell.
  ~HeldJournal() { (void)file_.close(); }

  // Written whole under another name, made durable, then given its name
  // (over a journal held here, which it replaces). It takes the archive's
  // access, whatever this user's umask.
  xbase::Status write(const QString& code, const Journal& journal) {
    const QString making = makingPath(path_);
    const std::optional<xbase::files::Access> access = addedFileAccess();
    auto made = heldMaking(making, access);
    if (!made.ok()) return made.status();
    xbase::FileHandle file = std::move(made).value();
    const QByteArray bytes = journalBytes(code, journal);
    xbase::Status status = file.writeAll(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (status.ok()) status = file.sync();
    if (status.ok() &&
        std::rename(QFile::encodeName(making).constData(), QFile::encodeName(path_).constData()) != 0)
      status = xbase::systemError(xbase::FileStep::Rename, making, errno, path_);
    if (!status.ok()) {
      (void)file.close();  // erased next: nothing of it is kept
      QFile::remove(making);
      return status;
    }
    file_ = std::move(file);
    return status;
  }

  // The journal left by a saver that is gone, or by a finisher that could
  // not finish it: held here once nobody else holds it and it still bears
  // its name (a finisher before may have erased it or set it aside). With `wait`, a
  // journal another holds is waited for as every lock is (told past a
  // second, the windows painted) for a retried lock's seconds, then
  // `retry` is asked; without, it is answered Held at once. A damaged one
  // is set aside, applied not at all, and told in `notices`.
  Found take(const QString& code, std::vector<Notice>& notices, bool wait = false,
             const RetryQuestion& retry = {}) {
    for (;;) {
      auto opened = xbase::FileHandle::open(path_, xbase::FileHandle::Access::ReadWrite);
      if (!opened.ok()) {
        const xbase::Status status = xbase::files::statusOf(opened);
        if (status.code() == xbase::StatusCode::NotFound) return Found::None;
        refusal_ = status;
        return Found::Held;
      }
      file_ = std::move(opened).value();
      const xbase::locks::LockAtName locked = xbase::locks::lockAtName(
          file_.fd(), path_, 0, xbase::locks::Mode::Exclusive,
          wait ? std::optional(std::chrono::steady_clock::now() + kReadWait) : std::nullopt);
      if (locked.status.ok()) {
        if (locked.gone) {  // finished meanwhile and erased, or set aside
          (void)file_.close();
          continue;
        }
        return read(code, locked.file, notices);
      }
      (void)file_.close();
      if (locked.status.code() != xbase::StatusCode::Locked) {
        refusal_ = locked.status;
        return Found::Held;
      }
      if (!wait || !retry || !retry(inUse())) return Found::Held;
    }
  }
  // Why the journal take() answered Held was not had, when the share
  // failed to give it (its open, lock or read): ok when another holds it.
  const xbase::Status& refusal() const { return refusal_; }

  bool held() const { return file_.isOpen(); }
  const Journal& journal() const { return journal_; }
  // The save stands: the journal goes, then its lock.
  void erase() {
    QFile::remove(path_);
    (void)file_.close();
  }
  // Let go, the journal kept for the next finisher.
  void keep() { (void)file_.close(); }

 private:
  Found read(const QString& code, const struct stat& held, std::vector<Notice>& notices) {
    const xbase::Result<QByteArray> bytes = bytesOf(file_, held.st_size);
    if (!bytes.ok()) {
      (void)file_.close();
      refusal_ = bytes.status();
      return Found::Held;  // unread: it stands for a later look
    }
    ParsedJournal parsed = parseJournal(bytes.value(), code);
    if (parsed.kind == ParsedJournal::Kind::Whole) {
      journal_ = std::move(parsed.journal);
      return Found::Whole;
    }
    // Applied not at all: kept aside as it is, for whoever looks into it.
    const QString aside = asidePath(path_);
    const bool moved =
        std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) == 0;
    (void)file_.close();
    notices.push_back(setAsideNotice(code, path_, moved ? aside : path_));
    return moved ? Found::SetAside : Found::Held;
  }

  QString path_;
  xbase::FileHandle file_;
  Journal journal_;
  xbase::Status refusal_;
};

// --- the writes ---

// One save's writes, and what it did, for taking them back.
class RowsWriter {
 public:
  RowsWriter(data::IMMAGINI& rows, const QString& code, const RetryQuestion& retry)
      : rows_(rows), code_(fixedCode(code)), retry_(retry) {}
  ~RowsWriter() { (void)rows_.unlockAll(); }  // releasing locks only: every write is settled

  // Each of `records` locked, asked about while another station holds it
  // (Locked once the user gives up); a record the file fails to give
  // answers that failure at once.
  xbase::Status lock(const std::vector<std::uint32_t>& records) {
    for (const std::uint32_t record : records) {
      for (;;) {
        const xbase::Status locked = lockOne(record);
        if (locked.ok()) break;
        if (locked.code() != xbase::StatusCode::Locked || !retry_ || !retry_(inUse())) return locked;
      }
    }
    return {};
  }

  xbase::Status remove(std::uint32_t record) {
    if (const xbase::Status at = goTo(record); !at.ok()) return at;
    if (rows_.deleted()) return {};
    if (!deleteRow(rows_)) return xbase::Status(xbase::StatusCode::IoError, rows_.path());
    removed_.push_back(record);
    return {};
  }

  xbase::Status rewrite(const StoredPageRow& old, const PageRow& page) {
    if (const xbase::Status at = goTo(old.record); !at.ok()) return at;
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

 private:
  // A record that is not there (packed away elsewhere) is held as a locked one is.
  xbase::Status lockOne(std::uint32_t record) {
    if (const xbase::Status read = rows_.goTo(record); !read.ok()) return read;
    if (rows_.recNo() != record) return xbase::Status(xbase::StatusCode::Locked, rows_.path());
    return lockRecordWaiting(rows_);
  }

  // The row at `record`: the file's failure to give it, or its absence, answered.
  xbase::Status goTo(std::uint32_t record) {
    if (const xbase::Status read = rows_.goTo(record); !read.ok()) return read;
    if (rows_.recNo() == record) return {};
    return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("%1 #%2").arg(rows_.path()).arg(record));
  }

  data::IMMAGINI& rows_;
  QString code_;
  const RetryQuestion& retry_;
  std::vector<std::uint32_t> removed_;
  std::vector<StoredPageRow> rewritten_;
  std::vector<std::uint32_t> appended_;
};

// Why the rows were refused: another station holding them ("RECORD NON
// BLOCCATO" and the table), else the reason of the failure (its file step
// and the system's reason, a damaged index and its cure).
void refused(data::IMMAGINI& rows, const xbase::Status& status, PageRowsSaved& saved) {
  saved.busy = status.code() == xbase::StatusCode::Locked;
  saved.reason = saved.busy ? data::tableHeldText(rows) : data::writeRefusalReason(rows, status);
}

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
  // The journal held gives `wanted`: a save finished for another. Its
  // rows are never taken back (they were half written before), and the
  // journal stays until they all stand.
  bool finishing = false;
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
  if (const xbase::Status locked = writer.lock(touched); !locked.ok()) {
    refused(saving.rows, locked, saved);
    return saved;
  }
  if (!saving.finishing && (plan.writes() > 1 || !saving.erase.isEmpty())) {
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
    refused(saving.rows, status, saved);
    if (saving.finishing) {
      // The journal stands for the next reader or start, which finish it.
      saved.unchanged = false;
      saving.journal.keep();
      return saved;
    }
    // Taken back whole (and on the disc), the save never was; else its
    // journal finishes it.
    saved.unchanged = writer.takeBack() && saving.rows.syncToDisc().ok();
    if (saved.unchanged && saving.journal.held()) saving.journal.erase();
    return saved;
  }
  xbase::writeCheckpoint("page rows");
  // The rows on the disc before the files they no longer name, and the
  // journal that would finish them, are given up on their strength.
  if (const xbase::Status synced = saving.rows.syncToDisc(); !synced.ok()) {
    saved.reason = writer.reason(synced);
    if (saving.finishing || saving.journal.held()) {
      // The journal stands: the next reader or start writes its rows again.
      saved.unchanged = false;
      saving.journal.keep();
      return saved;
    }
    saved.unchanged = writer.takeBack() && saving.rows.syncToDisc().ok();
    return saved;
  }
  eraseFiles(saving.imageFolder, saving.erase, saving.wanted);
  // The rows let go before the journal: whoever waits for it (a form
  // saving the same document) then finds them free.
  (void)saving.rows.unlockAll();  // releasing locks only: every write is settled
  if (saving.journal.held()) saving.journal.erase();
  saved.stood = true;
  saved.unchanged = false;
  return saved;
}

// The live page rows of `code` in page order; else why not: the walk
// refused (Locked: an index another station held past a bounded wait; or
// the file's failure), the table not open, or no order to find them by
// (its index held, or failed, at its open).
xbase::Result<std::vector<StoredPageRow>> readRows(data::IMMAGINI& rows, const QString& code) {
  if (!rows.USED()) return rows.status();
  if (rows.orderNumber() <= 0)
    return rows.indexStatus().ok() ? xbase::Status(xbase::StatusCode::Locked, rows.path())
                                   : rows.indexStatus();
  std::vector<StoredPageRow> found;
  const xbase::Table::Walk walk(rows, true);
  const QString key = fixedCode(code);
  if (const auto sought = rows.seek(xbase::Value(key), true); !sought.ok()) return sought.status();
  while (!rows.eof() && rows.fieldText(u"CODICE") == key) {
    found.push_back({rows.recNo(), key, rows.fieldText(u"NOMEFILE"), rows.fieldText(u"NUMPAGINA"),
                     rows.fieldText(u"NOMEDOC")});
    if (const xbase::Status stepped = rows.skip(1); !stepped.ok()) return stepped;
  }
  return found;
}

// Why the rows could not be read for a save: a damaged index known (told as
// a write that meets it), else as refused above.
void unread(data::IMMAGINI& rows, const xbase::Status& status, PageRowsSaved& saved) {
  saved.reason = knownDamageText(rows);
  if (saved.reason.isEmpty()) refused(rows, status, saved);
}

// Finishes the save whose journal is held here: the rows it gives written
// from the rows that stand now, its files erased, then the journal. Kept
// when anything of that is refused.
PageRowsSaved finish(data::IMMAGINI& rows, const QString& code, const QString& imageFolder,
                     HeldJournal& journal) {
  const auto stored = readRows(rows, code);
  if (!stored.ok()) {
    PageRowsSaved saved;
    saved.unchanged = false;
    unread(rows, stored.status(), saved);
    journal.keep();
    return saved;
  }
  const RetryQuestion never;
  const Journal& left = journal.journal();
  Saving saving{rows, code, stored.value(), left.pages, imageFolder, never, journal, left.erase, true};
  return save(saving);
}

}  // namespace

void setJournalMadeCheckpoint(xbase::WriteCheckpoint hook) {
  journalMadeCheckpoint = hook;
}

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

xbase::Result<std::vector<StoredPageRow>> pageRowsOf(data::IMMAGINI& rows, const QString& code) {
  return readRows(rows, code);
}

xbase::Result<int> lastPageNumberOf(data::IMMAGINI& rows, const QString& code) {
  const int order = rows.orderNumber();
  const QString key = fixedCode(code);
  int last = 0;
  xbase::Status status = rows.setOrder(0);
  if (status.ok()) {
    const xbase::Table::Walk walk(rows);
    for (status = rows.goTop(); status.ok() && !rows.eof(); status = rows.skip(1))
      if (rows.fieldText(u"CODICE") == key)
        last = std::max(last, rows.fieldText(u"NUMPAGINA").trimmed().toInt());
  }
  (void)rows.setOrder(order);
  if (!status.ok()) return status;
  return last;
}

PageRowsSaved savePageRows(data::IMMAGINI& rows, const QString& code,
                           const std::vector<StoredPageRow>& stored, const std::vector<PageRow>& wanted,
                           const QString& imageFolder, const RetryQuestion& retry, bool journalMayStand) {
  PageRowsSaved saved;
  std::optional<std::vector<StoredPageRow>> now;
  if (journalMayStand) {
    // A journal another holds is a reader finishing it (every saver of the
    // document's pages holds its record lock, as this one does): the rows
    // are read once it let go. One left is finished first, as a reader would.
    for (;;) {
      HeldJournal journal(journalPath(rows.path(), code));
      const Found found = journal.take(code, saved.notices, true, retry);
      if (found == Found::Held) {
        // Held by another, or not given by the share: told by its file and reason.
        refused(rows, journal.refusal().ok() ? xbase::Status(xbase::StatusCode::Locked, rows.path())
                                             : journal.refusal(),
                saved);
        return saved;
      }
      if (found != Found::Whole) break;
      PageRowsSaved finished = finish(rows, code, imageFolder, journal);
      if (!finished.stood) {
        finished.unchanged = true;  // nothing of this save was written
        finished.notices.insert(finished.notices.begin(), saved.notices.begin(), saved.notices.end());
        return finished;
      }
    }
    auto read = readRows(rows, code);
    if (!read.ok()) {
      unread(rows, read.status(), saved);
      return saved;
    }
    now = std::move(read).value();
  }
  HeldJournal journal(journalPath(rows.path(), code));
  Saving saving{rows, code, now ? *now : stored, wanted, imageFolder, retry, journal, {}};
  PageRowsSaved done = save(saving);
  done.notices.insert(done.notices.begin(), saved.notices.begin(), saved.notices.end());
  done.readHere = std::move(now);
  return done;
}

namespace {

// A save left for the next reader, and why.
Notice notFinished(const QString& code, const QString& where, const QString& reason) {
  return writeFailure(QStringLiteral("Salvataggio delle pagine del documento %1 non completato%2:\n"
                                     "sarà completato alla prossima lettura del documento.")
                          .arg(code.trimmed(), where),
                      reason);
}

}  // namespace

Notice journalRefusal(const QString& code, const xbase::Status& status) {
  return notFinished(code, QString(), data::failureReason(status));
}

FinishedPageSave finishPageSave(data::IMMAGINI& rows, const QString& code, const QString& imageFolder) {
  FinishedPageSave finished;
  HeldJournal journal(journalPath(rows.path(), code));
  const Found found = journal.take(code, finished.notices);
  if (found != Found::Whole) {
    finished.noneLeft = found != Found::Held;
    finished.unread = found == Found::Held && !journal.refusal().ok();
    if (finished.unread) finished.notices.push_back(journalRefusal(code, journal.refusal()));
    return finished;
  }
  PageRowsSaved saved = finish(rows, code, imageFolder, journal);
  finished.noneLeft = saved.stood;
  for (Notice& notice : saved.notices) finished.notices.push_back(std::move(notice));
  // A table held is named by the reason.
  if (!saved.stood)
    finished.notices.push_back(
        notFinished(code, saved.busy ? QString() : QStringLiteral(" in ") + rows.path(), saved.reason));
  return finished;
}

std::vector<Notice> finishPageSaves(const QString& imageFolder) {
  std::vector<Notice> notices;
  const QString tablePath = data::TableClass::instantiate(u"IMMAGINI")->dataFilePath();
  const QString folder = QFileInfo(tablePath).absolutePath();
  const QStringList listing = xbase::files::asLastListed(folder);
  const QString making = makingPath(kJournalExtension);
  for (const QString& entry : listing)
    if (!journalCode(tablePath, entry, making).isEmpty()) eraseLeftMaking(QDir(folder).filePath(entry));
  const QStringList codes = journalCodes(tablePath, listing);
  if (codes.isEmpty()) return notices;
  // Another station's stalled write holds the start no longer than a
  // retried lock's seconds for each: a journal not finished then stays,
  // told, for the next reader.
  std::unique_ptr<data::IMMAGINI> rows;
  {
    const xbase::LockWaitCap cap = boundedWaits();
    rows = data::TableClass::make<data::IMMAGINI>();
  }
  if (!rows->USED()) return notices;
  for (const QString& code : codes) {
    const xbase::LockWaitCap cap = boundedWaits();
    for (Notice& notice : finishPageSave(*rows, code, imageFolder).notices)
      notices.push_back(std::move(notice));
  }
  (void)rows->close();  // every write committed and unlocked
  return notices;
}

xbase::Result<QStringList> pageFilesOfUnfinishedSave(const data::IMMAGINI& rows, const QString& code) {
  const UnfinishedSavePages pages = pagesOfUnfinishedSave(rows.path(), code);
  if (!pages.ok()) return pages.status();
  QStringList names;
  if (pages.value())
    for (const PageRow& page : *pages.value()) names << page.NOMEFILE.trimmed();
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

// The archive's page table, spelt as the folder has it (the last listing,
// no call), as the saver's table names its journal.
QString archivePageTable() {
  return xbase::files::likelyPath(data::TableClass::instantiate(u"IMMAGINI")->dataFilePath());
}

// A save's pages as a reader is given them from its journal.
PageRowsAsSeen asSeenInJournal(const QString& code, const std::vector<PageRow>& pages) {
  PageRowsAsSeen seen;
  seen.fromTable = false;
  for (const PageRow& page : pages)
    seen.rows.push_back({0, fixedCode(code), page.NOMEFILE, page.NUMPAGINA, page.NOMEDOC});
  return seen;
}

// A reader's journal of `code`: a damaged one gives nothing (the finisher
// that meets it sets it aside).
std::optional<Journal> wholeJournal(const QByteArray& bytes, const QString& code) {
  ParsedJournal parsed = parseJournal(bytes, code);
  if (parsed.kind != ParsedJournal::Kind::Whole) return {};
  return std::move(parsed.journal);
}

// Every byte of an open journal; its status when they could not be read.
xbase::Result<QByteArray> wholeBytesOf(const xbase::FileHandle& file) {
  const auto size = file.size();
  if (!size.ok()) return size.status();
  return bytesOf(file, size.value());
}

}  // namespace

UnfinishedSavePages pagesOfUnfinishedSaveInArchive(const QString& code) {
  return pagesOfUnfinishedSave(archivePageTable(), code);
}

UnfinishedSavePages pagesOfUnfinishedSave(const QString& tablePath, const QString& code) {
  const QString path = journalPath(tablePath, code);
  auto opened = xbase::FileHandle::open(path, xbase::FileHandle::Access::ReadOnly);
  if (!opened.ok()) {
    const xbase::Status status = xbase::files::statusOf(opened);
    if (status.code() == xbase::StatusCode::NotFound) return std::optional<std::vector<PageRow>>();
    return status;
  }
  const xbase::Result<QByteArray> bytes = wholeBytesOf(opened.value());
  if (!bytes.ok()) return bytes.status();
  std::optional<Journal> journal = wholeJournal(bytes.value(), code);
  if (!journal) return std::optional<std::vector<PageRow>>();
  return std::optional(inPageOrder(std::move(journal->pages)));
}

xbase::Result<std::map<QString, std::vector<PageRow>>> pagesOfUnfinishedSaves(const QString& tablePath) {
  std::map<QString, std::vector<PageRow>> saves;
  const QString folder = QFileInfo(tablePath).absolutePath();
  for (const QString& code : journalCodes(tablePath, xbase::files::listedAnew(folder))) {
    UnfinishedSavePages pages = pagesOfUnfinishedSave(tablePath, code);
    if (!pages.ok()) return pages.status();
    if (pages.value()) saves[fixedCode(code)] = *std::move(pages).value();
  }
  return saves;
}

std::optional<std::vector<PageRow>> pagesOfSaveAtWork(const QString& tablePath, const QString& code) {
  const QString path = journalPath(tablePath, code);
  auto opened = xbase::FileHandle::open(path, xbase::FileHandle::Access::ReadOnly);
  if (!opened.ok()) return {};
  const xbase::FileHandle file = std::move(opened).value();
  // A look at its lock only: had, it goes with the descriptor.
  if (xbase::locks::tryLock(file.fd(), 0, 1, xbase::locks::Mode::Shared).code() != xbase::StatusCode::Locked)
    return {};
  // Read through the same descriptor: no second open of it.
  const xbase::Result<QByteArray> bytes = wholeBytesOf(file);
  std::optional<Journal> journal = bytes.ok() ? wholeJournal(bytes.value(), code) : std::nullopt;
  if (!journal) return {};
  return inPageOrder(std::move(journal->pages));
}

PageRowsAsSeen readPageRows(data::IMMAGINI& rows, const QString& code, const QString& imageFolder,
                            PageReading reading, const RetryQuestion& retry) {
  // Rows read between two equal looks at the table's file were read with
  // nobody writing it; a save writes rows only while its journal stands,
  // so with none standing after the first look no save was half written.
  // Looks within one tick of a write are equal for two writes alike: then
  // no journal standing after the read tells it too.
  PageRowsAsSeen seen;
  const auto fromJournal = [&](const std::vector<PageRow>& pages) {
    seen.rows = asSeenInJournal(code, pages).rows;  // what is to be told stays
    seen.fromTable = false;
  };
  // A save left unfinished is finished here; one under way (or one that
  // cannot be finished) gives its new pages.
  const auto saveUnderWay = [&] {
    FinishedPageSave finished = finishPageSave(rows, code, imageFolder);
    for (Notice& notice : finished.notices) seen.notices.push_back(std::move(notice));
    if (finished.noneLeft) return false;
    // Its pages unknown: none are read, rather than the rows it would change.
    if (finished.unread) {
      seen.rows.clear();
      seen.given = false;
      return true;
    }
    const auto pages = pagesOfUnfinishedSave(rows.path(), code).valueOr({});
    if (!pages) return false;  // its save stood meanwhile: the table gives its rows
    fromJournal(*pages);
    return true;
  };
  if (reading == PageReading::DocumentHeld) {
    if (saveUnderWay()) return seen;
    // A read the file fails gives no rows, never none: told as it is. One
    // an index known damaged stopped is told as that index's damage, by
    // whoever shows the rows, and refuses their save.
    xbase::Result<std::vector<StoredPageRow>> read = pageRowsOf(rows, code);
    if (!read.ok() && knownDamageText(rows).isEmpty()) {
      seen.given = false;
      seen.notices.push_back(pageTableRefusal(read.status()));
      return seen;
    }
    if (read.ok()) seen.rows = std::move(read).value();
    return seen;
  }
  // Another station's write holds the index for its moment; a stalled one
  // (a saver of these pages stopped midway) as long as it stalls: the index
  // is waited for as a retried lock waits, told and painting, within its
  // seconds, then asked about. A save found at work meanwhile gives its pages.
  std::optional<xbase::FileStamp> before =
      reading == PageReading::JustOpened ? rows.lastSettledFileStamp() : std::nullopt;
  if (!before) before = rows.fileStamp();
  for (int attempt = 0;;) {
    xbase::Result<std::vector<StoredPageRow>> read = xbase::Status();
    {
      const xbase::LockWaitCap cap = boundedWaits();
      if (saveUnderWay()) return seen;
      read = readRows(rows, code);
    }
    if (!read.ok()) {
      // A save at work, or one left that could not be finished for the
      // wait: its journal gives the new pages.
      if (const auto pages = pagesOfUnfinishedSave(rows.path(), code).valueOr({})) {
        fromJournal(*pages);
        return seen;
      }
      // Held by another station: asked about; a file's failure: told as it is.
      const bool held = read.status().code() == xbase::StatusCode::Locked;
      if (held && retry && retry(inUse())) continue;
      seen.rows.clear();
      seen.given = false;
      seen.notices.push_back(
          {QStringLiteral("Errore"), held ? data::tableHeldText(rows) : data::failureReason(read.status())});
      return seen;
    }
    seen.rows = std::move(read).value();
    const std::optional<xbase::FileStamp> after = rows.fileStamp();
    if (before && after && *before == *after &&
        (xbase::settled(*after) || !QFileInfo::exists(journalPath(rows.path(), code))))
      return seen;
    // Written meanwhile: once more, within bounds (a table written without
    // pause gives the last rows read).
    if (++attempt == 4) return seen;
    before = after;
  }
}

Notice pageTableRefusal(const xbase::Status& status) {
  return {QStringLiteral("Errore"), data::failureReason(status)};
}

PageRowsAsSeen readPageRowsOfArchive(const QString& code, const QString& imageFolder,
                                     const RetryQuestion& retry) {
  PageRowsAsSeen seen;
  const QString tablePath = archivePageTable();
  for (;;) {
    // A save at work gives its pages with no look at the table, whose
    // index its saver may hold as long as it stalls.
    if (const auto pages = pagesOfSaveAtWork(tablePath, code)) return asSeenInJournal(code, *pages);
    std::unique_ptr<data::IMMAGINI> rows;
    {
      // The open reads the index, waited for as a read's (see readPageRows).
      const xbase::LockWaitCap cap = boundedWaits();
      rows = data::TableClass::make<data::IMMAGINI>();
    }
    // An index it could not open for the wait leaves it open in record
    // order: no rows to be read by their code.
    const bool indexHeld = rows->USED() && rows->orders().indexStatus().code() == xbase::StatusCode::Locked;
    if (rows->USED() && !indexHeld) {
      seen = readPageRows(*rows, code, imageFolder, PageReading::JustOpened, retry);
      (void)rows->close();  // its writes, if any, are committed and unlocked
      return seen;
    }
    seen.given = false;
    if (!indexHeld && rows->status().code() != xbase::StatusCode::Locked) {
      // The file failed its open (an I/O error, no access, missing or
      // damaged): told as it is, not asked about.
      seen.notices.push_back(pageTableRefusal(rows->status()));
      return seen;
    }
    (void)rows->close();
    if (const auto pages = pagesOfUnfinishedSave(tablePath, code).valueOr({}))
      return asSeenInJournal(code, *pages);
    if (!retry || !retry(inUse())) {
      seen.notices.push_back({QStringLiteral("Errore"), data::tableHeldText(tablePath)});
      return seen;
    }
    seen.given = true;
  }
}

}  // namespace archive
