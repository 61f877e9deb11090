#include "shell/setup_window.h"

#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "support/child_process.h"
#include "support/index_damage.h"
#include "support/late_failure.h"
#include "support/layout_check.h"
#include "support/test_support.h"
#include "ui/images/pictures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

namespace {

// A program folder with ORLIX.INI and a counters table holding PASS1..PASS4.
class SetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    programState().setCWORKDIR(folder.path() + QLatin1Char('/'));
    savedFormat = xbase::settings().dateFormat;
    countersPath = folder.filePath(QStringLiteral("CONTATORI.DBF"));
    QList<xbase::FieldDef> fields;
    for (int level = 1; level <= 4; ++level) {
      fields.append({QStringLiteral("PASS%1").arg(level), xbase::FieldType::Character, 10, 0});
    }
    ASSERT_TRUE(xbase::Table::create(countersPath, fields).ok());
    ASSERT_TRUE(counters.open(countersPath, {.shared = true}).ok());
    ASSERT_TRUE(counters.append().ok());
    for (int level = 1; level <= 4; ++level) {
      ASSERT_TRUE(
          counters
              .fieldPut(field(level), xbase::Value(enciphered(level, QStringLiteral("SECRET%1").arg(level))))
              .ok());
    }
    ASSERT_TRUE(counters.commit().ok());
    ASSERT_TRUE(counters.unlockAll().ok());
  }
  void TearDown() override {
    xbase::settings().dateFormat = savedFormat;
    programState().reset();
  }

  static QString field(int level) { return QStringLiteral("PASS%1").arg(level); }
  static QString enciphered(int level, const QString& password) {
    return crypto::Crypt(QString::number(level) + password, programState().archivePasswordKey());
  }
  // The stored field as another workstation reads it from the file.
  QString stored(int level) {
    xbase::Table reader;
    EXPECT_TRUE(reader.open(countersPath, {.shared = true, .readOnly = true}).ok());
    EXPECT_TRUE(reader.goTop().ok());
    return reader.fieldGet(field(level)).value().toString().trimmed();
  }
  QString ini() const { return orlixini::path(programState().CWORKDIR()); }

  QTemporaryDir folder;
  QString countersPath;
  xbase::Table counters;
  xbase::DateFormat savedFormat{};
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink{&sink};
};

TEST_F(SetupWindowTest, BelowLevelFiveThePasswordsAreNeitherShownNorWritten) {
  // A locked table would draw a warning if the dialog tried to write.
  xbase::Table other;
  ASSERT_TRUE(other.open(countersPath, {.shared = true}).ok());
  for (const char* level : {"", "1", "4"}) {
    programState().setCPROTECTIONLEVEL(QString::fromLatin1(level));
    SETUPWINDOW dialog(nullptr, &counters);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_TRUE(dialog.PROTEZIONE(n)->text().isEmpty()) << level;
      EXPECT_FALSE(dialog.PROTEZIONE(n)->isEnabled()) << level;
      dialog.PROTEZIONE(n)->setText(QStringLiteral("CHANGED"));
    }
    ASSERT_TRUE(other.lockFile().ok());
    dialog.BUTTONESCI();
    ASSERT_TRUE(other.unlockAll().ok());
    EXPECT_TRUE(sink.boxes.isEmpty()) << level;
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(stored(n), enciphered(n, QStringLiteral("SECRET%1").arg(n))) << level;
  }
}

