#include "pages/disc_image.h"

#include "archive_core/page_save.h"
#include "data/data_file_upgrade.h"
#include "data/documenti.h"
#include "data/index_rebuild.h"
#include "data/tableclass.h"
#include "data/write_refusal.h"
#include "platform/ini/ini_file.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/file_stamp.h"
#include "platform/xbase/table.h"
#include "services/file_encryption.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace {

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr mode_t kPrivateFolderMode = 0700;

// The six tables of the image: the class that declares each, and the name
// its files bear in the image.
struct ImageTable {
  const char* className;
  const char* baseName;
};
constexpr ImageTable kImageTables[] = {
    {"DOCUMENTI", "document"}, {"IMMAGINI", "immagini"}, {"DBSOGGETTI", "Soggetti"},
    {"DBGRUPPI", "grupp"},     {"DBGRUPPI1", "grupp1"},  {"DBGRUPPI2", "grupp2"},
};

// The program files the viewer needs beside it, found without regard to case.
const QStringList kProgramFiles = {QStringLiteral("OrlixDocViewer"), QStringLiteral("ENGDLL.qm"),
                                   QStringLiteral("website.*"), QStringLiteral("Autorun.*")};

QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString trimmedRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
  return text.left(end);
}

// The "ERRORE" box naming the folder the image could not be written to.
void reportFolder(const QString& folder, const QString& reason) {
  MESSAGGIO(texts::text(1138), folder + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
}

// A file that the disc fails stops the copy, told by the file step that
// failed and the system's reason: what it had is not the image. False.
bool stoppedAt(const QString& folder, const xbase::Status& status) {
  reportFolder(folder, data::failureReason(status));
  return false;
}

// One folder level, private to the user; an existing folder is taken as it is.
bool makeFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), kPrivateFolderMode) == 0) return true;
  const int error = errno;
  if (error == EEXIST && QFileInfo(folder).isDir()) return true;
  reportFolder(folder, texts::systemReason(error));
  return false;
}

enum class CopyResult { Copied, SourceUnreadable, WriteFailed };

// A plain copy written private (0600), replacing an earlier file of that
// name. The source is read through the file layer: a read the disc fails
// is told in `unread` (the file and the system's reason), never taken for
// the file's end.
CopyResult copyPlain(const QString& source, const QString& target, xbase::Status& unread,
                     QFile::Permissions permissions = kPrivateFile) {
  auto input = xbase::FileHandle::open(source, xbase::FileHandle::Access::ReadOnly);
  if (!input.ok()) {
    unread = input.status();
    return CopyResult::SourceUnreadable;
  }
  QFile::remove(target);
  // Unbuffered: a write the disc cuts short shows in its count.
  QFile output(target);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, permissions))
    return CopyResult::WriteFailed;
  // A copy that stops leaves nothing under the name.
  const auto stopped = [&](CopyResult result) {
    output.close();
    QFile::remove(target);
    return result;
  };
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (std::int64_t offset = 0;;) {
    const auto got = input.value().readSome(offset, buffer.data(), static_cast<std::size_t>(buffer.size()));
    if (!got.ok()) {
      unread = got.status();
      return stopped(CopyResult::SourceUnreadable);
    }
    if (got.value() == 0) break;
    const auto length = static_cast<qint64>(got.value());
    if (output.write(buffer.constData(), length) != length) return stopped(CopyResult::WriteFailed);
    offset += length;
  }
  output.close();
  if (output.error() != QFileDevice::NoError) return stopped(CopyResult::WriteFailed);
  return CopyResult::Copied;
}

// A stored path names a plain file (a device or a pipe would hang or fill the copy).
bool isRegularFile(const QString& path) {
  struct stat status {};
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
         S_ISREG(status.st_mode);
}

