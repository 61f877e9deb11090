/*
 * Builds the modal print preview and the message box for a print that fails to start.
 * showPrintPreview prepares one printer and hands it to Qt's dialog, whose paint requests come
 * back to a handler that calls paintReport for the screen pages and for a real print alike. The
 * printer's paint engine tells the two apart, and only a real print changes the title and cursor
 * or reports a failure.
 */
#include "platform/report/preview/report_preview.h"

#include "platform/messages/message_sink.h"
#include "platform/report/preview/run_printer.h"
#include "platform/texts/texts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace report {

void preparePrinter(QPrinter& printer, const PreviewTexts& texts) {
  startFromRunPrinter(printer);
  printer.setDocName(texts.jobName);
  // An empty file name puts the printer back to its native output, so a caller that wants a PDF
  // must set the format and file after this call.
  printer.setOutputFileName(QString());
  printer.setPrintProgram(QString());
  printer.setCreator(QStringLiteral("OrlixDoc"));
}

void tellPrintNotStarted(const QPrinter& printer) {
  const QString target = printer.outputFileName().isEmpty()
                             ? QStringLiteral("sulla stampante \"%1\"").arg(printer.printerName())
                             : QStringLiteral("nel file \"%1\"").arg(printer.outputFileName());
  const QString text =
      QStringLiteral("Impossibile avviare la stampa %1: stampante non disponibile o file non scrivibile.")
          .arg(target);
  if (messages::MessageSink* sink = messages::messageSink())
    sink->showBox(messages::BoxKind::Warning, texts::text(1015), text);
  else
    QMessageBox::warning(QApplication::activeWindow(), texts::text(1015), text);
}

void showPrintPreview(const ReportRows& rows, const PreviewTexts& texts, QWidget* owner) {
  QPrinter printer(QPrinter::HighResolution);
  preparePrinter(printer, texts);
  // With no printer the print dialog writes a PDF: it proposes the file in
  // the documents folder, as every other print road does.
  if (noPrinter()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(proposedPdfFile(texts.jobName + QStringLiteral(".pdf")));
  }
  QPrintPreviewDialog dialog(&printer, owner);
  dialog.setWindowTitle(texts.windowTitle);
  // Captures by reference are sound here because exec() below returns before any of the captured
  // objects goes.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
    // The preview paints into its own picture; a real print job says so while it runs.
    const bool printing = !target->paintEngine() || target->paintEngine()->type() != QPaintEngine::Picture;
    if (printing) {
      dialog.setWindowTitle(texts.printingStatus);
      QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The file is probed only for a real print; when the probe fails, paintReport is not called
    // and the box is shown.
    const bool painted = (!printing || outputWritable(*target)) && paintReport(rows, *target);
    if (printing) {
      QApplication::restoreOverrideCursor();
      dialog.setWindowTitle(texts.windowTitle);
      if (!painted) tellPrintNotStarted(*target);
    }
  });
  dialog.exec();
}

}  // namespace report