TEST_F(SetupWindowTest, AtLevelFiveChangesAreStoredUpperCasedAndEnciphered) {
  programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
  SETUPWINDOW dialog(nullptr, &counters);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(dialog.PROTEZIONE(n)->text(), QStringLiteral("SECRET%1").arg(n));
    EXPECT_TRUE(dialog.PROTEZIONE(n)->isEnabled());
    EXPECT_EQ(dialog.PROTEZIONE(n)->echoMode(), QLineEdit::Password);
  }
  dialog.PROTEZIONE(1)->setText(QStringLiteral("nuova pas"));    // lower case, nine characters
  dialog.PROTEZIONE(2)->setText(QStringLiteral("  Alfa123  "));  // trimmed
  dialog.PROTEZIONE(3)->clear();                                 // the level digit alone
  dialog.BUTTONESCI();
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(stored(1), enciphered(1, QStringLiteral("NUOVA PAS")));
  EXPECT_EQ(stored(2), enciphered(2, QStringLiteral("ALFA123")));
  EXPECT_EQ(stored(3), enciphered(3, QString()));
  EXPECT_EQ(stored(4), enciphered(4, QStringLiteral("SECRET4")));
  // Read back as the logon does: trimmed, deciphered, level digit first.
  EXPECT_EQ(crypto::Crypt(stored(1), programState().archivePasswordKey()), QStringLiteral("1NUOVA PAS"));

  // The next opening shows the stored values.
  SETUPWINDOW again(nullptr, &counters);
  EXPECT_EQ(again.PROTEZIONE(2)->text(), QStringLiteral("ALFA123"));
  EXPECT_TRUE(again.PROTEZIONE(3)->text().isEmpty());
}

TEST_F(SetupWindowTest, AFailedPasswordWriteKeepsThemAllAndSaysSoNamingTheFile) {
  // A lock held elsewhere, the file made read-only under the dialog, a disc
  // that takes no more bytes: the four passwords stay as they were, a box
  // names the file, and the other settings are still saved.
  enum class Fault { LockHeldElsewhere, ReadOnlyAfterOpen, FileSizeLimit };
  for (const Fault fault : {Fault::LockHeldElsewhere, Fault::ReadOnlyAfterOpen, Fault::FileSizeLimit}) {
    SCOPED_TRACE(static_cast<int>(fault));
    sink.boxes.clear();
    programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
    xbase::Table other;
    ASSERT_TRUE(other.open(countersPath, {.shared = true}).ok());
    if (fault == Fault::LockHeldElsewhere) {
      ASSERT_TRUE(other.lockFile().ok());
    }
    if (fault == Fault::ReadOnlyAfterOpen) {
      ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(countersPath), 0);
    }
    {
      SETUPWINDOW dialog(nullptr, &counters);
      for (int n = 1; n <= 4; ++n) dialog.PROTEZIONE(n)->setText(QStringLiteral("ALTRA%1").arg(n));
      dialog.LISTENER()->setChecked(fault != Fault::ReadOnlyAfterOpen);
      std::optional<testsupport::FileSizeLimit> limit;
      if (fault == Fault::FileSizeLimit) limit.emplace(0);
      dialog.BUTTONESCI();
    }
    QStringList seen;
    for (const auto& box : sink.boxes) seen << box.text;
    // A disc that takes no more bytes refuses the ORLIX.INI settings too, and says so in a box of its own.
    ASSERT_EQ(sink.boxes.size(), fault == Fault::FileSizeLimit ? 2 : 1) << seen.join(u'|').toStdString();
    if (fault == Fault::FileSizeLimit) {
      EXPECT_TRUE(sink.boxes[1].text.endsWith(QStringLiteral("ORLIX.INI")))
          << sink.boxes[1].text.toStdString();
    }
    EXPECT_TRUE(sink.boxes.first().text.startsWith(texts::text(1334)))
        << sink.boxes.first().text.toStdString();
    EXPECT_TRUE(sink.boxes.first().text.contains(countersPath)) << sink.boxes.first().text.toStdString();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(stored(n), enciphered(n, QStringLiteral("SECRET%1").arg(n)));
    if (fault != Fault::FileSizeLimit) {
      EXPECT_EQ(orlixini::read(orlixini::Listener, ini()),
                fault == Fault::ReadOnlyAfterOpen ? QStringLiteral("NO") : QStringLiteral("SI"));
    }
    const auto read = testsupport::runPython(
        "import sys, dbfread\nprint(len(list(dbfread.DBF(sys.argv[1]))))\n", {countersPath});
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("1")) << read.err.toStdString();
    (void)counters.close();  // its descriptor may be the read-only one
    ASSERT_TRUE(counters.open(countersPath, {.shared = true}).ok());
  }
}

