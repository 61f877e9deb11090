/*
 * Checks the lookups that turn codes into names and the rule that decides whether a user may open
 * a document. The fixture builds a small archive, indexes it, opens its tables under the aliases
 * the lookups ask for and hands them over through a function from alias to work area. The
 * permission test runs a table of users and documents through LOOKUPAUTORIZZA and compares the
 * answer, the log and the warning boxes. Its expected results depend on the exact records made in
 * SetUp, so a changed record there can alter several cases.
 */
#include "services/lookup_functions.h"

#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "platform/xbase/data_server.h"

#include <map>
#include <memory>

namespace {

using maintenancetest::ArchiveFolder;
using maintenancetest::RecordingFeedback;

// An archive with users, groups, rights, categories, subjects, mail and
// documents, indexed, and its tables open shared under the lookup aliases.
class Lookups : public ArchiveFolder {
 protected:
  void SetUp() override {
    ArchiveFolder::SetUp();
    // The index rebuild below walks through these same lists, so each table named in them has to
    // exist, even if empty. The calls that follow make some of them again with records.
    for (const auto& list : data::rebuildLists()) {
      for (const auto& entry : list)
        makeClassTable(data::findTableDescription(entry.className)->className, {});
    }
    makeClassTable("DBUTENTI", {{{"CODICE", "AB"}, {"UTENTE", "Anna Bianchi"}}});
    makeClassTable("DBSOGGETTI", {{{"SUBCODIC", "12"}, {"DESCRIZ_SU", "Dodici"}},
                                  {{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "Rossi"}}});
    makeClassTable("DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}});
    // The second row hangs under a group ZZZ that DBGRUPPI does not have; it serves the category
    // name whose first level cannot be found.
    makeClassTable("DBGRUPPI1", {{{"GRUPPO", "AAA"}, {"CODICE", "BBB"}, {"DESCRIZ", "Fornitori"}},
                                 {{"GRUPPO", "ZZZ"}, {"CODICE", "BBB"}, {"DESCRIZ", "Orfano"}}});
    makeClassTable("DBGRUPPI2",
                   {{{"GRUPPO", "AAA"}, {"GRUPPO1", "BBB"}, {"CODICE", "CCC"}, {"DESCRIZ", "Esteri"}}});
    // Number 0000000005 is left out because the tests use it as a code that no document has. The
    // third argument is the protection level, blank for a document without one.
    makeClassTable("DOCUMENTI", {
                                    doc("0000000001", "OWN", "4", "S1", "AAABBBCCC", "Titolo uno"),
                                    doc("0000000002", "OWN", "3", "S1", "AAABBB", "Titolo due"),
                                    doc("0000000003", "OWN", " ", "S1", "AAABBBCCC", "Titolo tre"),
                                    doc("0000000004", "OWN", " ", "S2", "AAADDD", "Titolo quattro"),
                                    doc("0000000006", "OWN", " ", "S1", "AAADDD", "Titolo sei"),
                                    doc("0000000123", "OWN", " ", "S9", "EEE", "Centoventitre"),
                                });
    // The second row points to a document that does not exist: the mail grant has to hold without
    // the document's record.
    makeClassTable("DBPOSTAINTERNA", {{{"UTENTE", "U1"}, {"DOCUMENTO", "0000000001"}},
                                      {{"UTENTE", "U1"}, {"DOCUMENTO", "0000000077"}}});
    makeClassTable("DBGRUPPIUTENTI", {
                                         group("G1", true, true),
                                         group("G2", false, false),
                                         group("G3", false, false),
                                         group("G4", false, false),
                                         group("G5", false, false),
                                         group("G6", false, false),
                                     });
    // U3 and U4 belong to two groups each, U5 to none. U1X begins like U1, so a search by an
    // unpadded user code could run into the wrong user's rows.
    makeClassTable("DBUTENTIGR",
                   {member("U1", "G1"), member("U2", "G2"), member("U3", "G3"), member("U3", "G4"),
                    member("U4", "G5"), member("U4", "G6"), member("U1X", "G1")});
    makeClassTable("DBGRSOGG", {{{"GRUPPO", "G2"}, {"SOGGETTO", "S1"}},
                                {{"GRUPPO", "G4"}, {"SOGGETTO", "S1"}},
                                {{"GRUPPO", "G5"}, {"SOGGETTO", "S1"}}});
    // Together with the subjects above, G2 grants S1 and AAABBB and G4 grants S1 and AAA. G3 and
    // G6 grant just a category and G5 just a subject, which is what sets U3 and U4 apart.
    makeClassTable("DBGRCATEG", {{{"GRUPPO", "G2"}, {"CATEGORIA", "AAABBB"}},
                                 {{"GRUPPO", "G3"}, {"CATEGORIA", "AAA"}},
                                 {{"GRUPPO", "G4"}, {"CATEGORIA", "AAA"}},
                                 {{"GRUPPO", "G6"}, {"CATEGORIA", "AAA"}}});
    RecordingFeedback feedback;
    // The indexes are built from the finished records and before the areas open the tables;
    // records made later would not be in them.
    for (const auto& list : data::rebuildLists())
      ASSERT_TRUE(data::CREAINDICICDX(feedback, list, folder()).ok());

    // File name and alias differ in two pairs, UTENTI and SOGGETTI. The lookups ask by alias, so
    // the map is keyed by the second name.
    const std::pair<const char*, const char*> aliases[] = {
        {"GRSOGG", "GRSOGG"},     {"GRCATEG", "GRCATEG"},     {"GRUTENTI", "GRUTENTI"},
        {"UTENTIGR", "UTENTIGR"}, {"DOCUMENT", "DOCUMENT"},   {"POSTA", "POSTA"},
        {"GRUPP", "GRUPP"},       {"GRUPP1", "GRUPP1"},       {"GRUPP2", "GRUPP2"},
        {"UTENTI", "UTENTE"},     {"SOGGETTI", "SOGGETTILK"},
    };
    for (const auto& [file, alias] : aliases) {
      auto area = std::make_unique<xbase::DataServer>();
      MT_ASSERT_OK(area->open(QString::fromLatin1(file), {.shared = true, .readOnly = true}));
      areas_[QString::fromLatin1(alias)] = std::move(area);
    }
  }

  static maintenancetest::Row doc(const char* code, const char* owner, const char* level, const char* subject,
                                  const char* category, const char* title) {
    return {{"CODICE", code},      {"UTENTE", owner},     {"SECURITY", level},
            {"SOGGETTO", subject}, {"TIPODOC", category}, {"OGGETTO", title}};
  }
  static maintenancetest::Row group(const char* code, bool allSubjects, bool allCategories) {
    return {{"CODICE", code},
            {"DESCRIZ", QStringLiteral("Gruppo ") + code},
            {"TUTTISOG", allSubjects},
            {"TUTTICAT", allCategories}};
  }
  static maintenancetest::Row member(const char* user, const char* group) {
    return {{"UTENTE", user}, {"GRUPPO", group}};
  }

  LookupAreas areas() {
    // The function looks in the map at each call, so an area erased during a test is gone for the
    // next lookup. It holds a pointer to the fixture and must not outlive it.
    return [this](QStringView alias) -> xbase::DataServer* {
      const auto found = areas_.find(alias.toString());
      return found == areas_.end() ? nullptr : found->second.get();
    };
  }

  std::map<QString, std::unique_ptr<xbase::DataServer>> areas_;
};

TEST_F(Lookups, SingleValuesByPaddedKeys) {
  // A name found comes back at the full width of its field, here 25 characters with trailing
  // blanks. A code not found gives an empty string, not 25 blanks.
  EXPECT_EQ(LOOKUPUTENTE(areas(), QStringLiteral("AB")), QStringLiteral("Anna Bianchi").leftJustified(25));
  EXPECT_EQ(LOOKUPUTENTE(areas(), QStringLiteral("ZZ")), QString());
  EXPECT_EQ(LOOKUPSOGGETTI(areas(), QStringLiteral("12")), QStringLiteral("Dodici").leftJustified(40));
  EXPECT_EQ(LOOKUPGRUPPOUTENTE(areas(), QStringLiteral("G1")), QStringLiteral("Gruppo G1").leftJustified(20));
  EXPECT_EQ(LOOKUPDOCUMENTOTITOLO(areas(), QStringLiteral("0000000002")),
            QStringLiteral("Titolo due").leftJustified(200));
  // The number is filled up with zeros to the ten characters of the key: "123" finds 0000000123,
  // while "5" becomes 0000000005, which is not there.
  EXPECT_TRUE(LOOKUPDOCUMENTOESISTE(areas(), QStringLiteral("123")));
  EXPECT_FALSE(LOOKUPDOCUMENTOESISTE(areas(), QStringLiteral("5")));
  // A closed work area answers nothing.
  areas_.erase(QStringLiteral("UTENTE"));
  EXPECT_EQ(LOOKUPUTENTE(areas(), QStringLiteral("AB")), QString());
}

TEST_F(Lookups, DocumentsUnderACategoryAndCategoryNames) {
  // A category code holds up to three levels of three characters, padded with blanks. AAA counts
  // the documents filed deeper, such as AAABBBCCC, but EE does not match EEE, since a level has to
  // agree as a whole.
  EXPECT_TRUE(LOOKUPDOCCOLLEGATIACATEGORIA(areas(), QStringLiteral("AAA      ")));
  EXPECT_TRUE(LOOKUPDOCCOLLEGATIACATEGORIA(areas(), QStringLiteral("AAABBB   ")));
  EXPECT_FALSE(LOOKUPDOCCOLLEGATIACATEGORIA(areas(), QStringLiteral("AAAXXX   ")));
  EXPECT_FALSE(LOOKUPDOCCOLLEGATIACATEGORIA(areas(), QStringLiteral("EE       ")));
  // The searches by category must leave the area on its first order; a caller's next seek would
  // otherwise run through the wrong index.
  EXPECT_EQ(areas_[QStringLiteral("DOCUMENT")]->orderNumber(), 1);

  const QString level1 = QStringLiteral("Contratti").leftJustified(20);
  const QString level2 = QStringLiteral("Fornitori").leftJustified(20);
  EXPECT_EQ(LOOKUPCATEGORIADOCUMENTO(areas(), QStringLiteral("AAA      ")), level1);
  EXPECT_EQ(LOOKUPCATEGORIADOCUMENTO(areas(), QStringLiteral("AAABBB   ")), level1 + "\r\n" + level2);
  EXPECT_EQ(LOOKUPCATEGORIADOCUMENTO(areas(), QStringLiteral("AAABBBCCC")),
            level1 + "\r\n" + level2 + "\r\n" + QStringLiteral("Esteri").leftJustified(20));
  // The unknown first level leaves its line empty but keeps the line break, so the second level
  // still stands on the second line.
  EXPECT_EQ(LOOKUPCATEGORIADOCUMENTO(areas(), QStringLiteral("ZZZBBB   ")),
            "\r\n" + QStringLiteral("Orfano").leftJustified(20));
}

TEST_F(Lookups, PermissionRulesInOrder) {
  // A refusal can be silent, logged, or logged with a box: logged expects one "UTENTE BLOCCATO"
  // entry, box holds the warning text or null for none, and why is printed when a case fails.
  struct Case {
    const char* user;
    const char* level;
    const char* document;
    bool granted;
    bool logged;
    const char* box;
    const char* why;
  };
  // The rows follow the order of the rules. U1 reads document 1 at level 1 through the mail grant
  // although its level is 4, but is refused document 2 (3 above 2) although G1 covers everything.
  // For document 3, U2's AAABBB covers AAABBBCCC; document 6 in AAADDD stays closed. U4 has S1
  // from G5 and AAA from G6 and is refused, because one group has to grant both.
  const Case cases[] = {
      {"SUP", "1", "9999999999", true, false, nullptr, "administrator, even without the document"},
      {"U1", "1", "0000000001", true, false, nullptr, "mail grant above the logon's level"},
      {"U1", "1", "0000000077", true, false, nullptr, "mail grant for a document that is gone"},
      {"U2", "1", "0000000099", false, false, nullptr, "no such document: silent"},
      {"OWN", "1", "0000000001", true, false, nullptr, "owner of a level-4 document at level 1"},
      {"U1", "2", "0000000002", false, true, "Non autorizzato livello protezione:3",
       "level 3 above logon level 2"},
      {"U1", "1", "0000000003", true, false, nullptr, "blank level; group with every subject and category"},
      {"U2", "1", "0000000003", true, false, nullptr,
       "subject and the level-2 category above the document's"},
      {"U2", "1", "0000000006", false, true, nullptr, "level-2 row of another level-2 category"},
      {"U2", "1", "0000000004", false, true, nullptr, "subject not granted"},
      {"U3", "1", "0000000003", true, false, nullptr, "second group grants both"},
      {"U4", "1", "0000000003", false, true, nullptr, "subject by one group, category by another"},
      {"U5", "5", "0000000003", false, true, nullptr, "no group at all"},
  };
  // The document's fields as a caller standing on its record reads them.
  const auto fieldsOf = [&](const QString& code) -> std::optional<DocumentGrantFields> {
    xbase::DataServer* documents = areas()(u"DOCUMENT");
    // A failed seek and a code not found both give no record, so for codes such as 0000000099 this
    // round is the same as Given::Nothing.
    if (!documents->seek(xbase::Value(code), false, false).valueOr(false)) return std::nullopt;
    return DocumentGrantFields{documents->fieldText(u"CODICE"),   documents->fieldText(u"UTENTE"),
                               documents->fieldText(u"SECURITY"), documents->fieldText(u"SOGGETTO"),
                               documents->fieldText(u"TIPODOC"),  false};
  };
  // The same answers whether the check seeks the document, is given the
  // record its caller stands on, or is given a record that no longer is
  // that document (another code, or deleted: it seeks then, so an owner
  // of the deleted record gains nothing).
  enum class Given { Nothing, TheRecord, AnotherCode, Deleted };
  // All 13 cases run four times, and the expected answers do not depend on which record the caller
  // hands in.
  for (const Given given : {Given::Nothing, Given::TheRecord, Given::AnotherCode, Given::Deleted}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      SCOPED_TRACE(int(given));
      QStringList logged;
      QStringList boxes;
      PermissionContext context;
      context.areas = areas();
      context.currentUser = QString::fromLatin1(c.user);
      context.protectionLevel = QString::fromLatin1(c.level);
      context.log = [&](const QString& code, const QString& text) { logged << code + '|' + text; };
      context.warn = [&](const QString& text) { boxes << text; };
      const QString code = QString::fromLatin1(c.document);
      switch (given) {
        case Given::Nothing:
          break;
        case Given::TheRecord:
          context.document = fieldsOf(code);
          break;
        case Given::AnotherCode:
          // The record is bait: it names the current user as owner and has a blank level. If it
          // were taken for the document asked for, U5 would be let in as the owner of 0000000003.
          context.document = DocumentGrantFields{"0000000005", context.currentUser, " ", {}, {}, false};
          break;
        case Given::Deleted:
          // Here the code does match, and only the last field, the deleted flag, tells the check
          // not to use the record.
          context.document = DocumentGrantFields{code, context.currentUser, " ", {}, {}, true};
          break;
      }
      EXPECT_EQ(LOOKUPAUTORIZZA(context, code), c.granted);
      EXPECT_EQ(logged, c.logged ? QStringList{code + "|UTENTE BLOCCATO"} : QStringList());
      EXPECT_EQ(boxes, c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList());
    }
  }
}

}  // namespace
