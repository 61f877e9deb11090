#pragma once

// The record text of a document: the text by which the full-text index knows
// a DOCUMENTI record. Ten parts joined with "~": title, attached file name,
// document date and due date as YYYYMMDD (8 blanks when empty), note, web
// address, document number, own reference, the subject's name and the
// attached file's path. Only trailing blanks are removed; a "~" inside a
// field stays as it is.

#include "platform/xbase/value.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace data {

// Reads a field of the current record by name.
using FieldReader = std::function<xbase::Value(const QString& fieldName)>;
// The subject's name for a subject code padded to 6, or "" when there is none.
using SubjectLookup = std::function<QString(const QString& paddedCode)>;
// Every subject's name by its code padded to 6, as a lookup of that code
// answers it, read at once (the subjects table is small): what a pass over
// all documents looks up from memory. nullopt when they cannot be read so.
using SubjectNames = QHash<QString, QString>;
using SubjectNamesReader = std::function<std::optional<SubjectNames>()>;

QString documentRecordText(const FieldReader& field, const SubjectLookup& subjectName);

}  // namespace data
