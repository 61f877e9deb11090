#pragma once

// Program-wide helpers about folders, network drives and the registry, and
// a few general functions for numbers, dates and lists.

#include "platform/xbase/navigator.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

// DIREXISTS: true when the path names a folder that could be made the
// current folder (it exists and may be entered); with or without its
// closing "/". The current folder is never changed.
bool DIREXISTS(const QString& path);

// PATHAGGIUSTA: the path trimmed of blanks with a closing "/" added when it
// has none; an empty path gives "/".
QString PATHAGGIUSTA(const QString& path);

// NETDRIVE2UNC: the network name of a path on a mapped drive. Linux mounts
// shares into the tree, so there is nothing to rewrite: always "".
QString NETDRIVE2UNC(const QString& path);

// GETREGSTRING: a string value of the system registry; Linux has none: "".
QString GETREGSTRING(const QString& rootKey, const QString& subKey, const QString& valueName);

// CDBURNPATH: the program's staging folder for archive discs, "CD Burning"
// in the user's application data folder (no registry here: the folder is
// the program's own). Made, private to the user (0700), when missing; ""
// only when it cannot be made. Returned without a closing "/".
QString CDBURNPATH();
// The staging folder holds plain copies of an encrypted archive only while
// a disc is made from it: the disc wizard holds it (for other programs'
// start-ups to see), empties it once the image is written or burned and
// when it closes, and lets it go; a start-up empties it when no running
// program holds it (a run that crashed left it full).
bool holdDiscStaging();
bool emptyDiscStaging();
void releaseDiscStaging();
void sweepDiscStaging();

// WILDSEEKBUILDRECORDARRAY: the named fields of the current record in the
// order given (a name the table lacks gives a blank), then the record number.
std::vector<xbase::Value> WILDSEEKBUILDRECORDARRAY(const xbase::Navigator& table, const QStringList& fields);

// General helpers.
// FLOATEQUAL: |a - b| < 10^-n.
bool FLOATEQUAL(double a, double b, int n);
// FLOATMAGGIORE: a - b > 10^-n.
bool FLOATMAGGIORE(double a, double b, int n);
// ARRAY2STRING: each element's text followed by the separator, then the last character dropped.
QString ARRAY2STRING(const QVariantList& values, const QString& separator);
// STRING2ARRAY: the pieces between separators, found without regard to case.
QStringList STRING2ARRAY(const QString& text, const QString& separator);
// ENDOFMONTH: the month's last day; the empty date for dates before the year 1000 and the empty date.
QDate ENDOFMONTH(const QDate& date);
// FIRSTDAYOFMONTH: the month's first day.
QDate FIRSTDAYOFMONTH(const QDate& date);
// FINQUARTER: the quarter 1 to 4; the empty date gives 0 after a warning box.
int FINQUARTER(const QDate& date);
// ENDOFQUARTER: the quarter's last day; the empty date comes back unchanged.
QDate ENDOFQUARTER(const QDate& date);