// The stored passwords that the disc fails to give (an I/O error at every
// read of the counters' table from the first on, as the dialog opens): the
// read is told with the file and the reason, and the exit writes none of
// them, where the edits were left blank and the exit erased all four.
TEST_F(SetupWindowTest, PasswordsTheDiscFailsToGiveAreNeverWrittenBlank) {
  programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
  const QString path = QFileInfo(countersPath).absoluteFilePath();
  {
    testsupport::gFailingReads = {path, 1, EIO, 0, {}};
    xbase::setFileCallFailure(testsupport::failReads);
    SETUPWINDOW dialog(nullptr, &counters);
    xbase::setFileCallFailure(nullptr);
    ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
    dialog.BUTTONESCI();
  }
  const QString reason = "impossibile leggere " + testsupport::gFailingReads.failed + ": " +
                         texts::systemReason(EIO);
  QStringList told;
  for (const auto& box : sink.boxes) told << box.text;
  EXPECT_EQ(told, (QStringList{"Password secretazione non lette:\n" + reason, texts::text(1334) + "\n" + reason}));
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(stored(n), enciphered(n, QStringLiteral("SECRET%1").arg(n)));
}

// A refusal of the passwords' write is told as every refused write is, in
// Italian: the table another station holds as "RECORD NON BLOCCATO" with
// the table, a damaged index named with «Ricostruzione Indici»; never the
// engine's English. The stored fields stay as they were.
TEST_F(SetupWindowTest, ARefusedPasswordWriteIsToldInItalianNamingTheFile) {
  programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
  const QString index = xbase::files::siblingToCreate(countersPath, QStringLiteral(".cdx"));
  // What another reader finds in the four fields.
  const auto storedByDbfread = [&] {
    return testsupport::runPython(
               "import sys, dbfread\n"
               "r = list(dbfread.DBF(sys.argv[1]))\n"
               "print(len(r), *[r[0]['PASS%d' % n] for n in range(1, 5)])\n",
               {countersPath})
        .out.trimmed();
  };
  QStringList before{QStringLiteral("1")};
  for (int n = 1; n <= 4; ++n) before << enciphered(n, QStringLiteral("SECRET%1").arg(n));
  const QString unchanged = before.join(u' ');
  ASSERT_EQ(storedByDbfread(), unchanged);

  enum class Refusal { HeldByAnotherStation, DamagedIndex };
  for (const Refusal refusal : {Refusal::HeldByAnotherStation, Refusal::DamagedIndex}) {
    SCOPED_TRACE(static_cast<int>(refusal));
    sink.boxes.clear();
    xbase::DataServer table;
    std::optional<testsupport::Child> station;
    if (refusal == Refusal::HeldByAnotherStation) {
      station.emplace([&](testsupport::Child& self) {
        xbase::Table other;
        self.send(other.open(countersPath, {.shared = true}).ok() && other.lockFile().ok() ? 'h' : 'n');
        (void)self.receive();
        return 0;
      });
      ASSERT_EQ(station->receive(), 'h');
    } else {
      // The counters' own index, as an archive made elsewhere may hold one, damaged.
      ASSERT_TRUE(counters.close().ok());
      {
        xbase::DataServer builder;
        ASSERT_TRUE(builder.open(countersPath, {.shared = false}).ok());
        ASSERT_TRUE(builder.createOrder(QStringLiteral("PASS1"), index, QStringLiteral("PASS1")).ok());
      }
      ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));
    }
    ASSERT_TRUE(table.open(countersPath, {.shared = true}).ok());
    {
      SETUPWINDOW dialog(nullptr, &table);
      for (int n = 1; n <= 4; ++n) dialog.PROTEZIONE(n)->setText(QStringLiteral("ALTRA%1").arg(n));
      dialog.BUTTONESCI();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);  // the other settings are saved and it closes
    }
    if (station) station->send('x');
    ASSERT_EQ(sink.boxes.size(), 1);
    const QString told = sink.boxes[0].text;
    if (refusal == Refusal::HeldByAnotherStation) {
      EXPECT_EQ(told.toStdString(),
                (texts::text(1334) + QStringLiteral("\nRECORD NON BLOCCATO\n") + countersPath).toStdString());
    } else {
      EXPECT_TRUE(told.startsWith(texts::text(1334) + QStringLiteral("\nErrore di scrittura: ") +
                                  countersPath + QStringLiteral("\nL'indice ") + index +
                                  QStringLiteral(" è danneggiato: finché non viene ricostruito, ")))
          << told.toStdString();
      EXPECT_TRUE(told.contains(QStringLiteral("«Ricostruzione Indici»"))) << told.toStdString();
    }
    EXPECT_FALSE(told.contains(QStringLiteral("locked"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("damaged"))) << told.toStdString();
    EXPECT_EQ(storedByDbfread(), unchanged);
  }
}

