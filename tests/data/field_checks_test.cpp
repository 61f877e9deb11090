/*
 * Exercises the checks that refuse a field's value and the installation of the default reports,
 * both inside a temporary data folder. A check takes the typed value and returns a label with the
 * error, or nothing when the value is accepted. The presence checks look codes up in tables that a
 * test must create first, and a field specification runs its checks in the order they were
 * appended. The report tests look at which files appear, whether they load and what access they
 * get.
 */
#include "data/field_checks.h"
#include "data/report_files.h"
#include "data/tableclass.h"
#include "platform/report/report_file.h"
#include "support/office_archive.h"
#include "support/test_support.h"
#include "table_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <QDate>

namespace {

using data::CheckInput;

class FieldChecksTest : public datatest::DataFolderTest {
 protected:
  // The control is null, so checks called through this helper work from the value alone.
  static CheckInput input(const QVariant& value) { return CheckInput{nullptr, value}; }
};

TEST_F(FieldChecksTest, NotEmptyRefusesEveryEmptyValue) {
  for (const QVariant& empty : {QVariant(QString()), QVariant(QStringLiteral("   ")), QVariant(0),
                                QVariant(0.0), QVariant(false), QVariant(QDate())}) {
    const auto result = data::NOTEMPTY(input(empty));
    ASSERT_TRUE(result) << empty.typeName();
    EXPECT_EQ(result->name, QStringLiteral("ERROR"));
    EXPECT_EQ(result->caption, QStringLiteral("Data error "));
    EXPECT_EQ(result->description, QStringLiteral("Inserire valore"));
  }
  // A leading blank does not make a text empty: " a" is accepted while three blanks are refused.
  for (const QVariant& given :
       {QVariant(QStringLiteral(" a")), QVariant(3), QVariant(true), QVariant(QDate(2020, 1, 2))})
    EXPECT_FALSE(data::NOTEMPTY(input(given))) << given.typeName();
}

TEST_F(FieldChecksTest, SubjectCodeEmptyOrTakenGivesOneText) {
  table<data::DBSOGGETTI>({{{"SUBCODIC", "AB"}}, {{"SUBCODIC", "abc123"}}});
  const auto taken = data::SOGGETTOESISTE(input(QStringLiteral("AB")));
  ASSERT_TRUE(taken) << "typed AB matches the stored AB padded with blanks";
  EXPECT_EQ(taken->caption + QLatin1Char(' ') + taken->description,
            QStringLiteral("Attenzione Codice presente"));
  // No blank code is stored here, so an empty code is refused in its own right, with the same
  // label as a taken one.
  EXPECT_EQ(data::SOGGETTOESISTE(input(QString())), taken);
  EXPECT_EQ(data::SOGGETTOESISTE(input(QStringLiteral("      "))), taken);
  EXPECT_FALSE(data::SOGGETTOESISTE(input(QStringLiteral("ABC123")))) << "codes keep their case";
  EXPECT_FALSE(data::SOGGETTOESISTE(input(QStringLiteral("AB1"))));
  EXPECT_TRUE(data::SOGGETTOESISTE(input(QStringLiteral("abc123"))));
}

TEST_F(FieldChecksTest, UnreadableRegisterRefusesNewCodes) {
  // With no table to search, the answer is "taken": a code that can't be compared with the stored
  // ones is refused rather than risk a duplicate.
  EXPECT_TRUE(data::SOGGETTOESISTE(input(QStringLiteral("NEW")))) << "no soggetti.dbf in the data folder";
  EXPECT_TRUE(data::categoryKeyTaken(1, QStringLiteral("A  ")));
}

TEST_F(FieldChecksTest, CategoryCodesAreCheckedUnderTheirOwnParent) {
  // The second row has a blank code on purpose: it is what makes the empty category count as
  // present in the cases below.
  table<data::DBGRUPPI>({{{"CODICE", "A"}, {"DENOM", "Amministrazione"}}, {{"CODICE", "   "}}});
  table<data::DBGRUPPI1>({{{"GRUPPO", "A"}, {"CODICE", "FAT"}}, {{"GRUPPO", "B"}, {"CODICE", "ORD"}}});
  table<data::DBGRUPPI2>({{{"GRUPPO", "A"}, {"GRUPPO1", "FAT"}, {"CODICE", "01"}}});

  struct Case {
    const char* what;
    std::optional<data::HyperLabel> result;
    bool refused;
  };
  // The checks run while this list is being built, so the three tables have to exist before it.
  // The parent of a group is a category code, given padded or not. The parent of a subgroup is the
  // category padded to three characters followed by the group: "A  FAT" means category A, group
  // FAT.
  const std::vector<Case> cases = {
      {"category present, short code padded", data::GRUPPOPRESENTE(input(QStringLiteral("A"))), true},
      {"category free", data::GRUPPOPRESENTE(input(QStringLiteral("B"))), false},
      {"blank category where a blank row exists", data::GRUPPOPRESENTE(input(QString())), true},
      {"group under its own category",
       data::GRUPPOPRESENTE1(QStringLiteral("A"), input(QStringLiteral("FAT"))), true},
      {"same group code under another category",
       data::GRUPPOPRESENTE1(QStringLiteral("B  "), input(QStringLiteral("FAT"))), false},
      {"group code of the other category",
       data::GRUPPOPRESENTE1(QStringLiteral("B"), input(QStringLiteral("ORD"))), true},
      {"subgroup under its group",
       data::GRUPPOPRESENTE2(QStringLiteral("A  FAT"), input(QStringLiteral("01"))), true},
      {"subgroup code under another group",
       data::GRUPPOPRESENTE2(QStringLiteral("A  ORD"), input(QStringLiteral("01"))), false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(c.result), c.refused) << c.what;

  // Given only the parent, GRUPPOPRESENTE1 returns a check bound to it, which is then called with
  // the input and an empty second argument.
  const auto refused = data::GRUPPOPRESENTE1(QStringLiteral("A"))(input(QStringLiteral("FAT")), {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->caption, QStringLiteral("Errore di inserimento"));
  EXPECT_EQ(refused->description, QStringLiteral("Codice presente: FAT"));
}

// A code edit as the checks see it, with the window that shows its error.
class CodeEdit : public data::ValidatedControl, public data::ValidationOwner {
 public:
  explicit CodeEdit(QString text) : text_(std::move(text)) {}
  QVariant VALUE() const override { return text_; }
  QString TEXTVALUE() const override { return text_; }
  // The edit is its own owner, so the error text set through the owner lands in errorText where
  // the test can read it. The cast is needed because owner() is const but returns a mutable
  // pointer; it is valid as long as the edits are not declared const.
  data::ValidationOwner* owner() const override { return const_cast<CodeEdit*>(this); }
  void setERRORTEXT(const QString& text) override { errorText = text; }
  QString errorText;

 private:
  QString text_;
};

TEST_F(FieldChecksTest, PresenceIsCheckedBeforeEmptiness) {
  table<data::DBGRUPPI>({{{"CODICE", "X"}}});
  data::CHAR3 fieldSpec;
  // The order decides which error shows when both checks would refuse: the first refusal is the
  // one reported.
  fieldSpec.APPENDVALIDATION(data::GRUPPOPRESENTE).APPENDVALIDATION(data::NOTEMPTY);
  CodeEdit empty{QString()};
  EXPECT_FALSE(fieldSpec.VALID(empty));
  // Two blanks in the middle: the caption "Data error " ends with one and joining it to the
  // description adds another.
  EXPECT_EQ(empty.errorText, QStringLiteral("Data error  Inserire valore"));
  CodeEdit taken{QStringLiteral("X")};
  EXPECT_FALSE(fieldSpec.VALID(taken));
  EXPECT_EQ(taken.errorText, QStringLiteral("Errore di inserimento Codice presente: X"));

  // Adds a category with a blank code. The empty edit was refused by NOTEMPTY before; now the
  // presence check finds the blank row first, so the same edit gets the other message.
  auto categories = data::TableClass::make<data::DBGRUPPI>();
  ASSERT_TRUE(categories->append().ok());
  ASSERT_TRUE(categories->commit().ok());
  ASSERT_TRUE(categories->unlockAll().ok());
  EXPECT_FALSE(fieldSpec.VALID(empty));
  EXPECT_EQ(empty.errorText, QStringLiteral("Errore di inserimento Codice presente: "));
  CodeEdit free{QStringLiteral("Y")};
  EXPECT_TRUE(fieldSpec.VALID(free));
}

}  // namespace

namespace {

TEST_F(FieldChecksTest, ShippedReportsAreValidAndNeverOverwriteTheUsersOwn) {
  // The user's file differs from the shipped soggetti.RPT only in letter case. It must still count
  // as that report, or a second file would appear beside it on a case-sensitive file system.
  ASSERT_TRUE(testsupport::writeFile(folder() + QStringLiteral("SOGGETTI.rpt"), "[Report]\nTitle=mine\n"));
  EXPECT_TRUE(data::installDefaultReports(folder()).isEmpty());
  EXPECT_EQ(testsupport::readFile(folder() + QStringLiteral("SOGGETTI.rpt")),
            QByteArray("[Report]\nTitle=mine\n"));
  EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.RPT"), QStringLiteral("*.rpt")}, QDir::Files).size(),
            2)
      << "the user's SOGGETTI.rpt and the new documenti.RPT";
  const auto documents = report::ReportDefinition::load(folder() + QStringLiteral("documenti.RPT"));
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->columns[3].lookup, QStringLiteral("SOGGETTO"));
  // The user's file holds just a title and does not load as a report, yet it is left as it was:
  // existence alone protects it.
  EXPECT_TRUE(report::ReportDefinition::load(folder() + QStringLiteral("SOGGETTI.rpt")) == std::nullopt);

  // An empty folder receives the subjects report too, which the user's own file held back above.
  QTemporaryDir fresh;
  EXPECT_TRUE(data::installDefaultReports(fresh.path()).isEmpty());
  const auto subjects = report::ReportDefinition::load(fresh.filePath(QStringLiteral("soggetti.RPT")));
  ASSERT_TRUE(subjects);
  EXPECT_EQ(subjects->columns[0].field, QStringLiteral("SUBCODIC"));
}

// A shipped report written into an archive under a strict umask takes the
// archive's access (its documents' table's group and bits).
TEST_F(FieldChecksTest, ShippedReportsTakeTheArchivesAccess) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "needs root to give the office's group";
  QTemporaryDir archive;
  // The content is a placeholder; the test depends on this file's name, group and permission bits.
  const QString documents = archive.filePath(QStringLiteral("DOCUMENT.DBF"));
  ASSERT_TRUE(testsupport::writeFile(documents, "table"));
  ASSERT_EQ(::chown(QFile::encodeName(documents).constData(), 0, testsupport::kOfficeGroup), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(documents).constData(), 0660), 0);
  // Under this mask a new file gets no group access, so 660 can only come from setting the bits
  // explicitly. The mask belongs to the whole process, so the old one is put back right after the
  // call, before any expectation is checked.
  const mode_t umask = ::umask(077);
  const QStringList failed = data::installDefaultReports(archive.path());
  ::umask(umask);
  EXPECT_TRUE(failed.isEmpty());
  for (const char* report : {"soggetti.RPT", "documenti.RPT"})
    EXPECT_EQ(testsupport::ownerGroupMode(archive.filePath(QString::fromLatin1(report))),
              QStringLiteral("0:%1:660").arg(testsupport::kOfficeGroup))
        << report;
}

}  // namespace
