/*
 * Makes up catalogue records from fixed word lists and one random generator, and gives the benches
 * searches and statistics to go with them. generateDocuments draws the fields of each record in a
 * set sequence, so an added, dropped or moved draw changes that record's later fields and the
 * records after it. recordText flattens a record into the text that is searched, and
 * twoWordSearches relies on words from the lists here. The two timing helpers are independent of
 * the records and share nothing with them.
 */
#include "generated_documents.h"

#include <QRandomGenerator>

#include <algorithm>

namespace benchdata {

namespace {

// A draw is turned into an index into these lists, so adding, removing or reordering entries
// changes the documents a given seed produces. Figures taken before and after such an edit no
// longer compare.
const QStringList kKinds = {"Fattura",         "Contratto",     "Lettera",           "Verbale",
                            "Preventivo",      "Ordine",        "Bolla di consegna", "Circolare",
                            "Delibera",        "Comunicazione", "Richiesta",         "Sollecito di pagamento",
                            "Nota di credito", "Ricevuta",      "Estratto conto",    "Offerta",
                            "Certificato",     "Dichiarazione", "Raccomandata",      "Denuncia sinistro"};
// The entry with "pubblicità" serves the accented query "pubblicità quotidiano" of the engine
// bench; keep its accent.
const QStringList kTopics = {"fornitura materiale di cancelleria",
                             "manutenzione impianto elevatore",
                             "consulenza fiscale e tributaria",
                             "locazione immobile di via Roma",
                             "assicurazione RC auto",
                             "servizio di pulizia uffici",
                             "canone di noleggio fotocopiatrice",
                             "energia elettrica sede centrale",
                             "fornitura gas metano",
                             "servizi telefonici e dati",
                             "riparazione caldaia",
                             "corso di formazione sicurezza",
                             "acquisto arredi ufficio",
                             "licenze software gestionale",
                             "spese condominiali",
                             "tassa rifiuti TARI",
                             "contributi previdenziali",
                             "rimborso spese trasferta",
                             "revisione automezzi aziendali",
                             "progetto di ristrutturazione",
                             "verifica periodica estintori",
                             "servizio di vigilanza",
                             "trasporto merci",
                             "pubblicità su quotidiano locale",
                             "parcella professionale"};
// The position decides the subject's code, index plus one: "Rossi S.r.l." is 000001 and the last
// of the 30, "Mariani Architetti", is 000030.
const QStringList kSubjects = {
    "Rossi S.r.l.",         "Bianchi & Figli S.p.A.", "Comune di Milano",      "Enel Energia S.p.A.",
    "Telecom Italia",       "Studio Legale Verdi",    "Banca Intesa Sanpaolo", "Agenzia delle Entrate",
    "INPS sede di Torino",  "Ferrari Costruzioni",    "Esposito Impianti",     "Romano Trasporti",
    "Colombo Arredamenti",  "Ricci Assicurazioni",    "Marino Informatica",    "Greco Consulenze",
    "Bruno Elettrotecnica", "Gallo Pulizie",          "Conti & Associati",     "De Luca Immobiliare",
    "Mancini Forniture",    "Costa Vigilanza",        "Giordano Ascensori",    "Rizzo Ufficio",
    "Lombardi Formazione",  "Moretti Auto",           "Barbieri Caldaie",      "Fontana Editore",
    "Santoro Logistica",    "Mariani Architetti"};
const QStringList kCities = {"Milano", "Roma",    "Torino", "Napoli",  "Bologna", "Firenze",
                             "Genova", "Verona",  "Padova", "Brescia", "Bergamo", "Modena",
                             "Parma",  "Perugia", "Bari",   "Palermo"};
// The accented queries of the engine bench find "già saldato", "è arrivata" and "Perché ...
// visura" in these sentences, so rewording one can leave a query without hits.
const QStringList kNotes = {"Pagamento a 30 giorni data fattura fine mese.",
                            "Documento firmato dal responsabile dell'ufficio acquisti.",
                            "Da verificare con l'amministrazione prima della scadenza.",
                            "Copia conforme all'originale depositato in archivio.",
                            "Inviato via PEC il giorno stesso.",
                            "Contestazione in corso per importo non corrispondente.",
                            "Rinnovo automatico salvo disdetta con preavviso di tre mesi.",
                            "Allegati: capitolato tecnico e offerta economica.",
                            "Riferimento alla nostra richiesta del mese precedente.",
                            "Importo già saldato con bonifico bancario.",
                            "Necessaria approvazione del consiglio di amministrazione.",
                            "La merce è arrivata danneggiata, aperta pratica di reso.",
                            "Perché la pratica sia completa manca la visura camerale.",
                            "Attenzione: nuove coordinate bancarie dal prossimo anno.",
                            "Sconto del 5% per pagamento anticipato.",
                            ""};

// Uses up one draw, from 0 to size minus 1. The list must have at least one entry, and the
// reference returned points into that list, so the list must outlive it.
const QString& pick(QRandomGenerator& random, const QStringList& list) {
  return list.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(list.size()))));
}

