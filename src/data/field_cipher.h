#pragma once

// The field cipher of the search servers (SEARCHSERVER::S_ENCRYPT and
// S_ENCRYPTDECRYPT): Crypt under a key that is a setting.

#include <QString>

namespace data {

// The field cipher's key of every search server made from now on.
QString fieldCipherKey();
void setFieldCipherKey(const QString& key);
inline constexpr char kDefaultFieldCipherKey[] = "MARIGOLDS";

}  // namespace data
