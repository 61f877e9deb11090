/*
 * Pins the exact captions, texts and box kinds that the message helpers send out. The fixture
 * registers a recording sink for each test, so a helper's call ends up in its boxes, questions or
 * statusTexts, which the test compares with literal values. Answers to questions are queued in the
 * sink before the call. VALIDATECONTROLS reports through a callback passed to it instead, and is
 * tried with fake controls.
 */
#include "services/shell_messages.h"

#include "platform/messages/message_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using messages::BoxKind;
using Box = messages::RecordingMessageSink::Box;

class MessagesTest : public ::testing::Test {
 protected:
  messages::RecordingMessageSink sink;
  // Declared after the sink because members are destroyed in reverse order: the registration ends
  // while the sink still exists.
  messages::ScopedMessageSink registered{&sink};
};

TEST_F(MessagesTest, MessaggioCaptions) {
  MESSAGGIO(QStringLiteral("Login fallito!"));
  // With two arguments the first is the caption, and an empty one is kept; "Attenzione" stands in
  // only when the caption is left out.
  MESSAGGIO(QString(""), QStringLiteral("senza titolo"));
  MESSAGGIO(QStringLiteral("ERRORE"), QStringLiteral("RECORD NON BLOCCATO"));
  EXPECT_EQ(sink.boxes, (QList<Box>{{BoxKind::Warning, "Attenzione", "Login fallito!"},
                                    {BoxKind::Warning, "", "senza titolo"},
                                    {BoxKind::Warning, "ERRORE", "RECORD NON BLOCCATO"}}));
}

TEST_F(MessagesTest, InfoMessageGoesToStatusBarAndIsQuietWithoutSink) {
  MYINFOMESSAGE(QStringLiteral("Attendere prego"));
  EXPECT_EQ(sink.statusTexts, QStringList{QStringLiteral("Attendere prego")});
  // Takes the place of the fixture's sink until the test ends, so statusTexts must stay at the one
  // entry recorded above.
  messages::ScopedMessageSink none(nullptr);
  // With no window to show it, a box goes to the error output.
  testsupport::ExpectedWarnings printed({QStringLiteral("nobody")});
  MYINFOMESSAGE(QStringLiteral("nobody"));
  MESSAGGIO(QStringLiteral("nobody"));
  EXPECT_EQ(sink.statusTexts.size(), 1);
  // Two calls but one warning: a status text without a sink is dropped silently, and only the box
  // is printed, as caption, colon and text.
  EXPECT_EQ(printed.seen(), QStringList{QStringLiteral("Attenzione : nobody")});
}

TEST_F(MessagesTest, YesNoBoxTextAndAnswer) {
  // The invalid QVariant in the middle becomes an empty line. Each list element is closed with CR
  // LF, the last included, while a lone text gets no line end.
  QVariantList lines{QStringLiteral("uno"), QVariant(), QStringLiteral("tre")};
  // Answers are used up in call order: Yes for the first question, No for the second, none left
  // for the third.
  sink.answers = {true, false};
  EXPECT_TRUE(AFYNBOX(lines));
  EXPECT_EQ(lines[1], QVariant(QString("")));  // the caller's list now holds an empty string
  EXPECT_FALSE(AFYNBOX(QStringLiteral("Riprovo?"), QStringLiteral("Database in uso")));
  EXPECT_FALSE(AFYNBOX(42));  // no answer queued: No, the default button
  EXPECT_EQ(sink.questions, (QList<Box>{{BoxKind::Plain, "Richiesta", "uno\r\n\r\ntre\r\n"},
                                        {BoxKind::Plain, "Database in uso", "Riprovo?"},
                                        {BoxKind::Plain, "Richiesta", "42"}}));
}

TEST_F(MessagesTest, ErrorMessage) {
  AFERRORMSG(QStringList{"a", "b"});
  AFERRORMSG(QStringLiteral("x"), QStringLiteral("Caption"));
  EXPECT_EQ(sink.boxes,
            (QList<Box>{{BoxKind::Error, "Errore", "a\r\nb\r\n"}, {BoxKind::Error, "Caption", "x"}}));
}

TEST_F(MessagesTest, WriteFailureBoxNamesTheFileAndWhatStands) {
  tellWriteFailure(QStringLiteral("/a/X.DBF"));
  tellWriteFailure(QStringLiteral("/a/X.DBF"), QStringLiteral("disco pieno"));
  // The last argument chooses the opening words: false says that part of the data was written.
  // Without a reason, as in the first call, no second line is added.
  tellWriteFailure(QStringLiteral("/a/X.DBF"), QStringLiteral("disco pieno"), false);
  EXPECT_EQ(sink.boxes,
            (QList<Box>{{BoxKind::Warning, "Errore", "Errore di scrittura: /a/X.DBF"},
                        {BoxKind::Warning, "Errore", "Errore di scrittura: /a/X.DBF\ndisco pieno"},
                        {BoxKind::Warning, "Errore", "Scritto solo in parte: /a/X.DBF\ndisco pieno"}}));
}

TEST_F(MessagesTest, ShellExecuteErrors) {
  // Six codes give five boxes: 33 counts as success and shows nothing. 0, 2 and 31 have texts of
  // their own, while 32 and 5 share the general one.
  for (int code : {33, 0, 2, 31, 32, 5}) ONSHELLEXECERROR(code);
  EXPECT_EQ(sink.boxes,
            (QList<Box>{{BoxKind::Warning, "Error", "The operating system is out of memory or  resources"},
                        {BoxKind::Warning, "Error", "The specified file was not  found"},
                        {BoxKind::Warning, "Error",
                         "There is no application associated  with the given filename extension"},
                        {BoxKind::Warning, "Error", "Viewer error!"},
                        {BoxKind::Warning, "Error", "Viewer error!"}}));
}

class FakeControl : public ValidatedControl {
 public:
  FakeControl(bool valid, QString status) : valid_(valid), status_(std::move(status)) {}
  bool PerformValidations() override {
    ++checks;
    return valid_;
  }
  QString STATUS() const override { return status_; }
  // Counts the validation calls, so a test can tell a control that passed from one that was not
  // asked.
  int checks = 0;

 private:
  bool valid_;
  QString status_;
};

TEST_F(MessagesTest, ValidateControlsReportsTheFirstFailureOnly) {
  FakeControl good(true, {}), first(false, QStringLiteral("Inserire valore")),
      second(false, QStringLiteral("altro"));
  QStringList status;
  const auto statusMessage = [&](const QString& text) { status.append(text); };
  // With no controls there is nothing to fail, so the answer is true.
  EXPECT_TRUE(VALIDATECONTROLS(statusMessage, {}));
  EXPECT_TRUE(VALIDATECONTROLS(statusMessage, {&good}));
  EXPECT_FALSE(VALIDATECONTROLS(statusMessage, {&good, &first, &second}));
  EXPECT_EQ(status, QStringList{QStringLiteral("Inserire valore")});
  // Checking stops at the first failure: the second invalid control is not even asked, so its
  // status cannot replace the first one's.
  EXPECT_EQ(second.checks, 0);
}

}  // namespace
