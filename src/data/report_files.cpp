/*
 * Holds the built-in text of two report layouts and writes them into a data folder.
 * installDefaultReports takes each name in turn, skips one already there, and creates the file,
 * gives it the archive's access and only then writes the text from defaultReportText. A failure on
 * one file does not stop the other; its name goes into the returned list, which is empty when
 * nothing failed.
 */
#include "data/report_files.h"

#include "platform/xbase/file_access.h"
#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFile>

namespace data {

namespace {

const char* const kSubjects =
    "; OrlixDoc report: the subjects register, in the order the window shows it.\n"
    "[Report]\n"
    "Title=Soggetti\n"
    "[Column1]\nField=SUBCODIC\nCaption=Codice\nWidth=7\n"
    "[Column2]\nField=DESCRIZ_SU\nCaption=Soggetto\nWidth=36\n"
    "[Column3]\nField=INDIRIZZO\nCaption=Indirizzo\nWidth=30\n"
    "[Column4]\nField=CITTA\nCaption=Citta\nWidth=20\n"
    "[Column5]\nField=TELEFONO\nCaption=Telefono\nWidth=15\n"
    "[Column6]\nField=P_IVA\nCaption=P Iva\nWidth=11\n";

// Column4 has a Lookup key where the other columns have Field.
const char* const kDocuments =
    "; OrlixDoc report: the documents list, in the order the explorer shows it.\n"
    "[Report]\n"
    "Title=Documenti\n"
    "[Column1]\nField=CODICE\nCaption=Protocollo\nWidth=10\n"
    "[Column2]\nField=DATADOC\nCaption=Data\nWidth=10\n"
    "[Column3]\nField=OGGETTO\nCaption=Oggetto\nWidth=50\n"
    "[Column4]\nLookup=SOGGETTO\nCaption=Soggetto\nWidth=30\n"
    "[Column5]\nField=NSRIFERIM\nCaption=Riferimento\nWidth=15\n";

}  // namespace

QString defaultReportText(const QString& fileName) {
  if (fileName.compare(QLatin1String(kSubjectsReportFile), Qt::CaseInsensitive) == 0)
    return QString::fromUtf8(kSubjects);
  if (fileName.compare(QLatin1String(kDocumentsReportFile), Qt::CaseInsensitive) == 0)
    return QString::fromUtf8(kDocuments);
  return {};
}

QStringList installDefaultReports(const QString& folder) {
  QStringList failed;
  std::optional<xbase::files::Access> access;
  // Kept apart from the optional, since an empty result is also an answer: the folder is asked at
  // most once, and not at all when no file is created.
  bool accessLooked = false;
  for (const char* name : {kSubjectsReportFile, kDocumentsReportFile}) {
    const QString fileName = QString::fromLatin1(name);
    // This look ignores letter case, which NewOnly below may not: "SOGGETTI.RPT" keeps
    // "soggetti.RPT" from being written beside it.
    if (!xbase::files::findInFolder(folder, fileName).isEmpty()) continue;
    QFile file(QDir(folder).filePath(fileName));
    // Unbuffered, so that a write the disc cuts short shows in its count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      failed.append(fileName);
      continue;
    }
    // The archive's file, whoever of the office writes it: the archive's access.
    if (!accessLooked) {
      access = xbase::files::archiveAccess(folder);
      accessLooked = true;
    }
    if (access) xbase::files::giveAccess(file.handle(), *access, xbase::files::accessOf(file.handle()));
    const QByteArray text = defaultReportText(fileName).toUtf8();
    // Both sizes are in bytes, as the text is already UTF-8. A partial file has to go, because the
    // next run would find its name and keep it as if it were complete.
    if (file.write(text) != text.size() || !file.flush()) {
      file.close();
      QFile::remove(file.fileName());  // no report left cut short
      failed.append(fileName);
    }
  }
  return failed;
}

}  // namespace data
