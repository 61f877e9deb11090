/*
 * Checks whether a user or group code is already in use, first through the lookups on the stored
 * tables and then through the validations that turn a hit into an error text. The field spec runs
 * its validations against a control and leaves the message with the control's owner, so two small
 * fakes stand in for the window and its edit field.
 */
#include "users/code_checks.h"
#include "users_fixture.h"

#include "data/field_checks.h"

namespace {

using userstest::UsersTest;

class FakeOwner : public data::ValidationOwner {
 public:
  void setERRORTEXT(const QString& value) override { text = value; }
  QString text;
};

class FakeControl : public data::ValidatedControl {
 public:
  explicit FakeControl(QString text) : text_(std::move(text)) {}
  QVariant VALUE() const override { return text_; }
  QString TEXTVALUE() const override { return text_; }
  data::ValidationOwner* owner() const override { return &owner_; }
  // Mutable because owner() is const yet hands out a pointer through which setERRORTEXT() writes.
  mutable FakeOwner owner_;

 private:
  QString text_;
};

TEST_F(UsersTest, UserCodesAreComparedOnThreeStoredCharacters) {
  addUser("AB", "Alberto");
  addUser("ABC", "Carla");
  addUser("ZZZ", "Cancellato");
  addRow("DBUTENTI", {{"CODICE", xbase::Value("DEL")}}, /*deleted=*/true);
  const struct {
    const char* typed;
    bool present;
  } cases[] = {
      {"AB", true},    // tested as "AB "
      {"AB ", true},   //
      {"ABCD", true},  // tested as "ABC"
      {"abc", false},  // letters as stored
      {"", false},     // three blanks: no blank code yet
      {"DEL", false},  // deleted rows do not count
      {"A'B", false},  // an apostrophe just fails to match
      {"X", false},    //
  };
  for (const auto& c : cases) EXPECT_EQ(LOOKUPUTENTEPRESENTE(c.typed), c.present) << c.typed;

  addUser("", "Senza codice");
  EXPECT_TRUE(LOOKUPUTENTEPRESENTE(""));
}

TEST_F(UsersTest, GroupCodeLookupReadsTheGroupTable) {
  addGroup("AMM", "Amministrazione");
  EXPECT_TRUE(LOOKUPGRUPPOUTENTEPRESENTE("AMM"));
  EXPECT_FALSE(LOOKUPGRUPPOUTENTEPRESENTE("AM"));
  EXPECT_FALSE(LOOKUPUTENTEPRESENTE("AMM"));
}

TEST_F(UsersTest, AnUnreadableTableCountsAsHoldingTheCode) {
  ASSERT_TRUE(QFile::remove(folder() + "UTENTI.dbf"));
  // When the table cannot be read the lookup answers true, so a code that might be a duplicate is
  // refused. recordsHolding() keeps the failure apart: it returns no value at all.
  EXPECT_TRUE(LOOKUPUTENTEPRESENTE("NEW"));
  EXPECT_FALSE(users::recordsHolding("DBNoSuchClass", "CODICE", "NEW").has_value());
}

TEST_F(UsersTest, ChecksGiveTheirErrorThroughTheFieldSpec) {
  addUser("AB", "Alberto");
  addGroup("G1", "Gruppo");
  data::CHAR3 userCode;
  userCode.APPENDVALIDATION(&data::NOTEMPTY).APPENDVALIDATION(VALIDUTENTEPRESENTE);
  FakeControl taken("AB");
  EXPECT_FALSE(userCode.VALID(taken));
  EXPECT_EQ(taken.owner_.text, "Attenzione  Codice utente presente!");
  FakeControl empty("");
  EXPECT_FALSE(userCode.VALID(empty));
  EXPECT_EQ(empty.owner_.text, "Data error  Inserire valore");
  FakeControl free("NEW");
  EXPECT_TRUE(userCode.VALID(free));

  // The validation works on the value alone here, with a null control; no error means that the
  // code is free.
  const auto group = VALIDGRUPPIUTENTEPRESENTE({nullptr, QString("G1")});
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->caption, "Attenzione ");
  EXPECT_EQ(group->description, "Codice gruppo utente presente!");
  EXPECT_FALSE(VALIDGRUPPIUTENTEPRESENTE({nullptr, QString("G2")}).has_value());
}

}  // namespace
