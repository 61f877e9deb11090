#pragma once

// The print preview of a report: Qt's preview dialog over the report's pages,
// from which the user prints or saves. The four texts are those the report
// writer's preview takes: the window title, the file name printing to a file
// proposes, the print job's name and the status shown while printing. Qt's
// print dialog proposes a PDF named after the job (in the documents folder
// when the run has no printer), so the print-to-file name, a printer-driver
// dump name, goes unused.

#include "platform/report/report.h"

#include <QString>

class QPrinter;
class QWidget;

namespace report {

struct PreviewTexts {
  QString windowTitle;
  QString printFileName;
  QString jobName;
  QString printingStatus;
};

// Gives the printer the run's set-up (printer, paper, margins; run_printer.h)
// and the job name.
void preparePrinter(QPrinter& printer, const PreviewTexts& texts);

// Tells the user in a box that a print on that printer (or into its output
// file) could not be started; every print path calls it when its painter
// does not begin.
void tellPrintNotStarted(const QPrinter& printer);

// Shows the preview modally over `owner`; returns when it closes.
void showPrintPreview(const ReportRows& rows, const PreviewTexts& texts, QWidget* owner);

}  // namespace report
