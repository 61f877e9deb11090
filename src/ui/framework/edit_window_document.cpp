#include "ui/framework/edit_window_document.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

namespace {

QString xdgMimeDefault(const QString& mimeType) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) return {};
  QProcess query;
  query.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(5000) || query.exitCode() != 0) return {};
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

DOCUMENT::AssociationLookup& associationLookup() {
  static DOCUMENT::AssociationLookup lookup = xdgMimeDefault;
  return lookup;
}

}  // namespace

void DOCUMENT::setAssociationLookup(AssociationLookup lookup) {
  associationLookup() = lookup ? std::move(lookup) : xdgMimeDefault;
}

DOCUMENT::DOCUMENT(QWidget* window, const QString& fullPath, const ui::ViewerTable& viewers)
    : fullPath_(fullPath) {
  const QString extension = QFileInfo(fullPath).suffix().toLower();
  if (viewers.contains(extension)) {
    viewer_ = viewers.value(extension);
    viewerFromTable_ = true;
  } else {
    viewer_ = associationLookup()(QMimeDatabase().mimeTypeForFile(fullPath).name());
  }
}

QIcon DOCUMENT::ICON() const {
  return QFileIconProvider().icon(QFileInfo(fullPath_));
}

bool DOCUMENT::OPEN() {
  errorString_.clear();
  if (viewerFromTable_) {
    qint64 started = 0;
    if (QProcess::startDetached(viewer_, {fullPath_}, QString(), &started)) {
      processId_ = started;
      return true;
    }
    errorString_ = QStringLiteral("The program could not be started");
    return false;
  }
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(fullPath_))) return true;
  errorString_ = QStringLiteral("The desktop could not open the file");
  return false;
}

QIcon ICONWARNING() {
  return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}
