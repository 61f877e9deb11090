#include "shell/scanner_choice.h"

#include "platform/texts/texts.h"
#include "services/program_state.h"
#include "services/shell_messages.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

SCANNERCHOICE::SCANNERCHOICE(QWidget* owner) : QDialog(owner), devices_(scan::saneDevices()) {
  setWindowTitle(texts::text(1072));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_);
  const QString current = orlixini::read(orlixini::ScannerDevice, orlixini::path(programState().CWORKDIR()));
  for (const scan::Device& device : devices_) {
    auto* item = new QListWidgetItem(QStringLiteral("%1 - %2").arg(device.name, device.description), list_);
    item->setData(Qt::UserRole, device.name);
    if (device.name == current) list_->setCurrentItem(item);
  }
  if (list_->currentItem() == nullptr && list_->count() > 0) list_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SCANNERCHOICE::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SCANNERCHOICE::reject);
  layout->addWidget(buttons);
  if (devices_.isEmpty()) MESSAGGIO(QStringLiteral("Nessuno scanner disponibile"));
}

void SCANNERCHOICE::accept() {
  if (const QListWidgetItem* item = list_->currentItem()) {
    orlixini::write(orlixini::ScannerDevice, item->data(Qt::UserRole).toString(),
                    orlixini::path(programState().CWORKDIR()));
  }
  QDialog::accept();
}