bool copyProgramFiles(const QString& root, const DiscImageSources& sources) {
  const QString programFolder = withSlash(sources.programFolder);
  for (const QString& pattern : kProgramFiles) {
    for (const QString& name : xbase::files::matching(programFolder, pattern)) {
      const QFileInfo file(programFolder + name);
      if (!file.isFile()) continue;
      // The viewer keeps its mode (it is run from the disc). One the disc
      // fails to give stops the copy: a disc without it shows nothing.
      xbase::Status unread;
      switch (copyPlain(file.filePath(), root + name, unread,
                        file.permissions() & ~QFile::Permissions(0x0700))) {
        case CopyResult::Copied:
          break;
        case CopyResult::SourceUnreadable:
          return stoppedAt(root, unread);
        case CopyResult::WriteFailed:
          reportFolder(root, QString());
          return false;
      }
    }
  }
  // The viewer reads one key of the settings; the program's own file holds
  // folders and cipher keys and stays here.
  for (const QString& earlier : xbase::files::matching(root, QStringLiteral("ORLIX.INI")))
    QFile::remove(root + earlier);
  const QString dateFormat = orlixini::read(orlixini::DateFormat, orlixini::path(sources.programFolder));
  if (!ini::IniFile(root + QStringLiteral("ORLIX.INI"))
           .writeString(QString::fromLatin1(orlixini::DateFormat.section),
                        QString::fromLatin1(orlixini::DateFormat.key), dateFormat)) {
    reportFolder(root, QString());
    return false;
  }
  return true;
}

// The rebuild of the image's own new tables: nobody else holds them.
class QuietFeedback : public data::MaintenanceFeedback {
 public:
  data::FailureReply askAbortRetryIgnore(const QString&, const QString&) override {
    return data::FailureReply::Abort;
  }
};

// The page rows of deleted documents stay behind too: marked deleted here,
// packed away by the index rebuild that follows.
xbase::Status dropPagesOfMissingDocuments(const QString& dataCopy) {
  QSet<QString> codes;
  xbase::Table documents;
  if (auto status =
          documents.open(dataCopy + QStringLiteral("document.dbf"), {.shared = false, .readOnly = true});
      !status.ok())
    return status;
  xbase::Status walkedDocuments = documents.goTop();
  for (; walkedDocuments.ok() && !documents.eof(); walkedDocuments = documents.skip(1)) {
    const auto code = documents.fieldGet(u"CODICE");
    if (!code.ok()) return code.status();
    codes.insert(code.value().toString().trimmed());
  }
  // A walk cut short would leave codes out, and their pages would go.
  if (!walkedDocuments.ok()) return walkedDocuments;
  xbase::Table pages;
  if (auto status =
          pages.open(dataCopy + QStringLiteral("immagini.dbf"), {.shared = false, .readOnly = false});
      !status.ok())
    return status;
  xbase::Status walkedPages = pages.goTop();
  for (; walkedPages.ok() && !pages.eof(); walkedPages = pages.skip(1)) {
    // A code not read is no missing document: its pages stay.
    const auto code = pages.fieldGet(u"CODICE");
    if (!code.ok()) return code.status();
    if (codes.contains(code.value().toString().trimmed())) continue;
    if (auto deleted = pages.delete_(); !deleted.ok()) return deleted;
  }
  if (!walkedPages.ok()) return walkedPages;
  return pages.close();
}

// The documents whose page save is under way, or was left unfinished, in
// the archive: their rows in the copy are the pages the save gives, as a
// reader of the archive is shown them.
xbase::Status takeUnfinishedPageSaves(const QString& pagesCopy,
                                      const std::map<QString, std::vector<archive::PageRow>>& saves) {
  if (saves.empty()) return {};
  QSet<QString> codes;
  for (const auto& [code, pages] : saves) codes.insert(code.trimmed());
  xbase::Table copy;
  if (auto status = copy.open(pagesCopy, {.shared = false, .readOnly = false}); !status.ok()) return status;
  xbase::Status walked = copy.goTop();
  for (; walked.ok() && !copy.eof(); walked = copy.skip(1)) {
    if (!copy.deleted() && codes.contains(copy.fieldText(u"CODICE").trimmed()))
      if (auto deleted = copy.delete_(); !deleted.ok()) return deleted;
  }
  if (!walked.ok()) return walked;
  for (const auto& [code, pages] : saves) {
    for (const archive::PageRow& page : pages) {
      xbase::Status status = copy.append();
      if (status.ok()) status = archive::writePageRow(copy, code, page);
      if (!status.ok()) return status;
    }
  }
  return copy.close();
}

// Whether every page save standing now beside the page table at `tablePath`
// stood already in `listed`.
// A journal the disc fails to give is its failure.
xbase::Result<bool> noJournalSince(const QString& tablePath,
                                   const std::map<QString, std::vector<archive::PageRow>>& listed) {
  const auto standing = archive::pagesOfUnfinishedSaves(tablePath);
  if (!standing.ok()) return standing.status();
  for (const auto& [code, pages] : standing.value())
    if (!listed.contains(code)) return false;
  return true;
}

