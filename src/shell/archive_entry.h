#pragma once

// Entering an archive chosen at the start or through "Cambia archivio": the
// users table brought to the present password form before the logon, and
// after it the archive password, the subjects work area and the level.

#include "platform/xbase/table_image.h"

#include <QString>

#include <optional>

namespace shell {
class ShellHost;
}

// Before the logon opens the users table of the chosen archive: a table that
// keeps personal passwords enciphered in the older 13-character field is
// widened and each password hashed (data::upgradeUserPasswords); a box says
// what could not be done and why.
void upgradeUsersTable();

// Before the archive in the data folder `folder` is taken (its counters
// table looked for, LOGINPATH::OK) and its tables open: the journal that a
// data-file upgrade cut short left (killed, a full disc) carried out,
// finished or else undone (data::settleInterruptedSwap), so that the
// logon finds every table in its place. While another station's upgrade
// runs, the user is asked whether to wait for it; a journal that could be
// neither finished nor undone, or whose backups are left, is told with why.
void settleCutShortUpgrade(const QString& folder);

// The lookups of the chosen archive opened for the logon, the users table
// upgraded first where it needs it (upgradeUsersTable): the users lookup,
// read whole, tells, and the lookups are given up around an upgrade, which
// holds the table alone. False when the lookups did not open. `users`, when
// given, gets the users lookup as read for it when no upgrade followed,
// for the logon's list (LOGONDIALOG).
bool openArchiveLookups(std::optional<xbase::TableImage>* users = nullptr);

// After a logon: the administrator archive password deciphered into the
// program state (false when it is shorter than 6 characters), the subjects
// work area opened and the level shown in the caption. The password is the
// one the logon just read when it gives one (LOGONDIALOG::archivePassword),
// else it is read from the counters.
bool enterArchive(shell::ShellHost& window, const std::optional<QString>& archivePassword);
