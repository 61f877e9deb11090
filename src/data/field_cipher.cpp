#include "data/field_cipher.h"

#include "data/searchserver.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"

namespace data {

namespace {

QString& fieldCipherKeySetting() {
  static QString key = QString::fromLatin1(kDefaultFieldCipherKey);
  return key;
}

}  // namespace

QString fieldCipherKey() {
  return fieldCipherKeySetting();
}

void setFieldCipherKey(const QString& key) {
  fieldCipherKeySetting() = key.isEmpty() ? QString::fromLatin1(kDefaultFieldCipherKey) : key;
}

QString SEARCHSERVER::S_ENCRYPT(const QString& text) const {
  return crypto::Crypt(text, CCRYPTKEY);
}

bool SEARCHSERVER::S_ENCRYPTDECRYPT(const QStringList& fieldNames) {
  const int order = orderNumber();
  std::vector<int> positions;
  for (const QString& name : fieldNames) {
    const int position = fieldPos(name);
    // Only text can carry the cipher's text back into its own field.
    const bool text = position > 0 && (fieldDef(position).type == xbase::FieldType::Character ||
                                       fieldDef(position).type == xbase::FieldType::Memo);
    if (!text) {
      errorBox(QStringLiteral("The array should only contain FIELD symbols.. ie, #NAME etc."));
      return false;
    }
    positions.push_back(position);
  }
  // Field writes only: the full-text entries keep their texts.
  removeRecordListener(&follower_);
  (void)setOrder(0);
  bool written = true;
  for (xbase::Status s = goTop(); s.ok() && !eof(); s = skip()) {
    for (const int position : positions) {
      const QString value = fieldGet(position).valueOr(xbase::Value()).toString();
      if (!fieldPut(position, xbase::Value(S_ENCRYPT(value))).ok()) written = false;
    }
  }
  if (!xbase::Table::commit().ok()) written = false;
  addRecordListener(&follower_);
  if (auto* sink = messages::messageSink())
    sink->showBox(messages::BoxKind::Information, QStringLiteral("Note: to developer"),
                  QStringLiteral("Encryption/Decryption of selected FIELD's was successful.."));
  (void)setOrder(order);
  return written;
}

}  // namespace data
