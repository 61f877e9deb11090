#include "archive/page_view.h"

#include "pages/image_container.h"
#include "pages/page_store.h"
#include "platform/process/desktop_programs.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_access.h"
#include "shell/main_window.h"
#include "services/file_encryption.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "services/working_copies.h"
#include "ui/framework/edit_window_document.h"
#include "ui/framework/progress_dialog.h"
#include "ui/framework/file_dialogs.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include <cerrno>
#include <cstring>
#include <cstdio>

#include <unistd.h>

namespace archive {

namespace {

QString attention() {
  return texts::text(1024);
}

// The folder of the last page export, shared by every page view while the program runs.
QString& exportFolder() {
  static QString folder;
  return folder;
}

// The icon of a file's desktop program; null when the file is not there.
QIcon programIcon(QWidget* owner, const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return {};
  DOCUMENT document(owner, path, {});
  return document.ICON();
}

// The system's own reason for a file call that failed.
QString systemReason(const xbase::Status& status) {
  const xbase::FileFailure& failure = status.failure();
  if (failure.error != 0) return texts::systemReason(failure.error);
  return failure.reason.isEmpty() ? status.message() : failure.reason;
}

// A plain copy of `source` put in place of `target` in one step: written
// under a name of its own beside the target, made by the user's umask as
// any file the user saves is, synced, then renamed over the target. The
// reason the system gave, with the target as it was and nothing else left,
// when any step fails; empty when the copy is in place.
QString copyInPlaceOf(const QString& source, const QString& target) {
  QFile input(source);
  errno = 0;
  if (!input.open(QIODevice::ReadOnly)) return texts::reasonOf(errno, 2116, input.errorString());
  const QFileInfo place(target);
  QString temporary;
  xbase::Result<xbase::FileHandle> made{xbase::Status(xbase::StatusCode::IoError, QString())};
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = QDir(place.absolutePath())
                    .filePath(QStringLiteral(".%1.%2.part")
                                  .arg(place.fileName(), QString::number(QRandomGenerator::global()->generate(), 36)));
    made = xbase::files::makeNewFile(temporary, std::nullopt);
    if (made.ok() || made.status().failure().error != EEXIST) break;
  }
  if (!made.ok()) return systemReason(made.status());
  xbase::FileHandle output = std::move(made).value();
  QByteArray block(1 << 16, Qt::Uninitialized);
  xbase::Status written;
  QString why;
  for (std::int64_t offset = 0; written.ok();) {
    errno = 0;
    const qint64 read = input.read(block.data(), block.size());
    if (read <= 0) {
      if (read < 0) why = texts::reasonOf(errno, 2114, input.errorString());
      break;
    }
    written = output.writeAll(offset, block.constData(), static_cast<std::size_t>(read));
    offset += read;
  }
  if (written.ok() && why.isEmpty()) written = output.sync();
  if (const xbase::Status closed = output.close(); written.ok()) written = closed;
  if (!written.ok() && why.isEmpty()) why = systemReason(written);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  if (why.isEmpty()) {
    if (std::rename(temporaryName.constData(), QFile::encodeName(target).constData()) == 0) return {};
    why = texts::systemReason(errno);
  }
  ::unlink(temporaryName.constData());
  return why;
}

}  // namespace

void openWithDesktop(const QString& file) {
  DOCUMENT document(nullptr, file, {});
  if (!document.OPEN()) ONSHELLEXECERROR(document.shellResult());
}

CopyOpened openDecryptedCopy(const QString& stored, const QString& plain, QObject* job) {
  if (process::noProgramByName(plain)) {
    ONSHELLEXECERROR(DOCUMENT::missingProgram(QUrl::fromLocalFile(plain)));
    return CopyOpened::Told;
  }
  if (!DECRYPTFILE(stored, plain, programState().CARCHIVEPASSWORD())) return CopyOpened::NotDecrypted;
  DOCUMENT document(nullptr, plain, {});
  if (document.OPEN()) {
    keepWorkingCopy(job, plain);
    return CopyOpened::Opened;
  }
  ONSHELLEXECERROR(document.shellResult());
  QFile::remove(plain);
  return CopyOpened::Told;
}

PageView::PageView(QWidget* owner, FormPageList& pages, Controls controls, SourceMaker makeSource,
                   Printing printing)
    : owner_(owner),
      pages_(pages),
      controls_(controls),
      makeSource_(std::move(makeSource)),
      source_(makeSource_()),
      printing_(printing) {}

