/*
 * Runs Qt's file dialogs modally from the stack and hands back one path, or an empty string when
 * the dialog is cancelled or nothing is selected. For saving, the suffix rule is applied twice:
 * through the dialog's default suffix, which follows the chosen filter, and once more on the path
 * that comes back. The list headings are fitted before a dialog is run.
 */
#include "ui/framework/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>

namespace ui {

QString withChosenSuffix(const QString& fileName, const QString& selectedFilter) {
  // Text after the last dot counts as a suffix, so "report.v2" is returned unchanged even under a
  // "*.pdf" filter.
  if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
  // The patterns between the filter's brackets, or the whole filter.
  static const QRegularExpression inBrackets(QStringLiteral("\\(([^)]*)\\)"));
  const QRegularExpressionMatch match = inBrackets.match(selectedFilter);
  const QString patterns = match.hasMatch() ? match.captured(1) : selectedFilter;
  const QStringList types = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (types.size() != 1) return fileName;
  // "*.pdf" yields "pdf"; "*", "*.*" and "*.tar.gz" do not match, and the name then stays as
  // typed.
  static const QRegularExpression oneSuffix(QStringLiteral("^\\*\\.([A-Za-z0-9_]+)$"));
  const QRegularExpressionMatch suffix = oneSuffix.match(types.first());
  return suffix.hasMatch() ? fileName + QLatin1Char('.') + suffix.captured(1) : fileName;
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters) {
  QFileDialog dialog(parent, caption, start, filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds the suffix itself, so its question before overwriting
  // a file asks about the name that is written.
  const auto suffixOf = [](const QString& filter) {
    return QFileInfo(withChosenSuffix(QStringLiteral("name"), filter)).suffix();
  };
  // filterSelected reports only later choices, so the filter selected at the start is handled
  // here. A filter without a single plain type gives an empty suffix, which switches the adding
  // off.
  dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
  fitHeadings(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return withChosenSuffix(dialog.selectedFiles().first(), dialog.selectedNameFilter());
}

QString askOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filters,
                        QString* selectedFilter) {
  QFileDialog dialog(parent, caption, start, filters);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
  fitHeadings(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Written only on acceptance: after a cancel the caller's filter is still the one passed in.
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().first();
}

QString askFolder(QWidget* parent, const QString& caption, const QString& start) {
  QFileDialog dialog(parent, caption, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  fitHeadings(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void fitHeadings(QFileDialog* dialog) {
  for (QHeaderView* header : dialog->findChildren<QHeaderView*>())
    for (int section = 1; section < header->count(); ++section)
      header->setSectionResizeMode(section, QHeaderView::ResizeToContents);
}

}  // namespace ui
