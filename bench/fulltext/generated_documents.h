#pragma once

// Made-up catalogue records of an Italian office: title, file name, dates,
// note, web address, number, reference, subject, path. The same seed gives
// the same documents, so figures of different runs compare.

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace benchdata {

struct GeneratedDocument {
  QString title;
  QString fileName;
  QDate date;
  QDate dueDate;
  QString note;
  QString webUrl;
  QString number;
  QString reference;
  QString subjectCode;
  QString subjectName;
  QString path;
};

std::vector<GeneratedDocument> generateDocuments(int count, quint32 seed = 2024);

// The record text as the documents table builds it: ten parts joined by "~".
QString recordText(const GeneratedDocument& document);

// Two-word searches an office would type, each with some hits in the data.
QStringList twoWordSearches();

// Timing helpers: median and 95th percentile of samples in milliseconds.
double median(std::vector<double> samples);
double percentile95(std::vector<double> samples);

}  // namespace benchdata
