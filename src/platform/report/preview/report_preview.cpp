#include "platform/report/preview/report_preview.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace report {

void preparePrinter(QPrinter& printer, const PreviewTexts& texts) {
  printer.setDocName(texts.jobName);
  printer.setOutputFileName(QString());
  printer.setPrintProgram(QString());
  printer.setCreator(QStringLiteral("OrlixDoc"));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

void showPrintPreview(const ReportRows& rows, const PreviewTexts& texts, QWidget* owner) {
  QPrinter printer(QPrinter::HighResolution);
  preparePrinter(printer, texts);
  QPrintPreviewDialog dialog(&printer, owner);
  dialog.setWindowTitle(texts.windowTitle);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
    // The preview paints into its own picture; a real print job says so while it runs.
    const bool printing =
        target->outputFormat() == QPrinter::NativeFormat || !target->outputFileName().isEmpty();
    if (printing) {
      dialog.setWindowTitle(texts.printingStatus);
      QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    paintReport(rows, *target);
    if (printing) {
      QApplication::restoreOverrideCursor();
      dialog.setWindowTitle(texts.windowTitle);
    }
  });
  dialog.exec();
}

}  // namespace report
