#include "data/field_cipher.h"

#include "data/searchserver.h"
#include "data/write_refusal.h"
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
  // Every text read before one is written: a text or a record the disc
  // fails to give would else be written over as a blank, or the table left
  // half enciphered.
  std::vector<std::pair<std::uint32_t, QStringList>> stored;
  xbase::Status read = goTop();
  for (; read.ok() && !eof(); read = skip()) {
    QStringList values;
    for (const int position : positions) {
      const auto value = fieldGet(position);
      if (!value.ok()) {
        read = value.status();
        break;
      }
      values << value.value().toString();
    }
    if (!read.ok()) break;
    stored.emplace_back(recNo(), values);
  }
  bool written = read.ok();
  xbase::Status walked = written ? goTop() : xbase::Status();
  for (std::size_t record = 0; written && walked.ok() && !eof(); walked = skip(), ++record) {
    written = record < stored.size() && recNo() == stored[record].first;
    for (std::size_t field = 0; written && field < positions.size(); ++field)
      written = fieldPut(positions[field], xbase::Value(S_ENCRYPT(stored[record].second[field]))).ok();
  }
  if (!walked.ok()) written = false;
  if (read.ok() && !xbase::Table::commit().ok()) written = false;
  addRecordListener(&follower_);
  if (!read.ok()) errorBox(QStringLiteral("Campi non cifrati: ") + failureReason(read));
  if (written)
    if (auto* sink = messages::messageSink())
      sink->showBox(messages::BoxKind::Information, QStringLiteral("Note: to developer"),
                    QStringLiteral("Encryption/Decryption of selected FIELD's was successful.."));
  (void)setOrder(order);
  return written;
}

}  // namespace data