// A missing date becomes eight spaces, so the part is eight characters wide either way: 1 January
// 2015 gives "20150101".
QString dtos(const QDate& date) {
  return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString(8, u' ');
}

}  // namespace

// The draws don't depend on count, so a shorter run yields the first documents of a longer one
// with the same seed. A negative count must not be passed: the cast for reserve would turn it into
// a huge size.
std::vector<GeneratedDocument> generateDocuments(int count, quint32 seed) {
  QRandomGenerator random(seed);
  std::vector<GeneratedDocument> documents;
  documents.reserve(static_cast<std::size_t>(count));
  const QDate first(2015, 1, 1);
  for (int i = 1; i <= count; ++i) {
    GeneratedDocument document;
    // The index is drawn directly instead of through pick because both the code and the name below
    // come from it and must agree.
    const int subject = static_cast<int>(random.bounded(static_cast<quint32>(kSubjects.size())));
    const QString& kind = pick(random, kKinds);
    // The upper bound is exclusive, so the number runs from 1 to 4999. The last arg call fills %3
    // and %4 together, giving for example "Fattura n. 12 - riparazione caldaia Parma".
    document.title = QStringLiteral("%1 n. %2 - %3 %4")
                         .arg(kind)
                         .arg(random.bounded(1, 5000))
                         .arg(pick(random, kTopics), pick(random, kCities));
    // Six digits is a minimum width. Document 777 becomes scan_000777.pdf, which the engine bench
    // searches for as a rare word, so that query needs at least 777 documents to hit.
    document.fileName = QStringLiteral("scan_%1.pdf").arg(i, 6, 10, QLatin1Char('0'));
    // Adds 0 to 3649 days, so the dates run from 1 January 2015 to 28 December 2024.
    document.date = first.addDays(random.bounded(3650));
    // About one document in three falls due, 15 to 119 days after its date. The others keep an
    // invalid QDate, which dtos turns into blanks.
    if (random.bounded(3) == 0) document.dueDate = document.date.addDays(random.bounded(15, 120));
    document.note = pick(random, kNotes);
    // Half of the documents get a second sentence, drawn independently, so it may repeat the
    // first.
    if (random.bounded(2) == 0) document.note += u' ' + pick(random, kNotes);
    if (random.bounded(10) == 0) document.webUrl = QStringLiteral("https://www.example.it/doc/%1").arg(i);
    // Takes the year from the date, which must be set by now: 41 drawn for a date in 2019 gives
    // "41/2019".
    document.number = QStringLiteral("%1/%2").arg(random.bounded(1, 9999)).arg(document.date.year());
    document.reference = QStringLiteral("PROT %1").arg(random.bounded(1, 99999));
    document.subjectCode = QStringLiteral("%1").arg(subject + 1, 6, 10, QLatin1Char('0'));
    document.subjectName = kSubjects.at(subject);
    document.path =
        QStringLiteral("C:\\Documenti\\Scansioni\\%1\\%2").arg(document.date.year()).arg(document.fileName);
    documents.push_back(std::move(document));
  }
  return documents;
}

// The order of the parts matters, as the text stands for the one the table builds. It holds the
// subject's name, not its code; the engine bench gives the table the same name through its subject
// lookup.
QString recordText(const GeneratedDocument& d) {
  return QStringList{d.title,  d.fileName, dtos(d.date), dtos(d.dueDate), d.note,
                     d.webUrl, d.number,   d.reference,  d.subjectName,   d.path}
      .join(u'~');
}

// Many pairs join words of different lists, such as a kind with a subject ("fattura rossi") or
// with a city ("verbale torino"), so the two words lie apart in the record text. Check these pairs
// when changing a list.
QStringList twoWordSearches() {
  return {
      "fattura rossi",       "contratto milano",         "manutenzione elevatore", "lettera comune",
      "bonifico saldato",    "preventivo arredi",        "enel energia",           "caldaia barbieri",
      "verbale torino",      "sollecito pagamento",      "assicurazione ricci",    "pulizia gallo",
      "ordine cancelleria",  "scadenza amministrazione", "formazione sicurezza",   "noleggio fotocopiatrice",
      "raccomandata napoli", "trasporto santoro",        "delibera bologna",       "parcella mariani"};
}

// Sorts its own copy, so the caller's samples keep their order. With an even number it takes the
// upper of the two middle values: of four samples, the third. No samples give 0.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The index is 95 hundredths of the size, rounded down: 100 samples give index 95. Up to 20
// samples the result is simply the largest one, so short runs report their worst time.
double percentile95(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

}  // namespace benchdata
