#pragma once

// Language texts by number. Every text the user sees has a number and an
// Italian default; the optional language file ENGDLL.qm in the program
// folder (a Qt translation file) replaces them. In that file the Italian
// default is the source text and the number its disambiguation, so a
// translator works on it with Qt Linguist (see translationSource()).
//
//   texts::text(1024)                        -> "Attenzione", or its translation
//   texts::text(1020, u"Archiviazione Ottica Documenti"_s)   -> a window's own wording

#include <QMap>
#include <QString>

#include <memory>

class QTranslator;

namespace texts {

// Translation context of every text of the program.
inline constexpr const char kContext[] = "OrlixDoc";
// The language file's name in the program folder.
inline constexpr const char kLanguageFileName[] = "ENGDLL.qm";

// The table's Italian wording of a number; empty when the number has none.
QString italianDefault(int id);

// The text with that number: the loaded language file's translation of the
// Italian default, else the Italian default itself (LoadResString).
QString text(int id);
QString text(int id, const QString& italianDefault);

// The system's reason for a failed file call (`error`, an errno value) in
// the program's words (a text of the table), with the system's own after
// it in brackets for a technician to look up: "spazio su disco esaurito
// (No space left on device)". An error the table has no words for is told
// by the system's alone.
QString systemReason(int error);
// The reason of a call made through Qt that failed (a file's open, read or
// write; an image's write): the system's (`error`, errno as the call left
// it) as systemReason tells it; without one, the program's words for what
// failed (`what`, a text of the table: 2114 a read, 2115 a write, 2116 an
// open, 2117 an image format, 2118 an image) with Qt's own in brackets.
QString reasonOf(int error, int what, const QString& qtWords);

// The language file of the running program (the system's language-library
// handle). Loading installs it for every text() call of the process; it is
// removed on unload() and when the object goes.
//
// Qt's own texts (the buttons of message boxes, the file, colour, print and
// page set-up dialogs) follow the program's language, as the system dialogs
// followed the workstation's: Italian (Qt's "qtbase" translation from the
// Qt translations folder) while no language file is loaded, Qt's own
// English while ENGDLL.qm is.
class LanguageFile {
 public:
  LanguageFile();
  ~LanguageFile();
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  // Loads ENGDLL.qm from the folder; false (and nothing loaded) when the file
  // is missing or no translation file. A file loaded before is unloaded first.
  bool load(const QString& programFolder);
  void unload();
  bool isLoaded() const { return translator_ != nullptr; }
  // Whether Qt's own texts are in Italian now (false: Qt's English; also
  // when Qt's Italian translation is not installed on the workstation).
  bool platformTextsItalian() const { return platformTexts_ != nullptr; }

 private:
  void usePlatformTexts(bool italian);

  std::unique_ptr<QTranslator> translator_;
  std::unique_ptr<QTranslator> platformTexts_;
};

// The folder of Qt's own translations and the base name of its Italian file.
QString platformTranslationsFolder();
inline constexpr const char kPlatformTranslation[] = "qtbase_it";

// A Qt Linguist source file (.ts, UTF-8 XML) with every text of the table and
// its variants; `translations` fills in the numbers it holds (for the table's
// wording), the rest stay unfinished. lrelease turns it into ENGDLL.qm.
QByteArray translationSource(const QString& language, const QMap<int, QString>& translations = {});

}  // namespace texts
