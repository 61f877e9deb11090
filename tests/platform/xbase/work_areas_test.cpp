#include "platform/xbase/work_areas.h"

#include "xbase_test_tables.h"

using namespace xbase;

namespace {

class WorkAreasTest : public xbasetest::TableFolder {};

TEST_F(WorkAreasTest, AliasesSelectAreasAndStayUnique) {
  XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields()));
  XB_ASSERT_OK(Table::create("CONTATORI.DBF", xbasetest::sampleFields()));
  WorkAreas areas;
  EXPECT_EQ(areas.use("DOCUMENT", "", {.shared = true, .readOnly = true}).value(), 1);
  EXPECT_EQ(areas.use("contatori", "LKCONTATORI").value(), 2);
  EXPECT_EQ(areas.use("document").value(), 3);  // same table again: alias taken
  EXPECT_EQ(areas.aliases(), QStringList({"DOCUMENT", "LKCONTATORI", "DOCUMENT_2"}));
  EXPECT_EQ(areas.selected(), 3);

  XB_ASSERT_OK(areas.select(u"lkcontatori"));
  EXPECT_EQ(areas.selected(), 2);
  EXPECT_EQ(areas.current(), areas.table(2));
  EXPECT_TRUE(areas.current()->path().endsWith("CONTATORI.DBF"));
  EXPECT_EQ(areas.select(u"POSTA").code(), StatusCode::NotFound);
  EXPECT_EQ(areas.selected(), 2);

  XB_ASSERT_OK(areas.close(u"DOCUMENT"));
  XB_EXPECT_OK(areas.close(u"DOCUMENT"));  // twice: nothing to do
  EXPECT_EQ(areas.aliases(), QStringList({"LKCONTATORI", "DOCUMENT_2"}));
  EXPECT_EQ(areas.use("Document", "DOCUMENT").value(), 1);  // lowest free area, alias free again
  EXPECT_EQ(areas.aliasOf(1), "DOCUMENT");

  EXPECT_FALSE(areas.use("POSTA").ok());  // a failed open changes nothing
  EXPECT_EQ(areas.selected(), 1);
  EXPECT_EQ(areas.aliases().size(), 3);
  areas.closeAll();
  EXPECT_TRUE(areas.aliases().isEmpty());
  EXPECT_EQ(areas.current(), nullptr);
}

}  // namespace
