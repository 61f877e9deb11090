#include "users/window_parts.h"

#include "archive/document_form.h"
#include "platform/texts/texts.h"
#include "shell/services/shell_messages.h"
#include "shell/window_classes.h"
#include "users/log_viewer.h"
#include "users/mailbox.h"
#include "users/users_window.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace users {

QRect dialogRect(int x, int y, int width, int height) {
  const auto px = [](int units) { return units * 3 / 2; };
  const auto py = [](int units) { return units * 13 / 8; };
  return {px(x), py(y), px(width), py(height)};
}

QPushButton* imageButton(QWidget* parent, const QString& name, const QIcon& icon, const QRect& geometry,
                         const QString& tooltip) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setGeometry(geometry);
  if (!tooltip.isEmpty()) button->setToolTip(tooltip);
  return button;
}

QList<ui::GridColumn> captionedColumns(const data::TableClass& table, const QStringList& fields) {
  QList<ui::GridColumn> columns;
  for (const QString& field : fields) {
    ui::GridColumn column = ui::GridColumn::field(table, field);
    if (const auto fieldSpec = table.fieldSpec(field)) {
      const data::HyperLabel& label = fieldSpec->label();
      column.caption = label.captionTextId ? texts::text(label.captionTextId, label.caption) : label.caption;
    }
    columns << column;
  }
  return columns;
}

void showReadOnly(MYSEEKBBROWSER* grid, xbase::Navigator* server, QList<ui::GridColumn> columns) {
  for (ui::GridColumn& column : columns) column.editable = false;
  grid->USE(server, std::move(columns));
}

bool tableOpened(const data::TableClass& table) {
  if (table.USED()) return true;
  MESSAGGIO(QStringLiteral("Impossibile aprire il file ") + table.dataFilePath());
  return false;
}

void showDataWindow(QWidget* owner, QMdiSubWindow* window) {
  auto* main = qobject_cast<QMainWindow*>(owner);
  if (auto* area = main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr) {
    area->addSubWindow(window);
    window->show();
    area->setActiveSubWindow(window);
    return;
  }
  window->show();
}

void registerUserWindows() {
  registerWindowClass(QStringLiteral("DWUTENTI"), [](QWidget* owner) {
    if (auto* window = DWUTENTI::open(owner)) showDataWindow(owner, window);
  });
  registerWindowClass(QStringLiteral("DWPOSTAINTERNA"), [](QWidget* owner) {
    if (auto* window = DWPOSTAINTERNA::open(owner)) showDataWindow(owner, window);
  });
  // "Modifica" of the mailbox opens the mailed document in the document form.
  DWPOSTAINTERNA::setDocumentFormOpener([](QWidget* owner, data::DOCUMENTI& documents, QWidget* caller) {
    showDataWindow(owner, new ARCHEDITWINDOW(owner, &documents, QStringLiteral("MODIFICA"), caller));
    return true;
  });
  registerWindowClass(QStringLiteral("DWLOGACCESSI"), [](QWidget* owner) {
    if (auto* window = DWLOGACCESSI::open(owner)) showDataWindow(owner, window);
  });
}

}  // namespace users