bool PageView::isPdf(const QString& storedName) {
  return pages::fileExtension(storedName.trimmed()).toUpper() == QLatin1String(".PDF");
}

void PageView::bindGrid() {
  controls_.preview->setIMAGEFIT(true);
  controls_.grid->usePageList(pages_.table());
  controls_.grid->VEDETIF = [this] { VEDETIF(); };
  pages_.setGrid(controls_.grid);
}

QString PageView::currentStoredFile() const {
  return source_->storedFile(pages_.NOMEFILE());
}

void PageView::VEDETIF() {
  const QString name = pages_.NOMEFILE();
  const QString stored = currentStoredFile();
  if (isPdf(name)) {
    SETDOCUMENTPDFICON(stored);
    SETDOCUMENTZOOMICON(stored);
    return;  // the preview keeps its image
  }
  controls_.zoom->setIcon(ZOOM());
  SETDOCUMENTZOOMICON(stored);
  QImage image;
  if (!stored.isEmpty()) {
    PROGRESS progress(owner_);
    progress.show();
    QApplication::processEvents();
    // Read no larger than the screen shows it: the preview is laid out only
    // once its window shows, and grows with it, so a page read at the
    // preview's size of the moment would be blown up and blurred.
    const QScreen* screen = controls_.preview->screen();
    image = pages::loadPageImage(*source_, name, screen ? screen->availableSize() : QSize());
  }
  controls_.preview->setIMAGE(image);
}

void PageView::SETDOCUMENTPDFICON(const QString& path) {
  const QIcon icon = programIcon(owner_, path);
  if (icon.isNull()) return;
  controls_.zoom->setIcon(icon);
  controls_.zoom->setFocus();
}

void PageView::SETDOCUMENTZOOMICON(const QString& path) {
  const QIcon icon = programIcon(owner_, path);
  if (!icon.isNull()) controls_.zoomOutside->setIcon(icon);
}

QString PageView::chooseTarget(const QString& proposedName) {
  if (chooseSaveAs_) return chooseSaveAs_(proposedName);
  const QString folder = exportFolder().isEmpty() ? QDir::homePath() : exportFolder();
  return ui::askSaveFileName(owner_, QString(), QDir(folder).filePath(proposedName));
}

void PageView::SAVEASFILE() {
  const QString name = pages_.NOMEFILE();
  if (currentStoredFile().isEmpty()) return;
  const QString target = chooseTarget(plainStoredName(name));
  if (owner_) owner_->setFocus();
  if (target.isEmpty()) return;
  exportFolder() = QFileInfo(target).absolutePath();
  const QString plain = source_->plainFile(name);
  if (plain.isEmpty()) return;
  // The page itself chosen as the target: nothing to copy.
  if (QFileInfo::exists(target) &&
      QFileInfo(target).canonicalFilePath() == QFileInfo(plain).canonicalFilePath())
    return;
  if (const QString why = copyInPlaceOf(plain, target); !why.isEmpty())
    MESSAGGIO(attention(), QStringLiteral("Impossibile esportare il file in ") + target + u'\n' + why);
}

void PageView::STAMPA() {
  if (pages_.ISEMPTY() && !printing_.emptyListPrints) {
    MESSAGGIO(attention(), texts::text(1049));
    return;
  }
  if (!pages_.ISEMPTY() && isPdf(pages_.NOMEFILE())) {
    const QString plain = source_->plainFile(pages_.NOMEFILE());
    if (!plain.isEmpty()) openWithDesktop(plain);
    return;
  }
  if (printing_.modal) {
    const std::unique_ptr<pages::PageSource> source = makeSource_();
    // Over the form: the form stays above the main window when it closes.
    DWPRINTDOCUMENTS printing(owner_ ? owner_->window() : MAINWINDOW::SYSOBJECT(), pages_, *source,
                              printing_.options);
    printing.exec();
    return;
  }
  // The dialog outlives this call: it keeps a page source of its own.
  auto* source = makeSource_().release();
  auto* dialog =
      new DWPRINTDOCUMENTS(owner_ ? owner_->window() : nullptr, pages_, *source, printing_.options);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QObject::destroyed, [source] { delete source; });
  dialog->show();
}

}  // namespace archive