bool buildTables(const QString& dataCopy, const DiscImageSources& sources) {
  const QString dataFolder = withSlash(sources.dataFolder);
  data::RebuildList indexes;
  for (const ImageTable& table : kImageTables) {
    const auto* description = data::findTableDescription(QString::fromLatin1(table.className));
    const QString sourceName =
        xbase::files::findInFolder(dataFolder, QString::fromLatin1(description->fileName));
    // A table the archive does not have is an empty one in the image; one it
    // has and the disc fails to give stops the copy: an empty table in its
    // place would hide every record it holds.
    xbase::Table source;
    if (!sourceName.isEmpty())
      if (const xbase::Status opened = source.open(dataFolder + sourceName, {.shared = true, .readOnly = true});
          !opened.ok())
        return stoppedAt(dataCopy, opened);
    const QString target = dataCopy + QString::fromLatin1(table.baseName) + QStringLiteral(".dbf");
    const bool pageRows = qstrcmp(table.className, "IMMAGINI") == 0 && source.used();
    std::map<QString, std::vector<archive::PageRow>> saves;
    for (int attempt = 0;; ++attempt) {
      // The page rows copied while nobody wrote them: a page save meanwhile
      // could leave a document's pages half old, half new in the copy. A
      // save writes rows only while its journal stands, so the journals are
      // listed first: one that stood then gives its pages whatever its rows
      // did during the copy; and the file's stamp, unmoved across the copy
      // and settled (or with no journal come since), tells that no other
      // save wrote meanwhile.
      const std::optional<xbase::FileStamp> before = pageRows ? source.fileStamp() : std::nullopt;
      // A journal the disc fails to give stops the copy: nothing is known
      // of its document's pages.
      if (pageRows) {
        auto listed = archive::pagesOfUnfinishedSaves(source.path());
        if (!listed.ok()) return stoppedAt(dataCopy, listed.status());
        saves = std::move(listed).value();
      }
      if (auto status = data::buildTableFrom(target, *description, source.used() ? &source : nullptr);
          !status.ok())
        return stoppedAt(dataCopy, status);
      if (!pageRows || attempt == 3) break;
      if (const std::optional<xbase::FileStamp> after = source.fileStamp();
          before && after && *before == *after) {
        if (xbase::settled(*after)) break;
        const xbase::Result<bool> none = noJournalSince(source.path(), saves);
        if (!none.ok()) return stoppedAt(dataCopy, none.status());
        if (none.value()) break;
      }
      QFile::remove(target);
    }
    if (pageRows) {
      if (auto status = takeUnfinishedPageSaves(target, saves); !status.ok()) return stoppedAt(dataCopy, status);
    }
    indexes.push_back({QString::fromLatin1(table.className), QString::fromLatin1(table.baseName)});
  }
  if (auto status = dropPagesOfMissingDocuments(dataCopy); !status.ok()) return stoppedAt(dataCopy, status);
  QuietFeedback feedback;
  if (const auto result = data::CREAINDICICDX(feedback, indexes, dataCopy); !result.ok()) {
    reportFolder(dataCopy, result.notRebuilt.join(QStringLiteral(", ")));
    return false;
  }
  return true;
}

// The files of the image's tables under the names of the layout.
void nameTableFiles(const QString& dataCopy) {
  for (const QString& name : discTableFiles()) {
    const QString found = xbase::files::findInFolder(dataCopy, name);
    if (!found.isEmpty() && found != name) QFile::rename(dataCopy + found, dataCopy + name);
  }
}

void makeFilesPrivate(const QString& folder) {
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
    QFile::setPermissions(file.filePath(), kPrivateFile);
}

enum class Step { Done, Skipped, LeftOut, Stop };

// Decrypts an archive file named by a stored name into `targetFolder`. A
// missing file is skipped; a name that is not plain, or that names a link
// or anything else but a file, is left out.
Step decryptStored(const QString& sourceFolder, const QString& storedName, const QString& targetFolder,
                   const QString& password) {
  const QString name = plainStoredName(storedName);
  if (name.isEmpty()) return storedName.trimmed().isEmpty() ? Step::Skipped : Step::LeftOut;
  const QString source = existingStoredFile(sourceFolder, name);
  if (source.isEmpty()) return storedNameTaken(sourceFolder, name) ? Step::LeftOut : Step::Skipped;
  const QString target = targetFolder + name;
  const auto result = decryptReportingSourceFailures(source, target, password);
  if (result.ok) {
    QFile::setPermissions(target, kPrivateFile);
    return Step::Done;
  }
  if (!result.destinationFailed) return Step::Skipped;  // a damaged file: its box was shown
  reportFolder(targetFolder, result.error);
  return Step::Stop;
}

