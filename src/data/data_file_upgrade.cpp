#include "data/data_file_upgrade.h"

#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "data/write_refusal.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/file_stamp.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <utility>

namespace data {

namespace {

using xbase::Result;
using xbase::Status;
using xbase::StatusCode;

QString withSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString baseOf(const char* fileName) {
  return QFileInfo(QString::fromLatin1(fileName)).completeBaseName();
}

// The files of a table named `base` in `folder`, in any letter case: its
// data, memo and index files and the word index beside them. Another file
// sharing the base name (the subjects' report "soggetti.RPT", a note, a
// user's copy) is not the table's and is never moved or erased.
QStringList filesOf(const QString& folder, const QString& base) {
  static const QStringList ownExtensions = {
      QStringLiteral("dbf"),        QStringLiteral("fpt"),    QStringLiteral("cdx"),   QStringLiteral("ia"),
      QStringLiteral("ia-journal"), QStringLiteral("ia-wal"), QStringLiteral("ia-shm")};
  QStringList own;
  for (const QString& file : xbase::files::matching(folder, base + QStringLiteral(".*"))) {
    const QString extension = file.mid(base.size() + 1);
    if (ownExtensions.contains(extension, Qt::CaseInsensitive)) own << file;
  }
  return own;
}

// Puts a file's data on disk before the journal says it is complete: a
// share that caches writes tells only here (or at the close) what it could
// not store, and the swap gives the old table up on the strength of it.
Status syncFile(const QString& path) {
  auto opened = xbase::FileHandle::open(path, xbase::FileHandle::Access::ReadWrite);
  if (!opened.ok()) return opened.status();
  xbase::FileHandle file = std::move(opened).value();
  Status status = file.sync();
  if (Status closed = file.close(); status.ok()) status = closed;
  return status;
}

class Checkpoints {
 public:
  Checkpoints(const UpgradeOptions& options, QString table) : options_(options), table_(std::move(table)) {}
  void operator()(const QString& step) const {
    if (options_.checkpoint) options_.checkpoint(table_ + QLatin1Char(':') + step);
  }

