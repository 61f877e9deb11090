// Linked-document groups over their tables: the first link makes a group of
// both documents, a second link of the same document is refused, unlinking
// the own row drops the group, numbers come from the shared counter.

#include "platform/texts/texts.h"
#include "archive_core/document_groups.h"
#include "archive/document_fixture.h"
#include "data/contatori.h"
#include "platform/xbase/checkpoint.h"
#include "services/lookups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

using archive::DocumentGroups;

class DocumentGroupsTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({
        {"CONTATORI", {{{"DOCUMENTO", 3.0}, {"GRUPPDOC", 6.0}}}},
        {"DOCUMENTI",
         {{{"CODICE", "0000000001"}, {"OGGETTO", "Primo"}},
          {{"CODICE", "0000000002"}, {"OGGETTO", "Secondo"}},
          {{"CODICE", "0000000003"}, {"OGGETTO", "Terzo"}}}},
    });
  }
  // The membership rows on file as "group:code", live ones only.
  QStringList memberships() {
    QStringList rows;
    for (const auto& row : readWithDbfread("GruppDoc.dbf"))
      if (!row["_deleted"].toBool())
        rows << QString::number(row["CODICEGR"].toInt()) + ":" + row["GRUPPODOC"].toString();
    return rows;
  }
  static void pick(DocumentGroups& groups, const char* code) {
    ASSERT_TRUE(groups.documents().seek(xbase::Value(code)).valueOr(false));
  }
};

TEST_F(DocumentGroupsTest, FirstLinkGroupsBothAndASecondIsRefused) {
  DocumentGroups groups("0000000001");
  EXPECT_TRUE(groups.groups().ISEMPTY());
  pick(groups, "0000000002");
  ASSERT_TRUE(groups.SPOSTASINISTRA());
  EXPECT_EQ(memberships(), QStringList({"7:0000000001", "7:0000000002"}));
  EXPECT_EQ(groups.selectedGroup(), 7);

  const archive::GroupChange again = groups.SPOSTASINISTRA();
  EXPECT_FALSE(again);
  EXPECT_EQ(again.notice.text, "Documento:0000000002 presente");
  EXPECT_EQ(memberships().size(), 2);

  // A second group of the same document takes the next number.
  ASSERT_TRUE(groups.AGGIUNGIGRUPPO());
  EXPECT_EQ(groups.selectedGroup(), 8);
  pick(groups, "0000000002");
  ASSERT_TRUE(groups.SPOSTASINISTRA());
  EXPECT_EQ(memberships(), QStringList({"7:0000000001", "7:0000000002", "8:0000000001", "8:0000000002"}));
}

// A look for the document among the group's members that the disc fails
// (an I/O error at one read of the members' table or index, each in turn)
// links nothing and tells the file and the reason, where the failed look
// was taken for "not a member" and the document linked a second time.
TEST_F(DocumentGroupsTest, AMemberLookTheDiscFailsLinksNothing) {
  DocumentGroups groups("0000000001");
  pick(groups, "0000000002");
  ASSERT_TRUE(groups.SPOSTASINISTRA());
  static int failAt = 0;
  static int seen = 0;
  static QString failed;
  int refused = 0;
  for (failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    seen = 0;
    failed.clear();
    xbase::setFileCallFailure([](const char* call, const QString& path) {
      if (std::string_view(call) != "file: a read" || !path.contains("GruppDoc", Qt::CaseInsensitive) ||
          ++seen != failAt)
        return 0;
      failed = path;
      return EIO;
    });
    const archive::GroupChange again = groups.SPOSTASINISTRA();
    xbase::setFileCallFailure(nullptr);
    if (failed.isEmpty()) break;
    EXPECT_FALSE(again);
    EXPECT_EQ(memberships(), QStringList({"7:0000000001", "7:0000000002"}));
    if (again.notice.text.contains("impossibile leggere")) {
      ++refused;
      EXPECT_TRUE(again.notice.text.contains("impossibile leggere " + failed + ": " +
                                             texts::systemReason(EIO)))
          << again.notice.text.toStdString();
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(DocumentGroupsTest, UnlinkingTheOwnRowDropsTheGroupFromItsList) {
  DocumentGroups groups("0000000001");
  pick(groups, "0000000003");
  ASSERT_TRUE(groups.SPOSTASINISTRA());
  // The members of group 7 in code order: the own row first.
  ASSERT_TRUE(groups.members().goTop().ok());
  ASSERT_EQ(groups.members().FIELDGET(u"GRUPPODOC").toString(), "0000000001");
  ASSERT_TRUE(groups.SPOSTADESTRA());
  EXPECT_TRUE(groups.groups().ISEMPTY());
  EXPECT_EQ(memberships(), QStringList({"7:0000000003"}));
}

TEST_F(DocumentGroupsTest, GroupNumbersAreConsecutiveAcrossUsersAndALockedCounterWritesNothing) {
  DocumentGroups first("0000000001");
  DocumentGroups second("0000000002");
  ASSERT_TRUE(first.AGGIUNGIGRUPPO());
  ASSERT_TRUE(second.AGGIUNGIGRUPPO());
  EXPECT_EQ(first.selectedGroup(), 7);
  EXPECT_EQ(second.selectedGroup(), 8);

  data::CONTATORI other;
  other.INIT();
  ASSERT_TRUE(other.lockRecord(1).ok());
  DocumentGroups third("0000000003");
  pick(third, "0000000001");
  const archive::GroupChange refused = third.SPOSTASINISTRA();
  EXPECT_FALSE(refused);
  ASSERT_TRUE(other.unlockAll().ok());
  EXPECT_EQ(refused.notice.caption + "|" + refused.notice.text, "ERRORE|RECORD NON BLOCCATO");
  EXPECT_EQ(memberships(), QStringList({"7:0000000001", "8:0000000002"}));
}

}  // namespace
