/*
 * Fills a list from a device search that reports back by signal, then stores the chosen name in
 * the INI file. The constructor puts up a placeholder row and connects the search to showDevices,
 * which replaces that row and enables OK. Until then accept does nothing, while Cancel still
 * closes the dialog.
 */
#include "shell/scanner_choice.h"

#include "platform/texts/texts.h"
#include "services/program_state.h"
#include "services/shell_messages.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SCANNERCHOICE::SCANNERCHOICE(QWidget* owner) : QDialog(owner), search_(new scan::DeviceSearch(this)) {
  setWindowTitle(texts::text(1072));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &SCANNERCHOICE::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &SCANNERCHOICE::reject);
  layout->addWidget(buttons_);
  // Searching: said in the list, nothing to choose yet.
  auto* searching = new QListWidgetItem(QStringLiteral("Ricerca degli scanner in corso..."), list_);
  // Without flags the row can't be selected and so can't be taken for a device.
  searching->setFlags(Qt::NoItemFlags);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
  setCursor(Qt::BusyCursor);
  connect(search_, &scan::DeviceSearch::found, this, &SCANNERCHOICE::showDevices);
}

void SCANNERCHOICE::showDevices(const QList<scan::Device>& devices) {
  unsetCursor();
  list_->clear();
  const QString current = orlixini::read(orlixini::ScannerDevice, orlixini::path(programState().CWORKDIR()));
  for (const scan::Device& device : devices) {
    auto* item = new QListWidgetItem(QStringLiteral("%1 - %2").arg(device.name, device.description), list_);
    // The visible text also carries the description, so the bare name is kept apart for accept to
    // store and for the match with the stored device.
    item->setData(Qt::UserRole, device.name);
    if (device.name == current) list_->setCurrentItem(item);
  }
  // The stored device was not found: the first one is proposed, so OK has a selection to work on.
  if (list_->currentItem() == nullptr && list_->count() > 0) list_->setCurrentRow(0);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(!devices.isEmpty());
  if (devices.isEmpty()) {
    MESSAGGIO(QStringLiteral("Nessuno scanner disponibile"));
    reject();
  }
  // Sent in both cases; with no device the dialog has already been rejected by now.
  emit searchEnded();
}

void SCANNERCHOICE::accept() {
  // Covers calls that don't come through the disabled OK button.
  if (isSearching()) return;
  if (const QListWidgetItem* item = list_->currentItem()) {
    orlixini::write(orlixini::ScannerDevice, item->data(Qt::UserRole).toString(),
                    orlixini::path(programState().CWORKDIR()));
  }
  QDialog::accept();
}