TEST_F(SetupWindowTest, SettingsLoadAndSave) {
  struct Case {
    QString dateFormat, driver, listener;
    bool usa, wia, ticked;
    QString savedDate, savedDriver, savedListener;
  };
  const QList<Case> cases = {
      {{}, {}, {}, false, false, false, "BRITISH", "1", "NO"},
      {"AMERICAN", "2", "SI", true, true, true, "AMERICAN", "2", "SI"},
      {"AMERICANO", "22", "SIX", true, true, true, "AMERICAN", "2", "SI"},
      {"american", "12", "si", false, false, false, "BRITISH", "1", "NO"},
  };
  for (const Case& c : cases) {
    orlixini::write(orlixini::DateFormat, c.dateFormat, ini());
    orlixini::write(orlixini::TipoDriver, c.driver, ini());
    orlixini::write(orlixini::Listener, c.listener, ini());
    SETUPWINDOW dialog(nullptr, &counters);
    EXPECT_EQ(dialog.USA()->isChecked(), c.usa) << c.dateFormat.toStdString();
    EXPECT_EQ(dialog.BRITISH()->isChecked(), !c.usa);
    EXPECT_EQ(dialog.RADIOBUTTON3()->isChecked(), c.wia) << c.driver.toStdString();
    EXPECT_EQ(dialog.NATIVO()->isChecked(), !c.wia);
    EXPECT_EQ(dialog.LISTENER()->isChecked(), c.ticked) << c.listener.toStdString();
    dialog.BUTTONESCI();
    EXPECT_EQ(orlixini::read(orlixini::DateFormat, ini()), c.savedDate);
    EXPECT_EQ(orlixini::read(orlixini::TipoDriver, ini()), c.savedDriver);
    EXPECT_EQ(orlixini::read(orlixini::Listener, ini()), c.savedListener);
  }
}

TEST_F(SetupWindowTest, TheDateFormatHoldsAtOnce) {
  xbase::settings().dateFormat = xbase::DateFormat::British;
  SETUPWINDOW dialog(nullptr, &counters);
  dialog.USA()->setChecked(true);
  dialog.BUTTONESCI();
  EXPECT_EQ(xbase::settings().dateFormat, xbase::DateFormat::American);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  SETUPWINDOW back(nullptr, &counters);
  EXPECT_TRUE(back.USA()->isChecked());
  back.BRITISH()->setChecked(true);
  back.BUTTONESCI();
  EXPECT_EQ(xbase::settings().dateFormat, xbase::DateFormat::British);
}

TEST_F(SetupWindowTest, OnlyTheExitButtonCloses) {
  SETUPWINDOW dialog(nullptr, &counters);
  // The exit shows the USCITA picture, whole, and no text.
  EXPECT_TRUE(dialog.buttonEsci()->text().isEmpty());
  const QPixmap exit = USCITA();
  EXPECT_EQ(dialog.buttonEsci()->iconSize(), exit.size());
  EXPECT_EQ(dialog.buttonEsci()->icon().pixmap(exit.size()).toImage().convertToFormat(QImage::Format_ARGB32),
            exit.toImage().convertToFormat(QImage::Format_ARGB32));
  dialog.show();
  dialog.reject();
  EXPECT_FALSE(dialog.close());
  EXPECT_TRUE(dialog.isVisible());
  dialog.buttonEsci()->click();
  EXPECT_FALSE(dialog.isVisible());
}

// Every text of the set-up window fits, with the passwords shown (level 5).
TEST_F(SetupWindowTest, LayoutTextsFit) {
  programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
  SETUPWINDOW dialog(nullptr, &counters);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&dialog, "Setup"));
}

}  // namespace
