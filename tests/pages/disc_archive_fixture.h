/*
 * Constructing a DiscArchive builds everything on disk first, through private helpers that write
 * plain files, encrypt archive files and create tables, and only then points the process-wide
 * program state and xbase settings at the result. Tests read it back through the path accessors,
 * flag further records with deleteDocument and list folders with entries. Because that state is
 * global, two fixtures alive at once would overwrite each other's folders, and destroying either
 * would reset it for both.
 */
#pragma once

// A small archive for the disc-image tests: a program folder with the viewer
// and settings, a data folder with the tables the disc carries and those it
// must not, encrypted pages and stored files. The program state and the
// runtime's default folder point at it.
//
// Documents, in protocol order:
//   A1  "alpha contract": pages 1 to 3, the second page's file missing
//   A2  deleted, "secretword": one page and a note
//   A3  stored copy 00000010.pdf and an entered file report.pdf
//   A4  stored copy 00000011.pdf; its entered file has moved away
//   A5  entered file "same.txt"
//   A6  another entered file "same.txt"
//   A7  forged names: a page "../evil", a stored copy "../evil", an entered
//       file "../evil" and one "zero.bin" at /dev/zero; a damaged page

#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "platform/crypto/archive_file_cipher.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/program_state.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace disctest {

// Used both to encrypt the stored files and as the archive password in the program state, so the
// two must stay the same for code under test to decrypt them.
inline constexpr char kPassword[] = "segreto1";

using Row = std::map<QString, xbase::Value>;

