#pragma once

// The report files the program ships: the subjects register (soggetti.RPT)
// and the documents list (documenti.RPT), in the report layer's INI form. A
// new archive receives them in its data folder; the user may change them
// there. A data folder without them prints nothing.

#include <QString>
#include <QStringList>

namespace data {

inline constexpr const char* kSubjectsReportFile = "soggetti.RPT";
inline constexpr const char* kDocumentsReportFile = "documenti.RPT";

// The shipped text of a report file by its name; empty for another name.
QString defaultReportText(const QString& fileName);

// Writes each shipped report file the folder does not hold yet (an existing
// one, in any letter case, is kept); answers the files it could not write.
QStringList installDefaultReports(const QString& folder);

}  // namespace data
