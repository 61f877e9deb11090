/*
 * Takes a report from its definition file to rows, to PDF text and to the print preview. The
 * fixture writes definitions and builds a small DBF table; collectRows walks the table in its
 * current order and filter, and the PDF made from the rows is read back with pdftotext. Refused
 * definitions and unknown columns must each give a reason. The last test drives the modal preview
 * and print dialogs from a timer, since the call that opens them does not return until they are
 * closed.
 */
#include "platform/report/report.h"
#include "platform/report/preview/report_preview.h"
#include "platform/report/preview/run_printer.h"
#include "platform/report/report_file.h"
#include "platform/xbase/data_server.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using report::ReportDefinition;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

// Two columns read a field; the third is computed by a lookup. Its name is in small letters here
// but "TIPO" in lookups(), so the tests that use both also rely on a match that ignores case.
const char* const kSubjectsReport =
    "[Report]\n"
    "Title=Elenco soggetti\n"
    "[Column1]\nField=SUBCODIC\nCaption=Codice\nWidth=8\n"
    "[Column2]\nField=DESCRIZ_SU\nCaption=Soggetto\nWidth=30\n"
    "[Column3]\nLookup=tipo\nCaption=Tipo\nWidth=6\n";

class ReportTest : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(testsupport::writeFile(path, text));
    return path;
  }
  // The final "-" sends the text to standard output, and -layout keeps the columns side by side. A
  // form feed marks the end of each page, which the tests use to count pages.
  QString pdfText(const QString& pdf) {
    const auto result = testsupport::runCommand(QStringLiteral("pdftotext"),
                                                {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out;
  }
  // A DBF table of subjects with an order on the upper-case name.
  std::unique_ptr<xbase::DataServer> subjects(const std::vector<std::pair<QString, QString>>& rows) {
    const QString path = dir_.filePath(QStringLiteral("sogg.dbf"));
    EXPECT_TRUE(xbase::Table::create(path,
                                     {FieldDef{QStringLiteral("SUBCODIC"), FieldType::Character, 6, 0},
                                      FieldDef{QStringLiteral("DESCRIZ_SU"), FieldType::Character, 40, 0},
                                      FieldDef{QStringLiteral("CLIENTE"), FieldType::Logical, 1, 0}},
                                     true)
                    .ok());
    auto server = std::make_unique<xbase::DataServer>();
    // Opened for this process alone while the rows are added and the order is built.
    xbase::OpenOptions exclusive;
    exclusive.shared = false;
    EXPECT_TRUE(server->open(path, exclusive).ok());
    for (const auto& [code, name] : rows) {
      EXPECT_TRUE(server->append().ok());
      EXPECT_TRUE(server->fieldPut(u"SUBCODIC", Value(code)).ok());
      EXPECT_TRUE(server->fieldPut(u"DESCRIZ_SU", Value(name)).ok());
      // A subject is a customer when its code begins with C; the lookup and the filter tests
      // depend on this rule.
      EXPECT_TRUE(server->fieldPut(u"CLIENTE", Value(code.startsWith(QLatin1Char('C')))).ok());
      EXPECT_TRUE(server->commit().ok());
    }
    EXPECT_TRUE(server->unlockAll().ok());
    // Keyed on the upper-case name, so that "Alfa", "beta" and "Gamma" sort as words; by plain
    // character codes the small letters would come after all capitals.
    EXPECT_TRUE(server
                    ->createOrder(QStringLiteral("DESCRIZ"), dir_.filePath(QStringLiteral("sogg.cdx")),
                                  QStringLiteral("UPPER(DESCRIZ_SU)"))
                    .ok());
    // Makes the new order the one in force, so callers receive a table that is walked by name and
    // not by record number.
    EXPECT_TRUE(server->setOrder(1).ok());
    return server;
  }
  // The subjects report over a table of these rows, written as PDF and read back.
  QString subjectsPdfText(const std::vector<std::pair<QString, QString>>& rows) {
    auto table = subjects(rows);
    auto definition = ReportDefinition::load(write(QStringLiteral("s.RPT"), kSubjectsReport));
    auto collected = report::collectRows(*definition, *table, lookups());
    EXPECT_TRUE(collected);
    const QString pdf = dir_.filePath(QStringLiteral("out.pdf"));
    // The rows are tested first, so nothing is written from an empty result.
    EXPECT_TRUE(collected && report::writePdf(*collected, pdf));
    return pdfText(pdf);
  }
  // Turns the logical field CLIENTE into the text "Cli" or "-", reading it from the record the
  // walk is standing on.
  report::Lookups lookups() {
    return {{QStringLiteral("TIPO"), [](const xbase::Navigator& record) {
               return record.fieldGet(u"CLIENTE").value().toLogical() ? QStringLiteral("Cli")
                                                                      : QStringLiteral("-");
             }}};
  }

  QTemporaryDir dir_;
};

TEST_F(ReportTest, ReportFileIsReadOrRefused) {
  auto good = ReportDefinition::load(write(QStringLiteral("ok.RPT"), kSubjectsReport));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->title, QStringLiteral("Elenco soggetti"));
  ASSERT_EQ(good->columns.size(), 3u);
  EXPECT_EQ(good->columns[1].field, QStringLiteral("DESCRIZ_SU"));
  EXPECT_EQ(good->columns[2].lookup, QStringLiteral("tipo"));
  EXPECT_EQ(good->columns[0].width, 8);

  // Each row breaks one rule: at least one column, exactly one of field and lookup, and a width
  // that is a number above zero. The null text of the first row means that no file is written. The
  // junk row gives its length because its first byte is zero and would otherwise end the text at
  // once.
  const std::vector<std::pair<const char*, QByteArray>> bad = {
      {"missing", QByteArray()},
      {"no columns", "[Report]\nTitle=x\n"},
      {"binary junk", QByteArray("\x00\x01\xff\xfe garbage", 12)},
      {"no field nor lookup", "[Column1]\nCaption=a\nWidth=3\n"},
      {"both field and lookup", "[Column1]\nField=A\nLookup=B\nWidth=3\n"},
      {"width not a number", "[Column1]\nField=A\nWidth=wide\n"},
      {"width zero", "[Column1]\nField=A\nWidth=0\n"},
  };
  for (const auto& [name, text] : bad) {
    const QString path =
        text.isNull() ? dir_.filePath(QStringLiteral("none.RPT")) : write(QStringLiteral("bad.RPT"), text);
    QString why;
    EXPECT_FALSE(ReportDefinition::load(path, &why)) << name;
    // A refusal without a reason would leave the user with nothing to act on, so the message is
    // required too.
    EXPECT_FALSE(why.isEmpty()) << name;
  }
}