class DiscArchive {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function, so it checks with
  // EXPECT here and leaves the ASSERTs to void helpers. A failed ASSERT there leaves only that
  // helper; the constructor carries on with the next step.
  DiscArchive() {
    EXPECT_TRUE(dir_.isValid());
    base_ = dir_.path() + QLatin1Char('/');
    program_ = base_ + QStringLiteral("program/");
    data_ = base_ + QStringLiteral("OrlixData/");
    images_ = data_ + QStringLiteral("imm/");
    files_ = data_ + QStringLiteral("file/");
    entered_ = base_ + QStringLiteral("entered/");
    // The data folder is not listed because mkpath creates missing parents: making imm/ under it
    // is enough.
    for (const QString& folder : {program_, images_, files_, entered_}) QDir().mkpath(folder);

    write(program_ + QStringLiteral("OrlixDocViewer"), "#!/bin/sh\n");
    // setPermissions replaces the whole set, giving rwxr-xr-x (0755), so the script counts as
    // executable.
    QFile::setPermissions(program_ + QStringLiteral("OrlixDocViewer"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    write(program_ + QStringLiteral("ENGDLL.qm"), "qm");
    write(program_ + QStringLiteral("website.htm"), "<html/>");
    write(program_ + QStringLiteral("AUTORUN.INF"), "[autorun]");
    write(program_ + QStringLiteral("other.ini"), "[x]");
    // DBFDirectory has to be built at run time, since the temporary folder's path differs on each
    // run.
    write(program_ + QStringLiteral("ORLIX.INI"),
          "[DBFPath]\r\nDBFDirectory=" + data_.toUtf8() +
              "\r\n[VARIE]\r\nDateFormat=AMERICAN\r\nListener=SI\r\n[CRYPT]\r\nArchivePasswordKey=ABCD\r\n");

    // Row order matters: the trailing {1} is a zero-based row index, so it flags A2. A5 and A6
    // share a FILENAME but differ in PATHDBF, which makes their names collide once gathered in one
    // folder. A8 points at a device that never reaches an end of file, so reading it whole would
    // not finish.
    table("DOCUMENTI",
          {
              {{"CODICE", "A1"}, {"OGGETTO", "alpha contract"}, {"MYNOTA", "first note"}},
              {{"CODICE", "A2"}, {"OGGETTO", "secretword minutes"}, {"MYNOTA", "deletednote-xyz"}},
              {{"CODICE", "A3"},
               {"OGGETTO", "with files"},
               {"FILENAME1", "00000010.pdf"},
               {"FILENAME", "report.pdf"},
               {"PATHDBF", entered_ + "report.pdf"}},
              {{"CODICE", "A4"},
               {"OGGETTO", "moved file"},
               {"FILENAME1", "00000011.pdf"},
               {"FILENAME", "gone.pdf"},
               {"PATHDBF", entered_ + "gone.pdf"}},
              {{"CODICE", "A5"}, {"FILENAME", "same.txt"}, {"PATHDBF", entered_ + "one/same.txt"}},
              {{"CODICE", "A6"}, {"FILENAME", "same.txt"}, {"PATHDBF", entered_ + "two/same.txt"}},
              {{"CODICE", "A7"},
               {"FILENAME1", "../evil"},
               {"FILENAME", "../evil"},
               {"PATHDBF", entered_ + "evil"}},
              {{"CODICE", "A8"}, {"FILENAME", "zero.bin"}, {"PATHDBF", "/dev/zero"}},
          },
          {1});
    // Rows link to a document by CODICE and are ordered within it by NUMPAGINA; A1 therefore has
    // three rows, while A3 to A6 and A8 have none.
    table("IMMAGINI", {
                          {{"CODICE", "A1"}, {"NOMEFILE", "00000001.jpg"}, {"NUMPAGINA", "1"}},
                          {{"CODICE", "A1"}, {"NOMEFILE", "00000002.jpg"}, {"NUMPAGINA", "2"}},
                          {{"CODICE", "A1"}, {"NOMEFILE", "00000003.tif"}, {"NUMPAGINA", "3"}},
                          {{"CODICE", "A2"}, {"NOMEFILE", "00000004.jpg"}, {"NUMPAGINA", "1"}},
                          {{"CODICE", "A7"}, {"NOMEFILE", "../evil"}, {"NUMPAGINA", "1"}},
                          {{"CODICE", "A7"}, {"NOMEFILE", "00000005.jpg"}, {"NUMPAGINA", "2"}},
                      });
    table("DBSOGGETTI", {{{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "Rossi"}}});
    // The three group tables form one chain: 001 at the top, 002 naming 001 as its parent, and 003
    // naming both 001 and 002.
    table("DBGRUPPI", {{{"CODICE", "001"}, {"DENOM", "Fatture"}}});
    table("DBGRUPPI1", {{{"CODICE", "002"}, {"GRUPPO", "001"}, {"DESCRIZ", "Passive"}}});
    table("DBGRUPPI2", {{{"CODICE", "003"}, {"GRUPPO", "001"}, {"GRUPPO1", "002"}, {"DESCRIZ", "2024"}}});
    // These get their structure but no records, so the files exist in the data folder.
    for (const char* kept : {"DBUTENTI", "DBPOSTAINTERNA", "DBLOGFILE", "CONTATORI", "DBNOMI"})
      table(kept, {});

    // The page number follows the file name, not NUMPAGINA: A2's only page is number 1 but holds
    // page(4), so its bytes differ from A1's. Nothing is written for 00000002.jpg.
    encrypt("00000001.jpg", images_, page(1));
    encrypt("00000003.tif", images_, page(3));
    encrypt("00000004.jpg", images_, page(4));
    write(images_ + QStringLiteral("00000005.jpg"), "damaged, not a multiple of eight");
    encrypt("00000010.pdf", files_, "stored ten");
    encrypt("00000011.pdf", files_, "stored eleven");
    // What a forged "../evil" would reach from the image and file folders.
    encrypt("evil", data_, "outside");
    write(entered_ + QStringLiteral("report.pdf"), "entered report");
    // The two files differ in content, so a test can tell which one ended up under which name.
    write(entered_ + QStringLiteral("one/same.txt"), "first same");
    write(entered_ + QStringLiteral("two/same.txt"), "second same");
    // A7's PATHDBF leads to this real file, so only its FILENAME is forged.
    write(entered_ + QStringLiteral("evil"), "entered evil");

    ProgramState& state = programState();
    state.setCWORKDIR(program_);
    state.setCDBFDIRECTORY(data_);
    state.setCTIFDIRECTORY(images_);
    state.setCFILEDIRECTORY(files_);
    state.setCARCHIVEPASSWORD(QString::fromLatin1(kPassword));
    xbase::settings().defaultFolder = data_;
  }
  // The globals are cleared in the body, before the members are destroyed and QTemporaryDir
  // removes the folder they pointed to.
  ~DiscArchive() {
    programState().reset();
    xbase::settings().defaultFolder.clear();
  }

  // Gives the plain bytes a test can compare with a decrypted page: page(1) is "JPEG page 1" plus
  // 300 x's, 311 bytes in all.
  static QByteArray page(int number) {
    return "JPEG page " + QByteArray::number(number) + QByteArray(300, 'x');
  }

  const QString& base() const { return base_; }
  const QString& data() const { return data_; }
  const QString& images() const { return images_; }

  // Marks a document deleted in the archive.
  void deleteDocument(const QString& code) {
    xbase::Table documents;
    ASSERT_TRUE(
        documents.open(data_ + QStringLiteral("Document.dbf"), {.shared = false, .readOnly = false}).ok());
    // Visits the records to the end without stopping at a match, so each record with that code is
    // flagged. A code that matches nothing changes nothing and raises no failure.
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1)) {
      // Character fields are padded with blanks to their width, so the value is trimmed before
      // comparing; "A1" would not equal its padded form.
      if (documents.fieldGet(u"CODICE").valueOr(xbase::Value()).toString().trimmed() == code) {
        ASSERT_TRUE(documents.delete_().ok());
        ASSERT_TRUE(documents.commit().ok());
      }
    }
  }

