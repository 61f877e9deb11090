#include "shell/qt_message_sink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Presses a button of the next message box once it is shown.
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
  QTimer::singleShot(0, [=] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        if (seenText) *seenText = box->text();
        if (button == QMessageBox::NoButton)
          box->defaultButton()->click();
        else
          box->button(button)->click();
        return;
      }
    }
    answerNextBox(button, seenText);
  });
}

TEST(QtMessageSink, BoxesQuestionsAndStatus) {
  QWidget owner;
  QStringList status;
  QtMessageSink sink(&owner, [&](const QString& text) { status.append(text); });
  QString shown;
  answerNextBox(QMessageBox::Ok, &shown);
  sink.showBox(messages::BoxKind::Warning, "Attenzione", "Login fallito!");
  EXPECT_EQ(shown, QStringLiteral("Login fallito!"));
  answerNextBox(QMessageBox::Yes);
  EXPECT_TRUE(sink.askYesNo("Richiesta", "Continuo?"));
  answerNextBox(QMessageBox::NoButton);  // Enter at once: the default button, No
  EXPECT_FALSE(sink.askYesNo("Richiesta", "Continuo?"));
  sink.statusText("pronto");
  EXPECT_EQ(status, QStringList{"pronto"});
}

TEST(QtMessageSink, SetFocusByPostedClickAndReadOnlyFlag) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  first->setFocus();
  MYSETFOCUS(second);
  EXPECT_EQ(window.focusWidget(), first);  // posted, not sent
  QApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), second);
  EXPECT_TRUE(SETREADWRITEFLAG(second, true));
  EXPECT_TRUE(second->isReadOnly());
  EXPECT_FALSE(SETREADWRITEFLAG(&window, true));
}

}  // namespace
