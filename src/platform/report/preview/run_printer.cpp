#include "platform/report/preview/run_printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace report {

QPrinter& runPrinter() {
  // Kept to the end of the process: a print road may still start from it
  // while the windows close.
  static QPrinter* const printer = [] {
    auto* made = new QPrinter(QPrinter::HighResolution);
    if (QPrinterInfo::defaultPrinter().isNull()) made->setPageSize(QPageSize(QPageSize::A4));
    made->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    return made;
  }();
  return *printer;
}

bool outputWritable(const QPrinter& printer) {
  const QString file = printer.outputFileName();
  if (file.isEmpty()) return true;
  QFile probe(file);
  const bool existed = probe.exists();
  if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  probe.close();
  if (!existed) probe.remove();
  return true;
}

bool noPrinter() {
  return QPrinterInfo(runPrinter()).isNull();
}

QString proposedPdfFile(const QString& name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  return QDir(folder).filePath(name);
}

void startFromRunPrinter(QPrinter& printer) {
  const QPrinter& run = runPrinter();
  // A printer already told to write a file keeps doing so.
  if (printer.outputFormat() == QPrinter::NativeFormat && run.outputFormat() == QPrinter::NativeFormat &&
      !run.printerName().isEmpty())
    printer.setPrinterName(run.printerName());
  printer.setPageLayout(run.pageLayout());
}

}  // namespace report