 private:
  static void write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path.toStdString();
  }
  // The cipher works from file to file, so the plain bytes pass through a scratch file in the base
  // folder, outside the program and data folders, and it is removed afterwards.
  void encrypt(const char* name, const QString& folder, const QByteArray& plain) {
    const QString source = base_ + QStringLiteral("plain.tmp");
    write(source, plain);
    const auto result =
        crypto::cipherArchiveFile(crypto::CipherDirection::Encrypt, source,
                                  folder + QString::fromLatin1(name), QString::fromLatin1(kPassword));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    QFile::remove(source);
  }
  // Creates the table from its description, then appends the rows in order; fields a row does not
  // name are left as the append made them. Deletion only marks the record, which stays in the file
  // with its contents.
  void table(const char* className, const std::vector<Row>& rows, const std::vector<int>& deleted = {}) {
    const auto* description = data::findTableDescription(QString::fromLatin1(className));
    ASSERT_NE(description, nullptr);
    const QString file = data_ + QString::fromLatin1(description->fileName);
    ASSERT_TRUE(xbase::Table::create(file, data::structureOf(*description), true).ok());
    xbase::Table table;
    ASSERT_TRUE(table.open(file, {.shared = false, .readOnly = false}).ok());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(table.append().ok());
      for (const auto& [field, value] : rows[i])
        ASSERT_TRUE(table.fieldPut(field, value).ok()) << field.toStdString();
      if (std::find(deleted.begin(), deleted.end(), int(i)) != deleted.end()) {
        ASSERT_TRUE(table.delete_().ok());
      }
      ASSERT_TRUE(table.commit().ok());
    }
    ASSERT_TRUE(table.close().ok());
  }

  QTemporaryDir dir_;
  QString base_, program_, data_, images_, files_, entered_;
};

// The entries of a folder, sorted, hidden ones included.
inline QStringList entries(const QString& folder) {
  // Returns bare names, not paths, for files and subfolders of this one level; a folder that does
  // not exist gives an empty list.
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace disctest
