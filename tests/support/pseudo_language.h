#pragma once

// The pseudo-language of the language tests: a language file in which every
// numbered text N reads "⟦N⟧", and the texts a window shows, so a test can
// find the ones still in Italian: texts no language file can reach.

#include "platform/texts/text_table.h"
#include "platform/texts/texts.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QWidget>

namespace testsupport {

// Every text of a window that a user can read, named by the control showing it.
struct ShownText {
  QString where;
  QString text;
};

inline QList<ShownText> shownTexts(QWidget* window) {
  QList<ShownText> found;
  const auto add = [&](const QObject* control, const char* kind, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    found.append({QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName() +
                      u' ' + QLatin1String(kind),
                  text});
  };
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  add(window, "caption", window->windowTitle());
  for (QWidget* widget : widgets) {
    add(widget, "tip", widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label, "label", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, "button", button->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget)) add(box, "box", box->title());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) {
        add(tabs, "tab", tabs->tabText(i));
        add(tabs, "tab tip", tabs->tabToolTip(i));
      }
    }
    if (auto* header = qobject_cast<QHeaderView*>(widget); header && header->model()) {
      for (int i = 0; i < header->count(); ++i)
        add(header, "heading", header->model()->headerData(i, header->orientation()).toString());
    }
    if (auto* status = qobject_cast<QStatusBar*>(widget)) add(status, "status", status->currentMessage());
    if (qobject_cast<QMenuBar*>(widget) || qobject_cast<QToolBar*>(widget) || qobject_cast<QMenu*>(widget)) {
      for (const QAction* action : widget->actions()) {
        add(widget, "item", action->text());
        if (const QMenu* menu = action->menu())
          for (const QAction* item : menu->actions()) add(menu, "item", item->text());
      }
    }
  }
  return found;
}

// The Italian wordings of the numbered texts, with the ampersand of an
// accelerator both kept and taken out.
inline QHash<QString, int> italianWordings() {
  QHash<QString, int> wordings;
  for (const texts::TextEntry& entry : texts::textTable()) {
    const QString wording = QString::fromUtf8(entry.italian);
    if (wording.trimmed().size() < 2) continue;
    wordings.insert(wording, entry.id);
    wordings.insert(QString(wording).remove(u'&'), entry.id);
  }
  return wordings;
}

// Writes ENGDLL.qm into `folder` with "⟦N⟧" for every numbered text, the
// places its wording leaves for names kept after it ("⟦N⟧ %1 %2"), as a
// translation keeps them; the lrelease error, empty when it worked.
inline QString writePseudoLanguage(const QString& folder) {
  QMap<int, QString> marked;
  for (const texts::TextEntry& entry : texts::textTable()) {
    QString pseudo = QStringLiteral("⟦%1⟧").arg(entry.id);
    const QString italian = QString::fromUtf8(entry.italian);
    for (int place = 1; place <= 9; ++place)
      if (italian.contains(u'%' + QString::number(place))) pseudo += QStringLiteral(" %") + QString::number(place);
    marked.insert(entry.id, pseudo);
  }
  const QString source = folder + QStringLiteral("/engdll.ts");
  if (!writeFile(source, texts::translationSource(QStringLiteral("en_GB"), marked)))
    return QStringLiteral("cannot write ") + source;
  const auto made = runCommand(QStringLiteral(ORLIX_LRELEASE),
                               {QStringLiteral("-silent"), source, QStringLiteral("-qm"),
                                folder + u'/' + QString::fromLatin1(texts::kLanguageFileName)});
  QFile::remove(source);
  return made.exitCode == 0 ? QString() : made.err + QStringLiteral(" (lrelease)");
}

// The numbered text whose Italian wording `shown` is or holds: the whole
// text, or a part of a longer one (a question built from a text and a code,
// a caption with a name) for a wording long enough not to be a common word
// (two words, ten characters). 0 when it holds none.
inline int italianWordingIn(const QString& shown) {
  static const QHash<QString, int> wordings = italianWordings();
  static const QList<std::pair<QString, int>> parts = [] {
    QList<std::pair<QString, int>> long_;
    for (auto it = wordings.constBegin(); it != wordings.constEnd(); ++it) {
      const QString wording = it.key().trimmed();
      if (wording.size() >= 10 && wording.contains(u' ')) long_.append({wording, it.value()});
    }
    return long_;
  }();
  const QString text = shown.trimmed();
  if (const auto whole = wordings.constFind(text); whole != wordings.constEnd()) return *whole;
  for (const auto& [wording, id] : parts)
    if (text.contains(wording)) return id;
  return 0;
}

// The texts of `window` still in (or holding) a numbered text's Italian
// wording, each named by its control, under the heading `where`.
inline QStringList untranslatedTexts(QWidget* window, const QString& where) {
  QStringList found;
  for (const ShownText& shown : shownTexts(window)) {
    if (const int id = italianWordingIn(shown.text))
      found << where + QStringLiteral(": ") + shown.where + QStringLiteral(" \"") + shown.text +
                   QStringLiteral("\" (text ") + QString::number(id) + u')';
  }
  return found;
}

}  // namespace testsupport
