// Computes the documents table's seven order keys for 100,000 records held
// in an array server, with field names looked up on every evaluation and with
// expressions bound to field positions once, and prints keys per second.
//
//   build/bench/expression_bench [records]

#include "platform/xbase/array_server.h"
#include "platform/xbase/expression.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using xbase::FieldType;
using xbase::Value;

// The expressions mix the two ways of naming a field, bare and through _FIELD->. dtos turns a date
// into yyyymmdd text, so it sorts by day and can be joined to the character field TIPODOC.
const char* const kKeys[] = {
    "CODICE",
    "dtos(_FIELD->DATADOC)",
    "dtos(_FIELD->SCADENZA)",
    "_FIELD->TIPODOC+_FIELD->CODICE",
    "_FIELD->TIPODOC+dtos(_FIELD->DATADOC)",
    "_FIELD->TIPODOC+dtos(_FIELD->SCADENZA)",
    "padl(alltrim(_FIELD->COLLEGAM),10,'0')",
};

xbase::ArrayServer documents(int count) {
  xbase::ArrayServer server({{"CODICE", FieldType::Character, 10, 0},
                             {"DATADOC", FieldType::Date, 8, 0},
                             {"OGGETTO", FieldType::Character, 200, 0},
                             {"TIPODOC", FieldType::Character, 9, 0},
                             {"PATHDBF", FieldType::Memo, 10, 0},
                             {"FILENAME", FieldType::Character, 100, 0},
                             {"FILENAME1", FieldType::Character, 100, 0},
                             {"SCADENZA", FieldType::Date, 8, 0},
                             {"ESEGUITA", FieldType::Logical, 1, 0},
                             {"SOGGETTO", FieldType::Character, 6, 0},
                             {"MYNOTA", FieldType::Memo, 10, 0},
                             {"WEBURL", FieldType::Character, 200, 0},
                             {"NSRIFERIM", FieldType::Character, 15, 0},
                             {"SECURITY", FieldType::Character, 1, 0},
                             {"UTENTE", FieldType::Character, 3, 0},
                             {"NUMERODOC", FieldType::Character, 15, 0},
                             {"DATAINS", FieldType::Date, 8, 0},
                             {"COLLEGAM", FieldType::Character, 10, 0},
                             {"MULTIPAG", FieldType::Logical, 1, 0}});
  // Dates are made by adding days to this day number, so no calendar arithmetic is needed: record
  // 9001 gets 9001 % 9000 = 1 and so the same DATADOC as record 1.
  const auto firstDay = xbase::Date::fromYmd(2000, 1, 1).julian();
  for (int i = 1; i <= count; ++i) {
    (void)server.append();
    (void)server.fieldPut(u"CODICE", Value(QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))));
    (void)server.fieldPut(u"DATADOC", Value(xbase::Date::fromJulian(firstDay + i % 9000)));
    // Two records in three keep SCADENZA as append left it, so the keys on that field also run
    // over records without a date put in.
    if (i % 3 == 0) (void)server.fieldPut(u"SCADENZA", Value(xbase::Date::fromJulian(firstDay + i % 7000)));
    (void)server.fieldPut(u"TIPODOC", Value(QStringLiteral("%1").arg(i % 997, 9, 10, QLatin1Char('0'))));
    (void)server.fieldPut(u"OGGETTO", Value(QStringLiteral("Documento numero %1").arg(i)));
    // The number goes in unpadded, which gives the padl key real work: record 1005 stores "5" and
    // its key becomes "0000000005".
    if (i % 5 == 0) (void)server.fieldPut(u"COLLEGAM", Value(QString::number(i % 1000)));
  }
  return server;
}

// Walks the server from its first record to the end and evaluates each key on each record,
// returning the seconds taken. It begins with goTop, so it can be called again on the same server.
// The checksum is added to, not reset.
double run(xbase::ArrayServer& server, const std::vector<xbase::Expression>& keys, qsizetype& checksum) {
  const auto start = std::chrono::steady_clock::now();
  (void)server.goTop();
  while (!server.eof()) {
    for (const auto& key : keys) {
      const auto result = key.evaluate(server);
      // One failing key ends the program, so no rate is printed for a pass that skipped work.
      if (!result.ok()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(key.text()), qPrintable(result.error));
        std::exit(1);
      }
      // Adding up the lengths uses each result, and the conversion to text is timed alike in both
      // passes.
      checksum += result.value.toString().size();
    }
    (void)server.skip();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  xbase::ArrayServer server = documents(count);
  std::vector<xbase::Expression> byName;
  std::vector<xbase::Expression> bound;
  for (const char* text : kKeys) {
    byName.push_back(xbase::Expression::compile(QString::fromLatin1(text)));
    // Binding needs the server's field list, so the server is built first; run must then get this
    // same server for the bound keys.
    bound.push_back(byName.back().bind(server));
  }
  qsizetype checksum = 0;
  // Evaluations in one pass, not in both: 100,000 records with seven keys make 700,000.
  const double keys = static_cast<double>(count) * static_cast<double>(byName.size());
  const double nameSeconds = run(server, byName, checksum);
  const double boundSeconds = run(server, bound, checksum);
  std::printf("records %d, keys %.0f (checksum %lld)\n", count, keys, static_cast<long long>(checksum));
  std::printf("fields by name:     %.3f s, %.0f keys/s\n", nameSeconds, keys / nameSeconds);
  std::printf("bound to positions: %.3f s, %.0f keys/s\n", boundSeconds, keys / boundSeconds);
  return 0;
}
