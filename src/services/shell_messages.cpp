/*
 * Turns the program's calls for a box, a question or a status text into calls on the registered
 * sink. Captions and texts are settled first: messageText() flattens a value or a list into one
 * string, and orDefault() fills an empty caption for questions and error boxes. Boxes go through
 * showMessageBox(), while status texts and questions fetch the sink themselves and do without it
 * when there is none.
 */
#include "services/shell_messages.h"

#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"

using messages::BoxKind;

void showMessageBox(BoxKind kind, const QString& caption, const QString& text) {
  messages::showBox(kind, caption, text);
}

namespace {

QString orDefault(const QString& caption, const char* fallback) {
  return caption.isEmpty() ? QString::fromLatin1(fallback) : caption;
}

}  // namespace

void MESSAGGIO(const QString& text) {
  MESSAGGIO(texts::text(1024), text);
}

void MESSAGGIO(const QString& caption, const QString& text) {
  showMessageBox(BoxKind::Warning, caption, text);
}

void tellFileNotFound(const QString& path) {
  MESSAGGIO(texts::text(1024), texts::text(1139) + u' ' + path);
}

void tellWriteFailure(const QString& file, const QString& reason, bool takenBack) {
  MESSAGGIO(QStringLiteral("Errore"), messages::writeFailureText(file, reason, takenBack));
}

void MYINFOMESSAGE(const QString& text) {
  if (messages::MessageSink* sink = messages::messageSink()) sink->statusText(text);
}

void takeBackInfoMessage(const QString& text) {
  if (messages::MessageSink* sink = messages::messageSink()) sink->takeBackStatusText(text);
}

void INFOMESSAGEWHILEBUSY(const QString& text) {
  if (messages::MessageSink* sink = messages::messageSink()) sink->statusTextWhileBusy(text);
}

QString messageText(const QVariant& text) {
  if (text.typeId() == QMetaType::QVariantList) {
    // A named, non-const list picks the overload below; a const one would convert to QVariant and
    // come back here without end. Being a copy, it leaves the caller's value as it was.
    QVariantList lines = text.toList();
    return messageText(lines);
  }
  if (text.typeId() == QMetaType::QStringList) {
    QVariantList lines;
    for (const QString& line : text.toStringList()) lines.append(line);
    return messageText(lines);
  }
  return text.toString();
}

QString messageText(QVariantList& lines) {
  QString text;
  for (QVariant& line : lines) {
    if (!line.isValid() || line.isNull()) line = QString(QLatin1String(""));
    // An element that is itself a list brings its own line breaks: "a" followed by the list ("b",
    // "c") gives the lines a, b and c, then an empty line.
    text += messageText(line) + QStringLiteral("\r\n");
  }
  return text;
}

namespace {

bool ask(const QString& text, const QString& caption) {
  messages::MessageSink* sink = messages::messageSink();
  // Without a sink nobody can answer, which counts as No.
  return sink && sink->askYesNo(orDefault(caption, "Richiesta"), text);
}

}  // namespace

bool AFYNBOX(const QVariant& text, const QString& caption) {
  return ask(messageText(text), caption);
}

bool AFYNBOX(QVariantList& lines, const QString& caption) {
  return ask(messageText(lines), caption);
}

void AFERRORMSG(const QVariant& text, const QString& caption) {
  showMessageBox(BoxKind::Error, orDefault(caption, "Errore"), messageText(text));
}

void AFERRORMSG(QVariantList& lines, const QString& caption) {
  showMessageBox(BoxKind::Error, orDefault(caption, "Errore"), messageText(lines));
}

void ONSHELLEXECERROR(int code) {
  if (code > 32) return;
  struct Known {
    int code;
    const char* text;
  };
  static constexpr Known known[] = {
      {0, "The operating system is out of memory or  resources"},
      {2, "The specified file was not  found"},
      {31, "There is no application associated  with the given filename extension"},
      {4, "Il programma di questo tipo di file va avviato in un terminale, ma nessun terminale è installato"},
  };
  QString text = QStringLiteral("Viewer error!");
  // A code without an entry, such as 5, keeps the general text.
  for (const Known& entry : known)
    if (entry.code == code) text = QString::fromUtf8(entry.text);
  MESSAGGIO(QStringLiteral("Error"), text);
}

bool VALIDATECONTROLS(const std::function<void(const QString&)>& statusMessage,
                      const QList<ValidatedControl*>& controls) {
  for (ValidatedControl* control : controls) {
    // The check must run before STATUS() is read, as it leaves the failure there. Controls after
    // the first failing one are not checked, and an empty list passes.
    if (control->PerformValidations()) continue;
    if (statusMessage) statusMessage(control->STATUS());
    return false;
  }
  return true;
}
