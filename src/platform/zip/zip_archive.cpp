/*
 * Packs files with libzip, which pulls the data through callbacks. addFiles() only registers a
 * FileSource per file; the reading, deflating and progress reports happen inside zip_close(). The
 * sources share one RunState, through which a handler's stop turns into a cancelled read and a
 * failed close, after which the archive is discarded. totalSize() and publishCopy() stand apart
 * and use Qt alone.
 */
#include "platform/zip/zip_archive.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <zip.h>

#include <memory>

namespace ziparchive {

namespace {

// What a file source needs of the run it belongs to.
struct RunState {
  const ProgressHandler* progress;
  bool stopped = false;

  // Passes a report on; true when the run is to stop.
  bool report(Progress action, const QString& fileName, qint64 size) {
    // The handler is not asked again after a stop, and later reports keep answering true. A stop
    // given at the end of one file thus fails the opening of the next. An empty handler never
    // stops the run.
    if (!stopped && *progress && (*progress)(action, fileName, size)) stopped = true;
    return stopped;
  }
};

// One file read for libzip as it writes the archive, reporting progress.
class FileSource {
 public:
  // Size and time are taken here, once; the later STAT answer and the progress reports use these
  // values.
  FileSource(const QFileInfo& info, RunState& run)
      : file_(info.absoluteFilePath()),
        path_(info.absoluteFilePath()),
        size_(info.size()),
        modified_(info.lastModified().toSecsSinceEpoch()),
        run_(run) {
    zip_error_init(&error_);
  }
  ~FileSource() { zip_error_fini(&error_); }

  // libzip knows only a plain function and a pointer; `self` is the object given to
  // zip_source_function.
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileSource*>(self)->handle(data, length, command);
  }

 private:
  // The -1 tells libzip only that the command failed; it fetches the stored reason with
  // ZIP_SOURCE_ERROR.
  zip_int64_t fail(int zipError, int systemError = 0) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        if (!file_.open(QIODevice::ReadOnly)) return fail(ZIP_ER_OPEN, ENOENT);
        read_ = 0;
        nextStep_ = kProgressStep;
        return run_.report(Progress::NewFile, path_, size_) ? fail(ZIP_ER_CANCELLED) : 0;
      case ZIP_SOURCE_READ: {
        const qint64 count = file_.read(static_cast<char*>(data), qint64(length));
        if (count < 0) return fail(ZIP_ER_READ, EIO);
        // Reports by steps passed, not by reads: a first read of 70000 bytes gives two updates, at
        // 32768 and 65536, and sets the next at 98304. At the end of the file the count is 0 and
        // the loop does not run.
        for (read_ += count; read_ >= nextStep_; nextStep_ += kProgressStep) {
          if (run_.report(Progress::Update, path_, size_)) return fail(ZIP_ER_CANCELLED);
        }
        return count;
      }
      case ZIP_SOURCE_CLOSE:
        file_.close();
        return run_.report(Progress::EndFile, path_, size_) ? fail(ZIP_ER_CANCELLED) : 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(size_);
        stat->mtime = time_t(modified_);
        // libzip uses only the fields flagged here.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        // libzip owns the object once the source exists and ends it with this command, so it must
        // come from `new` and nobody else may delete it.
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. Seeking is not offered, so the file is read front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  QFile file_;
  QString path_;
  qint64 size_, modified_;
  qint64 read_ = 0, nextStep_ = kProgressStep;
  RunState& run_;
  zip_error_t error_;
};

// The entry name of a file: its base name, made unique within the archive.
QString entryName(const QFileInfo& info, QSet<QString>& taken) {
  QString name = info.fileName();
  // Compared in lower case, so a/report.txt and b/Report.txt become report.txt and Report_2.txt.
  // Each try starts from the file's own name, so a third is Report_3.txt, not Report_2_3.txt.
  for (int copy = 2; taken.contains(name.toLower()); ++copy) {
    const QString suffix = info.suffix();
    name = info.completeBaseName() + QStringLiteral("_%1").arg(copy) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
  }
  taken.insert(name.toLower());
  return name;
}

// The text belongs to the archive, so it is copied out before zip_discard() frees it.
QString archiveError(zip_t* archive) {
  return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

}  // namespace

AddResult addFiles(const QString& archivePath, const QStringList& files, const ProgressHandler& progress) {
  AddResult result;
  QList<QFileInfo> present;
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (info.isFile()) present.append(info);
  }
  if (present.isEmpty()) return result;  // libzip would erase an earlier archive for an empty one

  int openError = 0;
  zip_t* archive =
      zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
  // There is no archive to ask for its error, so the text is made from the bare code.
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    result.error = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
  }
  // The sources keep a reference to this, so it must outlive zip_close() and zip_discard().
  RunState run{&progress};
  QSet<QString> taken;
  for (const QFileInfo& info : present) {
    auto* file = new FileSource(info, run);
    zip_source_t* source = zip_source_function(archive, &FileSource::callback, file);
    if (source == nullptr) {
      // No source took the object over, so it is deleted by hand.
      delete file;
      result.error = archiveError(archive);
      break;
    }
    const zip_int64_t index =
        zip_file_add(archive, entryName(info, taken).toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A failed add leaves the source with the caller. Freeing it sends ZIP_SOURCE_FREE, which
      // deletes `file` as well.
      zip_source_free(source);
      result.error = archiveError(archive);
      break;
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    // Counts files registered, not yet written; it keeps its value when the close fails.
    ++result.filesAdded;
  }
  // A successful close frees the archive; a failed or skipped one leaves it for zip_discard()
  // below. After a stop the error text stays empty, as a stop is not a failure.
  if (result.error.isEmpty() && zip_close(archive) == 0) return result;
  result.stopped = run.stopped;
  if (!run.stopped && result.error.isEmpty()) result.error = archiveError(archive);
  zip_discard(archive);
  return result;
}

qint64 totalSize(const QStringList& files) {
  qint64 total = 0;
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (info.isFile()) total += info.size();
  }
  return total;
}

bool publishCopy(const QString& source, const QString& target) {
  QFile in(source);
  QSaveFile out(target);
  // Unbuffered: a write the disc cuts short shows in its count (a buffered
  // one is lost at the commit, which then renames a cut file into place).
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  QByteArray block;
  while (!(block = in.read(1 << 20)).isEmpty()) {
    if (out.write(block) != block.size()) return false;
  }
  // An empty block means the end or a read error, so the error is checked before the commit.
  // Returning without commit() drops the temporary file.
  return in.error() == QFileDevice::NoError && out.commit();
}

}  // namespace ziparchive
