#include "ui/framework/held_deletes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <memory>

namespace ui {

namespace {

// Frees its object as it is itself freed. A delete asked again goes through
// one of these: Qt drops a second deferred delete of an object that still
// has other events waiting, and the object would never go.
class FreedWith : public QObject {
 public:
  explicit FreedWith(QObject* object) : object_(object) {}
  ~FreedWith() override { delete object_.data(); }
  QObject* takeObject() {
    QObject* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  QPointer<QObject> object_;
};

// Takes every deferred delete of the GUI thread's objects while it is installed.
class DeleteHolder : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::DeferredDelete) return false;
    // A delete asked again while a new box is up: its object is held again,
    // the stand-in goes.
    if (auto* standIn = dynamic_cast<FreedWith*>(receiver)) {
      if (QObject* object = standIn->takeObject()) held_.append(object);
      return false;
    }
    held_.append(receiver);
    return true;
  }

  // Asks again for each held delete whose object is still there.
  void askAgain() {
    for (const QPointer<QObject>& object : std::as_const(held_))
      if (object) (new FreedWith(object))->deleteLater();
    held_.clear();
  }

 private:
  QList<QPointer<QObject>> held_;
};

int holds = 0;
DeleteHolder* holder = nullptr;

}  // namespace

DeletesHeld::DeletesHeld() {
  if (holds++ > 0 || !QCoreApplication::instance()) return;
  holder = new DeleteHolder;
  QCoreApplication::instance()->installEventFilter(holder);
}

DeletesHeld::~DeletesHeld() {
  if (--holds > 0 || !holder) return;
  std::unique_ptr<DeleteHolder> ending(holder);
  holder = nullptr;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(ending.get());
  ending->askAgain();
}

int execBox(QDialog* dialog) {
  const DeletesHeld held;
  const QPointer<QDialog> box(dialog);
  const int answer = box->exec();
  if (!box) return QDialog::Rejected;
  delete box.data();
  return answer;
}

int execBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons, QWidget* parent, QMessageBox::StandardButton defaultButton) {
  auto* box = new QMessageBox(icon, caption, text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton) box->setDefaultButton(defaultButton);
  return execBox(box);
}

}  // namespace ui