TEST_F(ReportTest, WalkFollowsOrderAndScopeAndPutsTheRecordBack) {
  // Records 1 to 4 are deliberately out of name order: the walk must give Alfa, beta, Gamma, zeta,
  // that is records 2, 3, 4, 1.
  auto table = subjects({{"C1", "zeta srl"}, {"F1", "Alfa spa"}, {"C2", "beta"}, {"N1", "Gamma"}});
  // Record 3 is neither first nor last in either order, so a walk that failed to come back would
  // be noticed.
  ASSERT_TRUE(table->goTo(3).ok());
  auto definition = ReportDefinition::load(write(QStringLiteral("s.RPT"), kSubjectsReport));
  ASSERT_TRUE(definition);

  auto rows = report::collectRows(*definition, *table, lookups());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 4u);
  EXPECT_EQ(rows->rows[0], (QStringList{"F1", "Alfa spa", "-"}));
  EXPECT_EQ(rows->rows[1], (QStringList{"C2", "beta", "Cli"}));
  EXPECT_EQ(rows->rows[3][1], QStringLiteral("zeta srl"));
  EXPECT_EQ(table->recNo(), 3u);

  // Leaves the records whose code begins with C. They still come by name: C2 (beta) before C1
  // (zeta srl).
  table->setFilter(xbase::Condition::fieldEquals(u"CLIENTE", Value(true)));
  rows = report::collectRows(*definition, *table, lookups());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[0][0], QStringLiteral("C2"));
  EXPECT_EQ(rows->rows[1][0], QStringLiteral("C1"));
  EXPECT_EQ(table->recNo(), 3u);

  // A table standing at its end stays there.
  ASSERT_TRUE(table->goBottom().ok());
  ASSERT_TRUE(table->skip(1).ok());
  ASSERT_TRUE(table->eof());
  // The rows do not matter here, only where the table stands afterwards. The end is no record, so
  // it cannot be restored by going back to a record number.
  report::collectRows(*definition, *table, lookups());
  EXPECT_TRUE(table->eof());
}

TEST_F(ReportTest, UnknownFieldOrLookupIsNoReport) {
  auto table = subjects({{"C1", "x"}});
  ReportDefinition definition;
  // The members are field, lookup, caption and width, in that order.
  definition.columns.push_back({QStringLiteral("NOFIELD"), {}, QStringLiteral("a"), 3});
  QString why;
  EXPECT_FALSE(report::collectRows(definition, *table, {}, &why));
  // The reason names the missing field, so that the faulty column can be found.
  EXPECT_TRUE(why.contains(QStringLiteral("NOFIELD")));
  definition.columns[0] = {{}, QStringLiteral("TIPO"), QStringLiteral("a"), 3};
  // The field is fine to leave empty for a lookup, but no lookups are passed. The next line uses
  // the same definition with them and succeeds, so the missing lookup was the cause.
  EXPECT_FALSE(report::collectRows(definition, *table, {}, &why));
  EXPECT_TRUE(report::collectRows(definition, *table, lookups(), &why));
}

