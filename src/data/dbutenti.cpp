/*
 * Stores and checks logon passwords as hashes, and brings a users table of the older enciphered
 * form to hashes. Storing and verifying pass the code and the password through the same padding,
 * so a hash made here matches at logon. The upgrade takes a shared read-only look at the field's
 * width and its contents, widens a narrow field by rebuilding the table and its index, then walks
 * the table again and replaces enciphered passwords record by record. Records already hashed are
 * passed over, so a run that stopped halfway can be repeated.
 */
#include "data/dbutenti.h"

#include "data/data_file_upgrade.h"
#include "data/index_rebuild.h"
#include "data/write_refusal.h"
#include "platform/crypto/string_cipher.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/file_names.h"

#include <algorithm>
#include <optional>

namespace data {

namespace {

// The user code at its width and the password as the logon compares it.
QString userCode(const xbase::Navigator& users) {
  return xbase::text::padRight(users.fieldGet(u"CODICE").valueOr(xbase::Value()).toString(), 3);
}
// Cuts as well as fills: "rosa" becomes "rosa" and six blanks, and characters past the tenth count
// neither in the hash nor in the comparison.
QString significantPassword(const QString& password) {
  return xbase::text::padRight(password, 10);
}

// The prefix alone tells the two stored forms apart: any other text that is not empty is treated
// as enciphered.
bool isPasswordHash(const QString& stored) {
  return stored.startsWith(QLatin1String("$argon2"));
}

// The password of the older enciphered form: the field's first 13
// characters, untrimmed, deciphered; nothing when they do not begin with
// the user's own code (another key or cipher wrote them).
std::optional<QString> encipheredPassword(const QString& field, const QString& code, const QString& key) {
  if (key.isEmpty()) return std::nullopt;
  const QString plain = crypto::Crypt(
      xbase::text::padRight(field.left(kEncipheredPasswordWidth), kEncipheredPasswordWidth), key);
  // For user "AB" with password "rosa" the plain text is "AB rosa" filled to 13. Its first 3
  // characters must equal the padded code, and the 10 after them already have the width
  // significantPassword gives, so callers compare them as they are.
  if (plain.left(3) != code) return std::nullopt;
  return plain.mid(3);
}

// The users table's entry of the index rebuild lists.
RebuildEntry usersRebuildEntry() {
  for (const RebuildList& list : rebuildLists())
    for (const RebuildEntry& entry : list)
      if (entry.className.compare(QLatin1String("DBUtenti"), Qt::CaseInsensitive) == 0) return entry;
  return {QStringLiteral("DBUtenti"), QString()};
}

// The index rebuild of the upgraded table asks nothing: a table it cannot
// have is left to the next rebuild.
class QuietFeedback : public MaintenanceFeedback {
 public:
  FailureReply askAbortRetryIgnore(const QString&, const QString&) override { return FailureReply::Ignore; }
};

}  // namespace

QString code3(QStringView code) {
  return xbase::text::padRight(code, 3);
}

xbase::Status storeUserPassword(xbase::Navigator& users, const QString& password,
                                crypto::PasswordHashLimits limits) {
  const QString hash = crypto::hashPassword(userCode(users), significantPassword(password), limits);
  if (hash.isEmpty())
    return xbase::Status(xbase::StatusCode::IoError, QStringLiteral("password hash failed"));
  const int width = users.fieldDef(users.fieldPos(u"PASSWORD")).length;
  // A hash cut to the field's width could not be verified afterwards, so it is refused here,
  // before the record is changed.
  if (hash.size() > width) {
    return xbase::Status(xbase::StatusCode::InvalidArgument,
                         QStringLiteral("PASSWORD field too narrow for a password hash (%1)").arg(width));
  }
  return users.fieldPut(u"PASSWORD", hash);
}

bool verifyUserPassword(const xbase::Navigator& users, const QString& password,
                        const QString& encipheredKey) {
  const auto stored = users.fieldGet(u"PASSWORD");
  // A PASSWORD that cannot be read counts as a wrong password.
  if (!stored.ok()) return false;
  return verifyUserPassword(users.fieldGet(u"CODICE").valueOr(xbase::Value()).toString(),
                            stored.value().toString(), password, encipheredKey);
}

bool verifyUserPassword(const QString& code, const QString& stored, const QString& password,
                        const QString& encipheredKey) {
  const QString hash = xbase::text::trimRight(stored);
  const QString user = xbase::text::padRight(code, 3);
  // A user with no stored password is refused whatever is typed, an empty password included.
  if (hash.isEmpty()) return false;
  if (!isPasswordHash(hash)) {
    // The untrimmed field is deciphered, because a trailing blank may belong to the cipher text;
    // the trimmed copy only serves to recognise an empty field or a hash.
    const std::optional<QString> plain = encipheredPassword(stored, user, encipheredKey);
    return plain && *plain == significantPassword(password);
  }
  return crypto::verifyPassword(hash, user, significantPassword(password));
}

bool usersNeedUpgrade(const xbase::TableImage& users) {
  const int position = users.fieldPos(u"PASSWORD");
  if (position == 0 || users.fieldLength(position) < kUserPasswordWidth) return true;
  for (std::uint32_t number = 1; number <= users.recordCount(); ++number) {
    if (!users.shown(number)) continue;
    const QString stored = xbase::text::trimRight(users.field(number, position).toString());
    // One enciphered password is enough for the answer; empty fields ask for nothing.
    if (!stored.isEmpty() && !isPasswordHash(stored)) return true;
  }
  return false;
}

UserPasswordUpgrade upgradeUserPasswords(const QString& folder, const QString& encipheredKey,
                                         crypto::PasswordHashLimits limits) {
  UserPasswordUpgrade result;
  const QString dataFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  const TableDescription* description = findTableDescription(u"DBUTENTI");
  const QString file = xbase::files::findInFolder(dataFolder, QString::fromLatin1(description->fileName));
  if (file.isEmpty()) return result;
  const QString path = dataFolder + file;

  // A look first, shared: most openings find the table in its form.
  int width = 0;
  bool enciphered = false;
  {
    xbase::Table users;
    if (const xbase::Status status = users.open(path, {.shared = true, .readOnly = true}); !status.ok()) {
      result.failure = status.message();
      return result;
    }
    const int position = users.fieldPos(u"PASSWORD");
    if (position < 0) {
      result.failure = QStringLiteral("UTENTI.dbf has no PASSWORD field");
      return result;
    }
    width = users.fieldDef(position).length;
    xbase::Status walked = users.goTop();
    for (; walked.ok() && !users.eof(); walked = users.skip(1)) {
      const QString stored =
          xbase::text::trimRight(users.fieldGet(u"PASSWORD").valueOr(xbase::Value()).toString());
      // The walk does not stop at the first find: reading on to the end brings out a read failure
      // before the table is changed.
      if (!stored.isEmpty() && !isPasswordHash(stored)) enciphered = true;
    }
    // A look cut short is no answer: a password past it may still want its form.
    if (!walked.ok()) {
      result.failure = failureReason(walked);
      return result;
    }
  }

  // The look's table object has gone out of scope by now, which matters because the rebuild needs
  // the table to itself.
  if (width < kUserPasswordWidth) {
    const auto& rows = upgradeList();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const UpgradeRow& r) {
      return QLatin1String(r.className) == "DBUTENTI";
    });
    if (const xbase::Status status = upgradeTable(dataFolder, *row); !status.ok()) {
      result.failure = status.message();
      return result;
    }
    result.widened = true;
    QuietFeedback feedback;
    // A failed index rebuild is recorded but does not stop the conversion below. The result then
    // reports the failure even when every password was converted.
    if (!CREAINDICICDX(feedback, {usersRebuildEntry()}, dataFolder).ok())
      result.failure = QStringLiteral("UTENTI: index not rebuilt");
  }
  // The answer from the look still holds after a widening, since the rebuild carries the field's
  // text over by name.
  if (!enciphered) return result;

  xbase::Table users;
  if (const xbase::Status status = users.open(dataFolder + xbase::files::findInFolder(dataFolder, file),
                                              {.shared = true, .readOnly = false});
      !status.ok()) {
    result.failure = status.message();
    return result;
  }
  xbase::Status walked = users.goTop();
  for (; walked.ok() && !users.eof(); walked = users.skip(1)) {
    const QString text = users.fieldGet(u"PASSWORD").valueOr(xbase::Value()).toString();
    const QString stored = xbase::text::trimRight(text);
    // Passing over hashes here keeps a repeated run from hashing a hash.
    if (stored.isEmpty() || isPasswordHash(stored)) continue;
    const std::optional<QString> plain = encipheredPassword(text, userCode(users), encipheredKey);
    if (!plain) {
      // The record is left as it stands and its code reported, so one password that cannot be
      // deciphered does not hold up the others.
      result.unreadable << xbase::text::trimBoth(userCode(users));
      continue;
    }
    xbase::Status written = users.lockRecord(users.recNo());
    // Lock, store and commit each run only if the step before succeeded, and the first failure is
    // the one kept in written.
    if (written.ok()) written = storeUserPassword(users, *plain, limits);
    if (written.ok()) written = users.commit();
    if (!written.ok()) users.dropChanges();  // not half a password written by the unlock
    (void)users.unlockAll();                 // releasing the lock: the write is settled above
    if (!written.ok()) {
      result.failure = written.message();
      // Records converted before this one were committed one by one and stay converted.
      break;
    }
    ++result.converted;
  }
  // The passwords past a walk cut short are not converted: not done.
  if (!walked.ok() && result.failure.isEmpty()) result.failure = failureReason(walked);
  (void)users.close();  // every write was committed and answered above
  return result;
}

}  // namespace data
