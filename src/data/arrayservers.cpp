#include "data/arrayservers.h"

#include "platform/xbase/condition.h"

namespace data {

bool ISEMPTY(xbase::Navigator& navigator) {
  const std::uint32_t remembered = navigator.recNo();
  (void)navigator.goTop();
  const bool empty = navigator.eof();
  (void)navigator.goTo(remembered);
  return empty;
}

TEMPIMMAGINI::TEMPIMMAGINI()
    : ArrayServer({{QStringLiteral("CODICE"), xbase::FieldType::Character, 10, 0},
                   {QStringLiteral("NOMEDOC"), xbase::FieldType::Character, 15, 0},
                   {QStringLiteral("NOMEFILE"), xbase::FieldType::Character, 12, 0},
                   {QStringLiteral("NUMPAGINA"), xbase::FieldType::Character, 3, 0}}) {}

xbase::Result<bool> TEMPIMMAGINI::locatePage(const QString& nomeFile, const QString& nomeDoc) {
  if (auto status = goTop(); !status.ok()) return status;
  return locate(xbase::Condition::compare(u"Server:NOMEFILE+Server:NOMEDOC", xbase::Comparison::Exact,
                                          xbase::Value(nomeFile + nomeDoc)));
}

}  // namespace data