TEST_F(ReportTest, PdfHoldsTheRowsAsTextInOrderOverSeveralPages) {
  std::vector<std::pair<QString, QString>> rows;
  // Codes rise while names fall: the first record is S000 with number 149, the last S149 with
  // number 000. Output in record order would thus be exactly reversed and fail below.
  for (int i = 0; i < 150; ++i)
    rows.push_back({QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("Soggetto numero %1").arg(149 - i, 3, 10, QLatin1Char('0'))});
  const QString text = subjectsPdfText(rows);
  EXPECT_TRUE(text.contains(QStringLiteral("Elenco soggetti")));
  EXPECT_TRUE(text.contains(QStringLiteral("Codice")));
  // One form feed per page, so two or more mean that the rows ran on to a second page.
  EXPECT_GE(text.count(QLatin1Char('\f')), 2) << "150 rows take more than one page";
  // Ordered by name: "numero 000" (S149) first, "numero 149" (S000) last.
  qsizetype last = -1;
  for (int number = 0; number < 150; ++number) {
    const qsizetype at =
        text.indexOf(QStringLiteral("Soggetto numero %1").arg(number, 3, 10, QLatin1Char('0')));
    // Catches a missing name as well as a wrong order: indexOf then gives -1, which is not greater
    // than `last` even at the start.
    ASSERT_GT(at, last) << number;
    last = at;
  }
  EXPECT_TRUE(text.contains(QStringLiteral("S149")));
}

TEST_F(ReportTest, EmptyTablePrintsOnePageWithItsHeading) {
  const QString text = subjectsPdfText({});
  // The column's caption appears although there are no rows.
  EXPECT_TRUE(text.contains(QStringLiteral("Soggetto")));
  EXPECT_LE(text.count(QLatin1Char('\f')), 1);
}

TEST_F(ReportTest, PrinterTakesTheJobName) {
  QPrinter printer;
  report::preparePrinter(printer, {QStringLiteral("OrlixDoc"), QStringLiteral("Sogg.PRN"),
                                   QStringLiteral("Orlixdoc"), QStringLiteral("Printing ...")});
  // The document name comes from the third item and not from the first, which differs only in its
  // capitals.
  EXPECT_EQ(printer.docName(), QStringLiteral("Orlixdoc"));
  EXPECT_TRUE(printer.outputFileName().isEmpty())
      << "the preview prints to the printer unless the user says otherwise";
}

// With no printer a list's print writes a PDF: its print dialog proposes
// the file in the user's documents folder, as the page prints do.
TEST_F(ReportTest, APrintWithNoPrinterProposesItsFileInTheDocuments) {
  // A machine with a printer would offer that printer in place of a file, so there is nothing to
  // check.
  if (!report::noPrinter()) GTEST_SKIP() << "this machine has a printer";
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
  // Points the home folder at the temporary one while this object lives, so the proposed path can
  // be predicted and the user's own folder is left alone.
  const testsupport::ScopedEnvironment homeFolder("HOME", home.path().toLocal8Bit());
  QString proposed;
  bool printAsked = false;
  QTimer driver;
  // Works the dialogs from inside their own event loops. Over several ticks it triggers Print in
  // the preview, then notes the proposed file and rejects the print dialog, then closes the
  // preview.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    // The print dialog is looked for first, because the preview stays visible behind it and would
    // otherwise be handled in its place.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* print = qobject_cast<QPrintDialog*>(window)) {
        if (auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"))) proposed = file->text();
        // Rejected, so nothing is printed or written; the test wants only the proposed name.
        print->reject();
        return;
      }
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* preview = qobject_cast<QPrintPreviewDialog*>(window);
      if (!preview || !preview->isVisible()) continue;
      // The name has been read, so closing the preview lets showPrintPreview return.
      if (!proposed.isNull()) return preview->reject();
      // Print was already triggered and its dialog may still be opening; a later tick must not
      // trigger it again.
      if (printAsked) return;
      // Looked up through Qt's own translation context, so the action is found in whatever
      // language the program runs.
      const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
      for (QAction* action : preview->findChildren<QAction*>())
        if (action->text() == print) {
          // Triggered once this tick is over: the print dialog waits in a loop of its own.
          printAsked = true;
          return QTimer::singleShot(0, action, &QAction::trigger);
        }
    }
  });
  driver.start(20);
  // Blocks until the timer has closed the preview, which is why the timer is started before it.
  report::showPrintPreview({QStringLiteral("Soggetti"), {QStringLiteral("Codice")}, {8}, {{QStringLiteral("S1")}}},
                           {QStringLiteral("OrlixDoc"), QStringLiteral("Sogg.PRN"), QStringLiteral("OrlixDoc"),
                            QStringLiteral("Stampa in corso...")},
                           nullptr);
  driver.stop();
  EXPECT_EQ(proposed.toStdString(), QDir(home.path()).filePath(QStringLiteral("Documents/OrlixDoc.pdf")).toStdString());
}

}  // namespace