// The attached file as it was entered, under its stored name; a second file
// of the same name takes the protocol code in front. One that is no longer
// there is skipped; a name that is not plain, or a path that is no file (a
// device, a folder), is left out.
Step copyEntered(const QString& enteredPath, const QString& storedName, const QString& code,
                 const QString& targetFolder) {
  if (enteredPath.isEmpty() || !QFileInfo::exists(enteredPath)) return Step::Skipped;
  const QString name = plainStoredName(storedName);
  if (name.isEmpty() || !isRegularFile(enteredPath)) return Step::LeftOut;
  QString target = targetFolder + name;
  if (QFileInfo::exists(target)) target = targetFolder + code + QLatin1Char('_') + name;
  xbase::Status unread;
  switch (copyPlain(enteredPath, target, unread)) {
    case CopyResult::Copied:
      return Step::Done;
    case CopyResult::SourceUnreadable:
      // Told, as a page that cannot be decrypted is, and the walk goes on;
      // one gone since it was looked at is skipped as a missing one.
      if (unread.failure().error != ENOENT) MESSAGGIO(texts::text(1138), data::failureReason(unread));
      return Step::Skipped;
    case CopyResult::WriteFailed:
      reportFolder(targetFolder, QString());
      return Step::Stop;
  }
  return Step::Stop;
}

QString stringField(const data::TableClass& table, const char* field) {
  return trimmedRight(table.FIELDGET(QString::fromLatin1(field)).toString());
}

bool copyDocuments(const QString& dataCopy, const DiscImageSources& sources,
                   const std::function<void()>& eachDocument, QStringList& leftOut) {
  auto documents = std::make_unique<data::DOCUMENTI>();
  documents->CDBFPATH = dataCopy;
  documents->CNAME = QStringLiteral("document.dbf");
  documents->S_PATH = dataCopy;
  data::InitArgs exclusive;
  exclusive.shared = false;
  documents->INIT(exclusive);
  data::InitArgs pagesFile = exclusive;
  pagesFile.fileName = dataCopy + QStringLiteral("immagini.dbf");
  auto pages = data::TableClass::make<data::IMMAGINI>(pagesFile);
  // A file of the copy that the disc fails stops it.
  const auto failedAt = [&](const xbase::Status& status) { return stoppedAt(dataCopy, status); };
  if (!documents->USED() || !pages->USED() || !documents->S_BUILD()) {
    // The table that failed its open, or the file step of the word index
    // that failed, where the engine knows it, with the system's reason.
    const xbase::Status failed =
        !documents->USED() ? documents->status()
        : !pages->USED()
            ? pages->status()
            : xbase::Status(xbase::StatusCode::IoError, documents->indexErrorText(),
                            documents->OFTSEARCH ? documents->OFTSEARCH->FAILURE() : xbase::FileFailure{});
    return failedAt(failed);
  }
  (void)documents->setOrder(1);

  const QString imageCopy = dataCopy + QStringLiteral("IMM/");
  const QString fileCopy = dataCopy + QStringLiteral("FILE/");
  const QString enteredCopy = dataCopy + QStringLiteral("FILE1/");
  const int codeWidth = documents->fieldDef(documents->fieldPos(u"CODICE")).length;
  xbase::Status walked = documents->goTop();
  for (; walked.ok() && !documents->eof(); walked = documents->skip(1)) {
    const QString code = stringField(*documents, "CODICE");
    if (const auto sought = pages->seek(xbase::Value(code.leftJustified(codeWidth, QLatin1Char(' '))));
        !sought.ok())
      return failedAt(sought.status());
    // False when the copy must stop; what is left out is named for the user.
    const auto went = [&](Step step, const QString& what, const QString& name) {
      if (step == Step::LeftOut)
        leftOut << QStringLiteral("%1 %2 del documento %3").arg(what, name.trimmed(), code);
      return step != Step::Stop;
    };
    xbase::Status paged;
    for (; paged.ok() && pages->found() && !pages->eof() && stringField(*pages, "CODICE") == code;
         paged = pages->skip(1)) {
      const QString page = pages->FIELDGET(u"NOMEFILE").toString();
      if (!went(decryptStored(withSlash(sources.imageFolder), page, imageCopy, sources.password),
                QStringLiteral("Pagina"), page))
        return false;
    }
    if (!paged.ok()) return failedAt(paged);
    const QString stored = documents->FIELDGET(u"FILENAME1").toString();
    if (!went(decryptStored(withSlash(sources.fileFolder), stored, fileCopy, sources.password),
              QStringLiteral("File archiviato"), stored))
      return false;
    const QString entered = documents->FIELDGET(u"PATHDBF").toString().trimmed();
    if (!went(copyEntered(entered, documents->FIELDGET(u"FILENAME").toString(), code, enteredCopy),
              QStringLiteral("File allegato"), entered))
      return false;
    INFOMESSAGEWHILEBUSY(texts::text(1111) + QLatin1Char(' ') + code);
    if (eachDocument) eachDocument();
  }
  return walked.ok() || failedAt(walked);
}

