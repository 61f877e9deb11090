/*
 * Holds the fixed layout of the archive's tables as data: for each class its data file, default
 * order, fields, and index bags with their key expressions. The list is built once, at the first
 * request, and findTableDescription hands out pointers into it. TableClass takes its file name and
 * order number from an entry, compares the declared field types with the stored ones, and creates
 * or attaches the indexes listed. A change here therefore affects how existing data files are
 * opened, not just how new ones are made.
 */
#include "data/tabledescriptions.h"

namespace data {

namespace {

// One-letter names keep a field row on one line; they are the type letters that DBF files
// themselves use. Character values are padded with blanks to the field width, so fields joined in
// a key stay aligned.
constexpr auto C = xbase::FieldType::Character;
// Numbers go into a joined key through str(), which right-aligns them: with str(n,10,0), 9 comes
// before 10 because it has one more leading blank.
constexpr auto N = xbase::FieldType::Numeric;
// The width of 8 is the year, month and day as digits. dtos() gives the same form, so keys built
// with it sort by date; an empty date gives eight blanks and sorts before the filled ones.
constexpr auto D = xbase::FieldType::Date;
// A logical value cannot be joined to text, so keys turn it into '1' or '0' with IIF.
constexpr auto L = xbase::FieldType::Logical;
// The 10 characters in the record only point to the text, which lies in a separate memo file. No
// key below uses a memo field.
constexpr auto M = xbase::FieldType::Memo;

// The sequence of orders within a table is part of the contract: they are created in this sequence
// and selected by number. Default order 1 of DOCUMENTI is the one on CODICE; a new order placed
// before it would move CODICE to 2 and change what the table shows after opening. Tables without
// an index bag have default order 0. Field names in the keys must match the declared fields,
// because the type check at opening searches the key text for them, so a renamed field has to be
// renamed in its keys as well.
std::vector<TableDescription> buildDescriptions() {
  // Widths and padding decide how keys sort and how long a group prefix is. TIPODOC+CODICE makes
  // 9+10 = 19 characters, so the first 9 select one TIPODOC. In IMMAGINI, padl(trim(NUMPAGINA),3)
  // turns "7" into two blanks and "7", which sorts before a blank and "12". In DOCUMENTI, COLLEGAM
  // "123" becomes "0000000123", so a seek must pad its value the same way. In DBSOGGETTI, the
  // CLIENTE order puts the records marked true after the others, since '1' follows '0', each group
  // sorted by upper-case name.
  return {
      {"DOCUMENTI",
       "Documenti",
       "Document.dbf",
       1,
       {
           {"CODICE", C, 10, 0, nullptr, 1093, "Documenti_CODICE"},
           {"DATADOC", D, 8, 0, nullptr, 1041, "Documenti_DATADOC"},
           {"OGGETTO", C, 200, 0, nullptr, 1396, "Documenti_OGGETTO"},
           {"TIPODOC", C, 9, 0, "Tipodoc", 0, "Documenti_TIPODOC"},
           {"PATHDBF", M, 10, 0, "Pathdbf", 0, "Documenti_PATHDBF"},
           {"FILENAME", C, 100, 0, nullptr, 1362, "Documenti_FileNAME"},
           {"FILENAME1", C, 100, 0, nullptr, 1118, "Documenti_FILENAME1"},
           {"SCADENZA", D, 8, 0, nullptr, 1377, "Documenti_SCADENZA"},
           {"ESEGUITA", L, 1, 0, nullptr, 1407, "Documenti_eseguita"},
           {"SOGGETTO", C, 6, 0, "Soggetto", 0, "Documenti_SOGGETTO"},
           {"MYNOTA", M, 10, 0, "Mynota", 0, "Documenti_MYNOTA"},
           {"WEBURL", C, 200, 0, "Weburl", 0, "Documenti_WEBURL"},
           {"NSRIFERIM", C, 15, 0, nullptr, 1219, "Documenti_NSRIFERIM"},
           {"SECURITY", C, 1, 0, "Security", 0, "Documenti_security"},
           {"UTENTE", C, 3, 0, "Utente", 0, "Documenti_UTENTE"},
           {"NUMERODOC", C, 15, 0, "Numerodoc", 0, "Documenti_numerodoc"},
           {"DATAINS", D, 8, 0, "Datains", 0, "Documenti_datains"},
           {"COLLEGAM", C, 10, 0, "Collegam", 0, "Documenti_COLLEGAM"},
           {"MULTIPAG", L, 1, 0, "Multipag", 0, "Documenti_multipag"},
       },
       {{"dOCUMENT",
         "",
         {
             {"Name", "CODICE"},
             {"MyDATA", "dtos(_FIELD->DATADOC)"},
             {"SCADENZA", "dtos(_FIELD->SCADENZA)"},
             {"TIPO", "_FIELD->TIPODOC+_FIELD->CODICE"},
             {"TIPO1", "_FIELD->TIPODOC+dtos(_FIELD->DATADOC)"},
             {"TIPO2", "_FIELD->TIPODOC+dtos(_FIELD->SCADENZA)"},
             {"TIPO3", "padl(alltrim(_FIELD->COLLEGAM),10,'0')"},
         }}}},
      {"DBNOMI",
       "DBNomi",
       "Nomi.dbf",
       1,
       {{"NOME", C, 30, 0, "Nome", 0, "DBNomi_NOME"}},
       {{"NOMI", "", {{"NOMI", "UPPER(_FIELD->NOME)"}}}}},
      {"DBGRUPPODOCUM",
       "DBGruppoDocum",
       "GruppDoc.dbf",
       1,
       {
           {"CODICEGR", N, 10, 0, "Gruppo:", 0, "DBGruppoDocum_CODICEGR"},
           {"GRUPPODOC", C, 10, 0, "Protocollo:", 0, "DBGruppoDocum_GRUPPODOC"},
       },
       {{"gruppdoc",
         "",
         {
             {"gruppdoc", "str(_FIELD->CODICEGR,10,0)+_FIELD->GRUPPODOC"},
             {"grudocum", "_FIELD->GRUPPODOC"},
         }}}},
      {"DBSOGGETTI",
       "DBSoggetti",
       "soggetti.dbf",
       1,
       {
           {"SUBCODIC", C, 6, 0, nullptr, 1194, "DBSoggetti_SUBCODIC"},
           {"DESCRIZ_SU", C, 40, 0, nullptr, 1193, "DBSoggetti_DESCRIZ_SU"},
           {"P_IVA", C, 11, 0, "P Iva", 0, "DBSoggetti_P_IVA"},
           {"INDIRIZZO", C, 40, 0, nullptr, 1186, "DBSoggetti_INDIRIZZO"},
           {"CITTA", C, 30, 0, "Citta", 0, "DBSoggetti_CITTA"},
           {"CAP", C, 5, 0, "Cap", 0, "DBSoggetti_CAP"},
           {"PROV", C, 2, 0, "Prov", 0, "DBSoggetti_PROV"},
           {"C_FISC", C, 16, 0, "C Fisc", 0, "DBSoggetti_C_FISC"},
           {"TELEFONO", C, 17, 0, nullptr, 1191, "DBSoggetti_telefono"},
           {"CELLULARE", C, 20, 0, nullptr, 1192, "DBSoggetti_cellulare"},
           {"EMAIL", C, 40, 0, "Email", 0, "DBSoggetti_email"},
           {"FAX", C, 18, 0, "Fax", 0, "DBSoggetti_FAX"},
           {"CLIENTE", L, 1, 0, "Cliente", 0, "DBSoggetti_CLIENTE"},
           {"FORNITORE", L, 1, 0, "Fornitore", 0, "DBSoggetti_FORNITORE"},
       },
       {{"soggetti.CDX",
         "",
         {
             {"soggetti", "_FIELD->SUBCODIC"},
             {"descriz", "upper(_FIELD->DESCRIZ_SU)"},
             {"CLIENTE", "IIF(_FIELD->CLIENTE,'1','0')+upper(_FIELD->DESCRIZ_SU)"},
             {"FORNITORE", "IIF(_FIELD->FORNITORE,'1','0')+upper(_FIELD->DESCRIZ_SU)"},
         }}}},
      {"IMMAGINI",
       "Immagini",
       "Immagini.dbf",
       1,
       {
           {"CODICE", C, 10, 0, nullptr, 1093, "Immagini_CODICE"},
           {"NOMEFILE", C, 12, 0, "Nome file allegato", 1091, "Immagini_NOMEFILE"},
           {"NUMPAGINA", C, 3, 0, nullptr, 1092, "Immagini_NUMPAGINA"},
           {"NOMEDOC", C, 15, 0, nullptr, 1220, "Immagini_nomedoc"},
       },
       {{"immagini.cdx", "", {{"nome", "_FIELD->CODICE+padl(trim(_FIELD->NUMPAGINA),3)"}}}}},
      {"DBUTENTI",
       "DBUtenti",
       "UTENTI.dbf",
       1,
       {
           {"CODICE", C, 3, 0, "Codice", 0, "DBUtenti_CODICE"},
           {"PASSWORD", C, kUserPasswordWidth, 0, "Password", 0, "DBUtenti_PASSWORD"},
           {"UTENTE", C, 25, 0, "Utente", 0, "DBUtenti_UTENTE"},
       },
       {{"UTENTI", "", {{"UTENTI", "_FIELD->CODICE"}}}}},
      {"DBUTENTIGR",
       "DBUtentiGR",
       "Utentigr.dbf",
       1,
       {
           {"UTENTE", C, 3, 0, "Utente", 0, "DBUtentiGR_UTENTE"},
           {"GRUPPO", C, 3, 0, "Gruppo", 0, "DBUtentiGR_GRUPPO"},
       },
       {{"UTENTIGR",
         "",
         {
             {"UTENTIGR", "_FIELD->UTENTE+_FIELD->GRUPPO"},
             {"INDEX1", "_FIELD->GRUPPO+_FIELD->UTENTE"},
         }}}},
      {"DBLOGFILE",
       "DBLogFile",
       "LOGFILE.dbf",
       0,
       {
           {"NDOC", C, 10, 0, nullptr, 1304, "DBLogFile_NDOC"},
           {"UTENTE", C, 3, 0, nullptr, 1300, "DBLogFile_UTENTE"},
           {"DATALOG", D, 8, 0, nullptr, 1295, "DBLogFile_DATALOG"},
           {"ORA", C, 8, 0, nullptr, 1299, "DBLogFile_ORA"},
           {"TESTO", C, 30, 0, nullptr, 1305, "DBLogFile_TESTO"},
       },
       {}},
      {"DBPOSTAINTERNA",
       "DBPostaInterna",
       "POSTA.dbf",
       1,
       {
           {"UTENTE", C, 3, 0, nullptr, 1300, "DBPostaInterna_UTENTE"},
           {"MITTENTE", C, 3, 0, nullptr, 1298, "DBPostaInterna_MITTENTE"},
           {"DOCUMENTO", C, 10, 0, nullptr, 1296, "DBPostaInterna_DOCUMENTO"},
           {"DATAINVIO", D, 8, 0, nullptr, 1295, "DBPostaInterna_DATAINVIO", "DATA"},
           {"ORA", C, 8, 0, nullptr, 1299, "DBPostaInterna_ORA"},
           {"MESSAGGIO", C, 80, 0, nullptr, 1297, "DBPostaInterna_MESSAGGIO"},
       },
       {{"posta",
         "",
         {
             {"posta", "_FIELD->UTENTE+_FIELD->DOCUMENTO"},
             {"index1", "_FIELD->MITTENTE+dtos(_FIELD->DATAINVIO)"},
             {"index2", "_FIELD->UTENTE+dtos(_FIELD->DATAINVIO)"},
         }}}},
      {"DBGRUPPI",
       "DBGruppi",
       "GRUPP.dbf",
       1,
       {
           {"CODICE", C, 3, 0, "Codice", 0, "DBGruppi_CODICE"},
           {"DENOM", C, 20, 0, "Denom", 0, "DBGruppi_DENOM"},
       },
       {{"GRUPP", "", {{"GRUPP", "_FIELD->CODICE"}}}}},
      {"DBGRUPPI1",
       "DBGruppi1",
       "grupp1.dbf",
       1,
       {
           {"CODICE", C, 3, 0, "Codice", 0, "DBGruppi1_CODICE"},
           {"GRUPPO", C, 3, 0, "Gruppo", 0, "DBGruppi1_GRUPPO"},
           {"DESCRIZ", C, 20, 0, "Descriz", 0, "DBGruppi1_DESCRIZ"},
       },
       {{"grupp1", "", {{"indice2", "_FIELD->GRUPPO+_FIELD->CODICE"}}}}},
      {"DBGRUPPI2",
       "DBGruppi2",
       "grupp2.dbf",
       1,
       {
           {"CODICE", C, 3, 0, "Codice", 0, "DBGruppi2_CODICE"},
           {"GRUPPO", C, 3, 0, "Gruppo", 0, "DBGruppi2_GRUPPO"},
           {"GRUPPO1", C, 3, 0, "Gruppo1", 0, "DBGruppi2_GRUPPO1"},
           {"DESCRIZ", C, 20, 0, "Descriz", 0, "DBGruppi2_DESCRIZ"},
       },
       {{"grupp2", "", {{"indice1", "_FIELD->GRUPPO+_FIELD->GRUPPO1+_FIELD->CODICE"}}}}},
      {"DBGRSOGG",
       "DBGrSogg",
       "GRSOGG.dbf",
       1,
       {
           {"GRUPPO", C, 3, 0, "Gruppo", 0, "DBGrSogg_GRUPPO"},
           {"SOGGETTO", C, 6, 0, "Soggetto", 0, "DBGrSogg_SOGGETTO"},
       },
       {{"grsogg", "", {{"grsogg", "_FIELD->GRUPPO+_FIELD->SOGGETTO"}}}}},
      {"DBGRUPPIUTENTI",
       "DBGruppiUtenti",
       "GRUTENTI.dbf",
       1,
       {
           {"CODICE", C, 3, 0, nullptr, 1319, "DBGruppiUtenti_CODICE"},
           {"DESCRIZ", C, 20, 0, nullptr, 1320, "DBGruppiUtenti_DESCRIZ"},
           {"TUTTISOG", L, 1, 0, nullptr, 1322, "DBGruppiUtenti_TUTTISOG"},
           {"TUTTICAT", L, 1, 0, nullptr, 1321, "DBGruppiUtenti_TUTTICAT"},
       },
       {{"GRUtenti", "", {{"GRUtenti", "_FIELD->CODICE"}}}}},
      {"DBGRCATEG",
       "DBGrCateg",
       "GRCATEG.dbf",
       1,
       {
           {"GRUPPO", C, 3, 0, "Gruppo", 0, "DBGrCateg_GRUPPO"},
           {"CATEGORIA", C, 9, 0, "Categoria", 0, "DBGrCateg_CATEGORIA"},
       },
       {{"GRCATEG", "", {{"GRCATEG", "_FIELD->GRUPPO+_FIELD->CATEGORIA"}}}}},
      {"CONTATORI",
       "Contatori",
       "CONTATORI.DBF",
       0,
       {
           {"DOCUMENTO", N, 10, 0, "Documento", 0, "Contatori_DOCUMENTO"},
           {"IMMAGINE", N, 8, 0, "Immagine", 0, "Contatori_IMMAGINE"},
           {"pass1", C, 10, 0, "Pass1", 0, "Contatori_pass1"},
           {"pass2", C, 10, 0, "Pass2", 0, "Contatori_pass2"},
           {"pass3", C, 10, 0, "Pass3", 0, "Contatori_pass3"},
           {"pass4", C, 10, 0, "Pass4", 0, "Contatori_pass4"},
           {"PassAdmin", C, 10, 0, "Passadmin", 0, "Contatori_PassAdmin"},
           {"GRUPPDOC", N, 10, 0, "Gruppdoc", 0, "Contatori_gruppdoc"},
       },
       {}},
  };
}

}  // namespace

// Handed out as const and never rebuilt, so references to entries stay valid while the program
// runs; each TableClass keeps one instead of a copy.
const std::vector<TableDescription>& tableDescriptions() {
  // Built inside the function rather than as a global, so a table object constructed during static
  // initialisation finds the list ready. The language also guarantees a single construction when
  // several threads ask first.
  static const std::vector<TableDescription> descriptions = buildDescriptions();
  return descriptions;
}

// Returns a pointer into the shared list, which the caller must not delete. The constructors made
// by ORLIX_TABLE_CLASS dereference it directly, so each class declared with that macro needs an
// entry here under the same name.
const TableDescription* findTableDescription(QStringView className) {
  for (const auto& description : tableDescriptions()) {
    // The whole name has to match, letter case aside: "dbgruppi" finds DBGRUPPI and not DBGRUPPI1.
    // Were a name listed twice, the first entry would win.
    if (className.compare(QLatin1String(description.className), Qt::CaseInsensitive) == 0)
      return &description;
  }
  return nullptr;
}

}  // namespace data