 private:
  const UpgradeOptions& options_;
  QString table_;
};

// --- one run at a time ------------------------------------------------------

// The upgrade's lock on the archive (kUpgradeLock), held while the object
// lives. Its file is made and erased with plain calls: no step of the
// run's own, so that a failure there is never taken for one of the tables.
class UpgradeLock {
 public:
  UpgradeLock() = default;
  UpgradeLock(UpgradeLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  UpgradeLock& operator=(UpgradeLock&& other) noexcept {
    if (this != &other) {
      release();
      fd_ = std::exchange(other.fd_, -1);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  ~UpgradeLock() { release(); }

  // The lock of `folder` (with its slash), waited for until `until` when
  // given; Locked, saying so, while another station's run holds it.
  static Result<UpgradeLock> take(const QString& folder,
                                  std::optional<std::chrono::steady_clock::time_point> until) {
    UpgradeLock lock;
    lock.path_ = folder + QLatin1String(kUpgradeLock);
    const QByteArray native = QFile::encodeName(lock.path_);
    // A file erased by the run that held it while this one waited is
    // given up for the one at the name; a few rounds at most.
    for (int round = 0; round < 100; ++round) {
      int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0)
          if (const auto access = xbase::files::archiveAccess(folder)) xbase::files::giveAccess(fd, *access);
      }
      if (fd < 0) return xbase::systemError(xbase::FileStep::Open, lock.path_, errno);
      const xbase::locks::LockAtName locked = xbase::locks::lockAtName(
          fd, lock.path_, xbase::locks::kOpenModeOffset, xbase::locks::Mode::Exclusive, until);
      if (locked.status.ok() && !locked.gone) {
        lock.fd_ = fd;
        return lock;
      }
      // Another's, or a file no longer at the name: never erased here.
      xbase::locks::closeDescriptor(fd);
      if (locked.status.code() == StatusCode::Locked) return Status(StatusCode::Locked, texts::text(2061));
      if (!locked.status.ok()) return locked.status;
    }
    return Status(StatusCode::Locked, texts::text(2061));
  }

  void release() {
    if (fd_ < 0) return;
    // Erased while held: whoever waits on it takes the next file.
    (void)::unlink(QFile::encodeName(path_).constData());
    xbase::locks::closeDescriptor(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
  QString path_;
};

// --- the journal of a swap -------------------------------------------------
//
// Text lines: "rename<TAB>from<TAB>to" in the order they are carried out,
// then "erase<TAB>file" for the backups, then "end": a journal without that
// last line lost its tail on the way to the disc (a share that kept only
// part of it) and is never carried out as if it were whole. Written
// atomically before the first rename; erased after the last erase. Every
// line can be carried out again.
// A journal there is never written over by another swap: a run that cannot
// finish one stops, and the next finishes it before anything else.

struct Journal {
  QList<std::pair<QString, QString>> renames;
  QStringList erases;
};

QString journalPath(const QString& folder) {
  return folder + QLatin1String(kUpgradeJournal);
}

// The journal's last line: it was written whole.
constexpr const char* kJournalEnd = "end\n";

// The base name of a file the journal names ("DOCDUMMY" for "DOCDUMMY.FPT").
QString journalBase(const QString& file) {
  return file.section(QLatin1Char('.'), 0, 0);
}

// Whether a journal without its last line, as a run before that line was
// written left every journal, is whole all the same: each of its lines
// whole, and it names every file of the swap the folder holds. A swap's
// renames name its new table's files, each once, and its erases the
// backups those renames make; a journal cut down to its erases names every
// backup still there. One cut short before any of that is not whole.
bool wholeWithoutEnd(const QString& folder, const QByteArray& text, const QList<std::pair<QString, QString>>& renames,
                     const QStringList& erases) {
  if (!text.endsWith('\n') || (renames.isEmpty() && erases.isEmpty())) return false;
  const auto listedIn = [](const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
  };
  // The old files go to their backups ("DOCUMENT_OLD"), the new ones take their names.
  QStringList moved;
  QStringList backups;
  for (const auto& [from, to] : renames) {
    const bool backup =
        journalBase(to).compare(journalBase(from) + QStringLiteral("_OLD"), Qt::CaseInsensitive) == 0;
    if (backup && !listedIn(erases, to)) return false;
    (backup ? backups : moved) << from;
  }
  if (renames.isEmpty()) {
    for (const QString& backup : filesOf(folder, journalBase(erases.first())))
      if (!listedIn(erases, backup)) return false;
    return true;
  }
  if (moved.isEmpty() || backups.size() != erases.size()) return false;
  for (const QString& file : filesOf(folder, journalBase(moved.first())))
    if (!listedIn(moved, file)) return false;
  return true;
}

Status writeJournal(const QString& folder, const Journal& journal, bool durable) {
  QByteArray text;
  for (const auto& [from, to] : journal.renames)
    text += "rename\t" + from.toUtf8() + '\t' + to.toUtf8() + '\n';
  for (const QString& name : journal.erases) text += "erase\t" + name.toUtf8() + '\n';
  text += kJournalEnd;
  // Written aside and renamed: the journal is there whole or not at all.
  // Made anew under its name, never written through a link or another
  // file that another user of the folder left there, and the archive's,
  // whoever writes it and whatever their umask: another user of the office
  // finishes the swap it tells.
  const QString path = journalPath(folder);
  const QString partial = path + QStringLiteral(".new");
  if (Status erased = xbase::files::eraseFile(partial); !erased.ok()) return erased;
  auto made = xbase::files::makeNewFile(partial, xbase::files::archiveAccess(folder));
  if (!made.ok()) return made.status();
  xbase::FileHandle file = std::move(made).value();
  Status status = file.writeAll(0, text.constData(), static_cast<std::size_t>(text.size()));
  if (status.ok() && durable) status = file.sync();
  if (Status closed = file.close(); status.ok()) status = closed;
  if (status.ok()) {
    // In place of the journal it cuts down, if any: a plain rename.
    const QByteArray native = QFile::encodeName(partial);
    if (::rename(native.constData(), QFile::encodeName(path).constData()) == 0) return {};
    status = xbase::systemError(xbase::FileStep::Rename, partial, errno, path);
  }
  (void)xbase::files::eraseFile(partial);
  return status;
}

// The journal of `folder`: none when there is none; a failure when one is
// there but cannot be read (it is never taken for none).
Result<std::optional<Journal>> readJournal(const QString& folder) {
  auto opened = xbase::FileHandle::open(journalPath(folder), xbase::FileHandle::Access::ReadOnly);
  if (!opened.ok()) {
    if (opened.status().code() == StatusCode::NotFound) return std::optional<Journal>();
    return opened.status();
  }
  QByteArray text;
  for (;;) {
    QByteArray block(1 << 16, Qt::Uninitialized);
    auto got = opened.value().readSome(text.size(), block.data(), static_cast<std::size_t>(block.size()));
    if (!got.ok()) return got.status();
    if (got.value() == 0) break;
    text += block.left(static_cast<qsizetype>(got.value()));
  }
  Journal journal;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> parts = line.split('\t');
    if (parts.size() == 3 && parts[0] == "rename") {
      journal.renames.append({QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])});
    } else if (parts.size() == 2 && parts[0] == "erase") {
      journal.erases << QString::fromUtf8(parts[1]);
    }
  }
  if (!text.endsWith(QByteArray("\n") + kJournalEnd) && text != kJournalEnd &&
      !wholeWithoutEnd(folder, text, journal.renames, journal.erases))
    return Status(StatusCode::Corrupt, texts::text(2068).arg(journalPath(folder)));
  return std::optional<Journal>(std::move(journal));
}

// Erases the backups once every rename is done. The journal is first cut
// down to its erase lines, so that a rerun never takes a rename for undone
// after its backup was erased.
Status eraseBackups(const QString& folder, const Journal& journal, const Checkpoints& checkpoint,
                    bool durable) {
  if (!journal.renames.isEmpty())
    if (Status status = writeJournal(folder, Journal{{}, journal.erases}, durable); !status.ok()) return status;
  checkpoint(QStringLiteral("renames done"));
  for (const QString& name : journal.erases) {
    if (Status status = xbase::files::eraseFile(folder + name); !status.ok()) return status;
    checkpoint(QStringLiteral("erased ") + name);
  }
  return xbase::files::eraseFile(journalPath(folder));
}

// Carries out what a journal says from wherever it was stopped. A rename
// whose target exists was done before (targets are free when the journal is
// written, and the renames run in order).
Status rollForward(const QString& folder, const Journal& journal, const Checkpoints& checkpoint,
                   bool durable) {
  for (const auto& [from, to] : journal.renames) {
    if (!xbase::files::findInFolder(folder, to).isEmpty() || !QFile::exists(folder + from)) continue;
    if (Status status = xbase::files::renameFile(folder + from, folder + to); !status.ok()) return status;
    checkpoint(QStringLiteral("renamed ") + from);
  }
  return eraseBackups(folder, journal, checkpoint, durable);
}

// Whether every rename of the journal was done: each target there.
bool renamesDone(const QString& folder, const Journal& journal) {
  for (const auto& [from, to] : journal.renames)
    if (xbase::files::findInFolder(folder, to).isEmpty()) return false;
  return true;
}

// Undoes the renames of a journal from wherever they stopped, the last
// first: a rename done (its target there, its source free) is turned back.
// The journal goes once every file is back.
Status rollBack(const QString& folder, const Journal& journal) {
  for (auto i = journal.renames.size(); i-- > 0;) {
    const auto& [from, to] = journal.renames[i];
    if (xbase::files::findInFolder(folder, to).isEmpty() || QFile::exists(folder + from)) continue;
    if (Status status = xbase::files::renameFile(folder + to, folder + from); !status.ok()) return status;
  }
  return xbase::files::eraseFile(journalPath(folder));
}

// The renames that put the files of `newBase` in the place of those of
// `oldName`, whose files move to `backupBase` first.
Journal planSwap(const QString& folder, const QString& oldName, const QString& newBase,
                 const QString& backupBase) {
  Journal journal;
  const QStringList newFiles = filesOf(folder, newBase);
  const bool oldTableThere = !xbase::files::findInFolder(folder, oldName + QStringLiteral(".dbf")).isEmpty();
  const auto newHasOwn = [&](const QString& extension) {
    return !xbase::files::nameInListing(newFiles, newBase + extension).isEmpty();
  };
  for (const QString& file : filesOf(folder, oldName)) {
    // With no old table, a memo file of the old name beside a new table
    // that lacks its own is that table's (moved there before the swap was
    // cut short): it stays, never taken for a backup.
    const QString extension = file.mid(oldName.size());
    if (!oldTableThere && extension.compare(QStringLiteral(".fpt"), Qt::CaseInsensitive) == 0 &&
        !newHasOwn(extension))
      continue;
    const QString backup = backupBase + file.mid(oldName.size());
    journal.renames.append({file, backup});
    journal.erases << backup;
  }
  for (const QString& file : newFiles) journal.renames.append({file, oldName + file.mid(newBase.size())});
  return journal;
}

// How the upgrade of a table ended.
enum class Ending {
  Upgraded,     // in its place, nothing of the run left beside it
  Left,         // left as it was, nothing of the run left beside it but what `why` names
  BackupsLeft,  // in its place; its backups and the journal left for the next run to erase
  JournalLeft,  // in its place, its backups erased; the journal alone left
  HalfSwapped,  // neither in place nor as it was: the journal left for the next run to finish
};
struct TableEnd {
  Ending ending = Ending::Upgraded;
  Status why;  // the step that failed, with its file
};

TableEnd swapIn(const QString& folder, const QString& oldName, const QString& newBase,
                const QString& backupBase, const Checkpoints& checkpoint, bool durable) {
  const Journal journal = planSwap(folder, oldName, newBase, backupBase);
  for (const QString& backup : journal.erases) {
    if (!xbase::files::findInFolder(folder, backup).isEmpty()) {
      return {Ending::Left, Status(StatusCode::InvalidArgument, texts::text(2021).arg(folder + backup))};
    }
  }
  for (const auto& [from, to] : journal.renames) {
    if (durable && from.startsWith(newBase, Qt::CaseInsensitive))
      if (Status synced = syncFile(folder + from); !synced.ok()) return {Ending::Left, synced};
  }
  if (Status status = writeJournal(folder, journal, durable); !status.ok()) return {Ending::Left, status};
  checkpoint(QStringLiteral("journal"));
  for (qsizetype i = 0; i < journal.renames.size(); ++i) {
    const auto& [from, to] = journal.renames[i];
    Status renamed = xbase::files::renameFile(folder + from, folder + to);
    if (renamed.ok()) {
      checkpoint(QStringLiteral("renamed ") + from);
      continue;
    }
    // Back to where it started; when even that fails, or the journal
    // cannot be erased, the journal stays and the next run finishes the swap.
    for (qsizetype done = i - 1; done >= 0; --done) {
      if (!xbase::files::renameFile(folder + journal.renames[done].second, folder + journal.renames[done].first)
               .ok())
        return {Ending::HalfSwapped, renamed};
    }
    if (!xbase::files::eraseFile(journalPath(folder)).ok()) return {Ending::HalfSwapped, renamed};
    return {Ending::Left, renamed};
  }
  if (Status status = eraseBackups(folder, journal, checkpoint, durable); !status.ok()) {
    const bool journalAlone =
        status.failure().step == xbase::FileStep::Erase && status.failure().path == journalPath(folder);
    return {journalAlone ? Ending::JournalLeft : Ending::BackupsLeft, status};
  }
  checkpoint(QStringLiteral("swapped"));
  return {};
}

// Erases the files of the table `base`; the first that cannot be erased
// tells why.
Status eraseFiles(const QString& folder, const QString& base) {
  Status first;
  for (const QString& file : filesOf(folder, base))
    if (Status status = xbase::files::eraseFile(folder + file); !status.ok() && first.ok()) first = status;
  return first;
}

// Whether the data file at `path` holds no record: cut short before its
// header's count, or counting none.
bool holdsNoRecord(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray header = file.read(8);
  return header.size() < 8 || qFromLittleEndian<quint32>(header.constData() + 4) == 0;
}

// Whether the leftover table at `path`, made from nothing by a run cut
// short while it made it (killed between its data and memo files, a disc
// full), is no copy of anything: it does not open, nobody holds it, and it
// holds no record.
bool madeHalfFromNothing(const QString& path) {
  xbase::Table probe;
  const Status opened = probe.open(path, {.shared = false, .readOnly = true});
  return !opened.ok() && opened.code() != StatusCode::Locked && holdsNoRecord(path);
}

// A "...DUMMY" table left by an interrupted run: erased when the old table
// opens complete beside it; when there is no old table, put in its place,
// unless it was half made from nothing (madeHalfFromNothing): then it goes
// and the table is made anew.
TableEnd settleLeftover(const QString& folder, const UpgradeRow& row, const Checkpoints& checkpoint,
                        bool durable) {
  const QString newBase = baseOf(row.newFile);
  const QStringList leftovers = filesOf(folder, newBase);
  if (leftovers.isEmpty()) return {};
  const QString oldName = QString::fromLatin1(row.oldName);
  const QString oldTable = xbase::files::findInFolder(folder, oldName + QStringLiteral(".dbf"));
  if (oldTable.isEmpty()) {
    // Else it may be the only copy an older run left.
    const QString leftoverTable = xbase::files::findInFolder(folder, newBase + QStringLiteral(".dbf"));
    if (leftoverTable.isEmpty() || !madeHalfFromNothing(folder + leftoverTable))
      return swapIn(folder, oldName, newBase, backupBaseName(row), checkpoint, durable);
    if (Status status = eraseFiles(folder, newBase); !status.ok()) return {Ending::Left, status};
    checkpoint(QStringLiteral("leftover erased"));
    return {};
  }
  xbase::Table probe;
  if (Status status = probe.open(folder + oldTable, {.shared = false, .readOnly = false}); !status.ok()) {
    // Not ours to decide: the leftover may hold the only complete copy.
    return {Ending::Left,
            Status(status.code(), texts::text(2022).arg(oldTable, leftovers.first(), failureReason(status)))};
  }
  for (const QString& file : leftovers)
    if (Status status = xbase::files::eraseFile(folder + file); !status.ok()) return {Ending::Left, status};
  checkpoint(QStringLiteral("leftover erased"));
  return {};
}

Result<std::uint32_t> visibleRecords(xbase::Table& table) {
  std::uint32_t count = 0;
  if (Status status = table.goTop(); !status.ok()) return status;
  while (!table.eof()) {
    ++count;
    if (Status status = table.skip(1); !status.ok()) return status;
  }
  return count;
}

// Fills the new table from the old one (held exclusively by the caller).
Status fill(xbase::Table& target, xbase::Table* source, bool oneRecord) {
  if (source) {
    // Deleted records stay behind whatever the program's SET DELETED says.
    struct DeletedHidden {
      bool before = std::exchange(xbase::settings().deletedHidden, true);
      ~DeletedHidden() { xbase::settings().deletedHidden = before; }
    } hidden;
    // Counted and copied in one walk: both see the same records, read in blocks.
    const xbase::Table::Walk walk(*source);
    const auto expected = visibleRecords(*source);
    if (!expected.ok()) return expected.status();
    if (Status status = target.appendFrom(*source); !status.ok()) return status;
    const auto copied = target.recCount();
    if (!copied.ok()) return copied.status();
    if (copied.value() != expected.value()) {
      return Status(StatusCode::Corrupt, texts::text(2023).arg(copied.value()).arg(expected.value()));
    }
  }
  if (oneRecord) {
    const auto count = target.recCount();
    if (!count.ok()) return count.status();
    if (count.value() < 1) {
      if (Status status = target.append(); !status.ok()) return status;
      if (Status status = target.commit(); !status.ok()) return status;
    }
  }
  return target.close();
}

// A file at `path` as the name itself shows it (a link is not followed),
// when it is a plain file of one link.
std::optional<xbase::FileStamp> madeFileAt(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return std::nullopt;
  return xbase::stampOf(info);
}

// The same file: the same device and inode.
bool sameFile(const std::optional<xbase::FileStamp>& made, const std::optional<xbase::FileStamp>& opened) {
  return made && opened && (*made)[0] == (*opened)[0] && (*made)[1] == (*opened)[1];
}

// The access each new file of `newBase` takes, given as it is made: that
// of the old table's file it replaces, the one with its extension (one the
// old table lacked, that of the old table's data file `oldTable`; with no
// old table, the archive's, of its documents' table): whoever of the office
// runs the upgrade, every station opens the tables as before. The old
// table's files from one listing, each looked at when its new file is made.
xbase::Table::AccessOfNewFile accessToKeep(const QString& folder, const QString& oldName,
                                           const QString& oldTable, const QString& newBase) {
  const QStringList oldFiles = filesOf(folder, oldName);
  const auto tableAccess = oldTable.isEmpty() ? xbase::files::archiveAccess(folder)
                                              : xbase::files::accessOf(folder + oldTable);
  return [=](const QString& path) {
    const QString file = QFileInfo(path).fileName();
    const QString old = xbase::files::nameInListing(oldFiles, oldName + file.mid(newBase.size()));
    if (old.isEmpty() || old.compare(oldTable, Qt::CaseInsensitive) == 0) return tableAccess;
    return xbase::files::accessOf(folder + old);
  };
}

}  // namespace

const std::vector<UpgradeRow>& upgradeList() {
  static const std::vector<UpgradeRow> rows = {
      {"DOCUMENTI", "DOCDUMMY.DBF", "DOCUMENT"},     {"DBNOMI", "NOMDUMMY.DBF", "NOMI"},
      {"DBGRUPPODOCUM", "GRDDUMMY.DBF", "GRUPPDOC"}, {"DBSOGGETTI", "SOGGDUMMY.DBF", "SOGGETTI"},
      {"IMMAGINI", "immaDUMMY.DBF", "immagini"},     {"DBUTENTI", "UtDUMMY.DBF", "Utenti"},
      {"DBUTENTIGR", "Ut1DUMMY.DBF", "UtentiGR"},    {"DBLOGFILE", "Ut2DUMMY.DBF", "LogFile"},
      {"DBPOSTAINTERNA", "Ut3DUMMY.DBF", "Posta"},   {"DBGRUPPI", "Ut4DUMMY.DBF", "GRUPP"},
      {"DBGRUPPI1", "Ut5DUMMY.DBF", "GRUPP1"},       {"DBGRUPPI2", "Ut6DUMMY.DBF", "GRUPP2"},
      {"DBGRSOGG", "Ut7DUMMY.DBF", "GrSogg"},        {"DBGRUPPIUTENTI", "Ut8DUMMY.DBF", "GrUtenti"},
      {"DBGRCATEG", "Ut9DUMMY.DBF", "Grcateg"},      {"CONTATORI", "CONTDUMMY.DBF", "CONTATORI"},
  };
  return rows;
}

QString backupBaseName(const UpgradeRow& row) {
  return QString::fromLatin1(row.oldName) + QStringLiteral("_OLD");
}

Status buildTableFrom(const QString& path, const TableDescription& description, xbase::Table* source,
                      bool oneRecord, const std::function<void()>& created,
                      const xbase::Table::AccessOfNewFile& accessOf) {
  if (Status status = xbase::Table::create(path, structureOf(description), false, accessOf); !status.ok())
    return status;
  if (created) created();
  // The new files are opened again by their names, which another user of
  // the folder can swap for a link in between: the files opened must be
  // the ones at the names, plain and of one link, or nothing is written.
  const auto madeTable = madeFileAt(path);
  const QString memoName = xbase::files::sibling(path, QStringLiteral(".fpt"));
  const auto madeMemo = memoName.isEmpty() ? std::nullopt : madeFileAt(memoName);
  xbase::Table target;
  Status status = target.open(path, {.shared = false, .readOnly = false});
  if (status.ok() && (!sameFile(madeTable, target.fileStamp()) ||
                      (!target.memoPath().isEmpty() && !sameFile(madeMemo, target.memoFileStamp())))) {
    status = Status(StatusCode::IoError, texts::text(2025).arg(path));
  }
  if (status.ok()) status = fill(target, source, oneRecord);
  if (const Status closed = target.close(); !closed.ok()) {
    // A copy found cut short with no write refused: a share that caches
    // writes tells at the close what it could not store, and that is why.
    if (status.ok())
      status = closed;
    else if (status.failure().step == xbase::FileStep::None)
      status = Status(status.code(), status.message() + QStringLiteral(" (") + failureReason(closed) + QLatin1Char(')'));
  }
  if (!status.ok()) {
    // Ours, made in this call; the source is untouched.
    (void)eraseFiles(QFileInfo(path).path() + QLatin1Char('/'), QFileInfo(path).completeBaseName());
  }
  return status;
}

namespace {

// Finishes the journal's swap, the upgrade's lock held.
Status finishHeld(const QString& dataFolder, const UpgradeOptions& options) {
  const auto journal = readJournal(dataFolder);
  if (!journal.ok()) return journal.status();
  if (!journal.value()) return {};
  return rollForward(dataFolder, *journal.value(), Checkpoints(options, QStringLiteral("journal")),
                     options.durable);
}

}  // namespace

Status finishInterruptedSwap(const QString& folder, const UpgradeOptions& options) {
  const QString dataFolder = withSlash(folder);
  auto lock = UpgradeLock::take(dataFolder, std::nullopt);
  if (!lock.ok()) return lock.status();
  return finishHeld(dataFolder, options);
}

bool swapJournalThere(const QString& folder) {
  struct stat info {};
  return ::lstat(QFile::encodeName(journalPath(withSlash(folder))).constData(), &info) == 0;
}

CutShortUpgradeEnd settleInterruptedSwap(const QString& folder,
                                         std::optional<std::chrono::steady_clock::time_point> waitUntil,
                                         const UpgradeOptions& options) {
  const QString dataFolder = withSlash(folder);
  if (!swapJournalThere(dataFolder)) return {};
  auto lock = UpgradeLock::take(dataFolder, waitUntil);
  if (!lock.ok()) {
    if (lock.status().code() == StatusCode::Locked) return {CutShortUpgrade::Busy, lock.status()};
    return {CutShortUpgrade::Failed, lock.status()};
  }
  const auto journal = readJournal(dataFolder);
  if (!journal.ok()) return {CutShortUpgrade::Failed, journal.status()};
  if (!journal.value()) return {};  // carried out meanwhile by the run that held the lock
  const Status finished = rollForward(dataFolder, *journal.value(),
                                      Checkpoints(options, QStringLiteral("journal")), options.durable);
  if (finished.ok()) return {CutShortUpgrade::Finished, {}};
  // Every table in its place already: only erases are left, for the next run.
  if (renamesDone(dataFolder, *journal.value())) return {CutShortUpgrade::BackupsLeft, finished};
  if (rollBack(dataFolder, *journal.value()).ok()) return {CutShortUpgrade::RolledBack, finished};
  return {CutShortUpgrade::Failed, finished};
}

namespace {

TableEnd upgradeOne(const QString& dataFolder, const UpgradeRow& row, const UpgradeOptions& options) {
  const TableDescription* description = findTableDescription(QString::fromLatin1(row.className));
  if (!description)
    return {Ending::Left,
            Status(StatusCode::NotFound, texts::text(2024).arg(QLatin1String(row.className)))};
  const QString oldName = QString::fromLatin1(row.oldName);
  const QString newBase = baseOf(row.newFile);
  const Checkpoints checkpoint(options, oldName);

  if (TableEnd settled = settleLeftover(dataFolder, row, checkpoint, options.durable);
      settled.ending != Ending::Upgraded)
    return settled;

  // The old table is held exclusively from the copy to the end of the swap,
  // so nobody writes to it after its records were read.
  xbase::Table source;
  const QString oldTable = xbase::files::findInFolder(dataFolder, oldName + QStringLiteral(".dbf"));
  if (!oldTable.isEmpty()) {
    if (Status status = source.open(dataFolder + oldTable, {.shared = false, .readOnly = false});
        !status.ok()) {
      return {Ending::Left, status};
    }
  }
  const QString newPath = dataFolder + QString::fromLatin1(row.newFile);
  // Made whole or not at all: a failure leaves none of its files.
  Status status = buildTableFrom(newPath, *description, source.used() ? &source : nullptr,
                                 QLatin1String(row.className) == QLatin1String("CONTATORI"),
                                 [&] { checkpoint(QStringLiteral("created")); },
                                 accessToKeep(dataFolder, oldName, oldTable, newBase));
  if (!status.ok()) return {Ending::Left, status};
  checkpoint(QStringLiteral("filled"));
  TableEnd end = swapIn(dataFolder, oldName, newBase, backupBaseName(row), checkpoint, options.durable);
  (void)source.close();  // only read: nothing of it to write back
  // A swap that never began leaves the new table to nothing: it goes.
  if (end.ending == Ending::Left)
    if (Status erased = eraseFiles(dataFolder, newBase); !erased.ok() && end.why.ok()) end.why = erased;
  return end;
}

// Whether a run may go on to the next table after one that ended so: not
// with a journal left (the next swap's would take its place), nor after a
// file could not be made, written, renamed or erased (a full disc, a share
// gone: every later table would fail alike, or leave more to mend). A table
// another station holds, or one that cannot be read, stops nothing.
bool stopsTheRun(const TableEnd& end) {
  if (end.ending == Ending::BackupsLeft || end.ending == Ending::JournalLeft ||
      end.ending == Ending::HalfSwapped)
    return true;
  if (end.ending == Ending::Upgraded || end.why.code() == StatusCode::Locked) return false;
  switch (end.why.failure().step) {
    case xbase::FileStep::Create:
    case xbase::FileStep::Write:
    case xbase::FileStep::Erase:
    case xbase::FileStep::Rename:
    case xbase::FileStep::Truncate:
    case xbase::FileStep::Sync:
      return true;
    case xbase::FileStep::None:
    case xbase::FileStep::Open:
    case xbase::FileStep::Read:
    case xbase::FileStep::Stat:
    case xbase::FileStep::Lock:
      break;
  }
  return false;
}

// The report's lines under `heading`, or nothing when there are none;
// `separator` between them.
QString section(int heading, const QStringList& lines, QStringView separator = u"\n") {
  if (lines.isEmpty()) return {};
  return texts::text(heading) + QLatin1Char('\n') + lines.join(separator);
}

// The run of every table, the upgrade's lock held.
UpgradeResult upgradeHeld(const QString& folder, const UpgradeOptions& options) {
  UpgradeResult result;
  if (Status finished = finishHeld(withSlash(folder), options); !finished.ok()) {
    // The journal's swap could not be finished: touch nothing else.
    for (const auto& row : upgradeList()) result.failed << QString::fromLatin1(row.oldName);
    result.told << QLatin1String(kUpgradeJournal) + QStringLiteral(": ") + texts::text(2020) +
                       QStringLiteral(": ") + failureReason(finished);
    return result;
  }
  const QString dataFolder = withSlash(folder);
  for (const auto& row : upgradeList()) {
    const QString oldName = QString::fromLatin1(row.oldName);
    const auto tableFile = [&] {
      const QString file = xbase::files::findInFolder(dataFolder, oldName + QStringLiteral(".dbf"));
      return file.isEmpty() ? oldName + QStringLiteral(".DBF") : file;
    };
    if (!result.stoppedAt.isEmpty()) {
      result.failed << oldName;
      result.told << tableFile() + QStringLiteral(": ") + texts::text(2041).arg(result.stoppedAt);
      continue;
    }
    const TableEnd end = upgradeOne(dataFolder, row, options);
    switch (end.ending) {
      case Ending::Upgraded:
        result.upgraded << tableFile();
        break;
      case Ending::JournalLeft:
        result.journalLeft << tableLeftLine(tableFile(), end.why);
        break;
      case Ending::Left:
        result.failed << oldName;
        result.told << tableLeftLine(tableFile(), end.why);
        break;
      case Ending::BackupsLeft:
        result.backupsLeft << tableLeftLine(tableFile(), end.why);
        break;
      case Ending::HalfSwapped:
        result.halfSwapped << tableLeftLine(tableFile(), end.why);
        break;
    }
    if (stopsTheRun(end)) {
      result.stoppedAt = end.why.failure().path;
      if (result.stoppedAt.isEmpty()) result.stoppedAt = tableFile();
    }
  }
  return result;
}

// The result of a run refused because another station's run holds the lock.
UpgradeResult refusedAsBusy(const QString& folder, const Status& why) {
  UpgradeResult result;
  result.busy = why.code() == StatusCode::Locked;
  for (const auto& row : upgradeList()) result.failed << QString::fromLatin1(row.oldName);
  const QString file = result.busy ? folder : why.failure().path;
  const QString reason = result.busy ? texts::text(2061) : failureReason(why);
  result.told << (file.isEmpty() ? reason : file + QStringLiteral(": ") + reason);
  return result;
}

}  // namespace

Status upgradeTable(const QString& folder, const UpgradeRow& row, const UpgradeOptions& options) {
  auto lock = UpgradeLock::take(withSlash(folder), std::nullopt);
  if (!lock.ok()) return lock.status();
  // Never a new swap over one a run left: that one is finished first.
  if (Status finished = finishHeld(withSlash(folder), options); !finished.ok()) return finished;
  return upgradeOne(withSlash(folder), row, options).why;
}

UpgradeResult upgradeDataFiles(const QString& folder, const UpgradeOptions& options) {
  auto lock = UpgradeLock::take(withSlash(folder), std::nullopt);
  if (!lock.ok()) return refusedAsBusy(folder, lock.status());
  return upgradeHeld(folder, options);
}

QString upgradeReport(const UpgradeResult& result) {
  if (result.busy) return result.told.join(QLatin1Char('\n'));
  QStringList sections;
  for (const QString& part :
       {section(2062, result.upgraded, u", "), section(2042, result.backupsLeft),
        section(2063, result.journalLeft), section(2043, result.halfSwapped), section(2019, result.told)})
    if (!part.isEmpty()) sections << part;
  return sections.join(QLatin1Char('\n'));
}

std::optional<UpgradeResult> upgradeArchive(const QString& folder, const DataFileUpgradeSteps& steps) {
  auto* sink = messages::messageSink();
  if (!sink || !sink->askYesNo(texts::text(1353), texts::text(1279))) return std::nullopt;
  if (!stationCleared(steps.clearStation)) return std::nullopt;
  // Another station's run refuses this one before a table is touched.
  auto taken = UpgradeLock::take(withSlash(folder), std::nullopt);
  if (!taken.ok()) {
    UpgradeResult refused = refusedAsBusy(folder, taken.status());
    sink->showBox(messages::BoxKind::Warning, texts::text(1353), upgradeReport(refused));
    return refused;
  }
  UpgradeLock lock = std::move(taken).value();
  callHook(steps.lookups.closeSubjects);
  callHook(steps.lookups.closeLookups);
  sink->setBusy(true);
  UpgradeResult result = upgradeHeld(folder, steps.options);
  sink->setBusy(false);
  if (!result.ok()) {
    sink->showBox(messages::BoxKind::Warning, texts::text(1353), upgradeReport(result));
  }
  callHook(steps.lookups.openSubjects);
  callHook(steps.lookups.openLookups);
  // The rebuild ends the run: another station's upgrade stays out until then.
  callHook(steps.rebuildIndexes);
  lock.release();
  return result;
}

}  // namespace data