// Whether emptying the image's data folder would touch the archive or the
// program: a root chosen inside a restored disc image may name the very
// folder the archive is read from.
bool holdsArchive(const QString& dataCopy, const DiscImageSources& sources) {
  const QString copy = QFileInfo(dataCopy).canonicalFilePath();
  if (copy.isEmpty()) return false;
  for (const QString& folder :
       {sources.dataFolder, sources.imageFolder, sources.fileFolder, sources.programFolder}) {
    const QString archive = QFileInfo(folder).canonicalFilePath();
    if (!archive.isEmpty() && (archive == copy || archive.startsWith(copy + QLatin1Char('/')))) return true;
  }
  return false;
}

}  // namespace

DiscImageSources DiscImageSources::fromProgramState() {
  const ProgramState& state = programState();
  return {state.CWORKDIR(), state.CDBFDIRECTORY(), state.CTIFDIRECTORY(), state.CFILEDIRECTORY(),
          state.CARCHIVEPASSWORD()};
}

const QStringList& discTableFiles() {
  static const QStringList names = {
      QStringLiteral("document.dbf"), QStringLiteral("document.cdx"), QStringLiteral("document.IA"),
      QStringLiteral("document.fpt"), QStringLiteral("immagini.dbf"), QStringLiteral("immagini.cdx"),
      QStringLiteral("Soggetti.dbf"), QStringLiteral("Soggetti.cdx"), QStringLiteral("grupp.cdx"),
      QStringLiteral("grupp1.cdx"),   QStringLiteral("grupp2.cdx"),   QStringLiteral("grupp.dbf"),
      QStringLiteral("grupp1.dbf"),   QStringLiteral("grupp2.dbf")};
  return names;
}

DiscImageOutcome writeDiscImage(const QString& rootFolder, const DiscImageSources& sources,
                                const std::function<void()>& eachDocument, QStringList* leftOut) {
  QStringList notCopied;
  const QString root = withSlash(rootFolder);
  if (!makeFolder(root)) return DiscImageOutcome::RootNotMade;
  // Nothing of an earlier run may reach the disc: a document deleted since
  // must not be burned with it.
  const QString dataCopy = root + QStringLiteral("OrlixData/");
  if (holdsArchive(dataCopy, sources)) {
    reportFolder(dataCopy, QString());
    return DiscImageOutcome::HoldsArchive;
  }
  if (QFileInfo(dataCopy).isDir() && !QDir(dataCopy).removeRecursively()) {
    reportFolder(dataCopy, QString());
    return DiscImageOutcome::WriteFailed;
  }
  if (!copyProgramFiles(root, sources)) return DiscImageOutcome::WriteFailed;
  for (const char* folder : {"", "IMM", "FILE", "FILE1"}) {
    if (!makeFolder(dataCopy + QString::fromLatin1(folder))) return DiscImageOutcome::WriteFailed;
  }
  if (!buildTables(dataCopy, sources)) return DiscImageOutcome::TablesFailed;
  const bool copied = copyDocuments(dataCopy, sources, eachDocument, notCopied);
  if (leftOut) *leftOut = notCopied;
  nameTableFiles(dataCopy);
  makeFilesPrivate(dataCopy);
  return copied ? DiscImageOutcome::Written : DiscImageOutcome::WriteFailed;
}
