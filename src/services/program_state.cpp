/*
 * Keeps the one ProgramState and fills the settings that come from the INI file.
 * setRuntimeConventions writes the date, number and table rules into xbase::settings(), then calls
 * loadCipherKeys, which sets two keys in the given state and a third in the data layer.
 */
#include "services/program_state.h"

#include "data/documenti.h"
#include "data/searchserver.h"
#include "platform/xbase/settings.h"
#include "services/lookup_functions.h"
#include "services/orlix_ini.h"

void ProgramState::setBackgroundColour(int red, int green, int blue) {
  backgroundRed_ = red;
  backgroundGreen_ = green;
  backgroundBlue_ = blue;
}

void ProgramState::reset() {
  languageFile_.unload();
  dbfDirectory_ = tmpDirectory_ = tifDirectory_ = fileDirectory_ = workDir_ = QString();
  currentUser_ = protectionLevel_ = archivePassword_ = QString();
  appTitle_ = versionText_ = appDescription_ = backgroundShade_ = QString();
  setBackgroundColour(0, 0, 0);
  // The keys go back to their defaults, not to empty, matching a newly built object. The field
  // cipher key lives outside this object and is not touched.
  archivePasswordKey_ = QString::fromLatin1(kDefaultArchivePasswordKey);
  userPasswordKey_ = QString::fromLatin1(kDefaultUserPasswordKey);
}

ProgramState& programState() {
  // Built on the first call and the same object afterwards, so references to it stay valid while
  // the program runs.
  static ProgramState state;
  return state;
}

void loadCipherKeys(ProgramState& state, const QString& iniFile) {
  state.setArchivePasswordKey(
      orlixini::readOr(orlixini::ArchivePasswordKey, iniFile, ProgramState::kDefaultArchivePasswordKey));
  state.setUserPasswordKey(
      orlixini::readOr(orlixini::UserPasswordKey, iniFile, ProgramState::kDefaultUserPasswordKey));
  // Kept by the data layer, so it applies whichever state was passed in.
  data::setFieldCipherKey(orlixini::readOr(orlixini::FieldCipherKey, iniFile, data::kDefaultFieldCipherKey));
}

void setRuntimeConventions(ProgramState& state, const QString& iniFile) {
  xbase::RuntimeSettings& runtime = xbase::settings();
  runtime.dateFormat = orlixini::isAmericanDates(orlixini::read(orlixini::DateFormat, iniFile))
                           ? xbase::DateFormat::American
                           : xbase::DateFormat::British;
  runtime.deletedHidden = true;
  runtime.exclusive = false;
  // Two-digit years count from 1930: 30 is read as 1930, 99 as 1999 and 29 as 2029.
  runtime.epoch = 1930;
  runtime.century = false;
  runtime.decimalPoint = QLatin1Char('.');
  runtime.thousandsSeparator = QLatin1Char(',');
  runtime.decimals = 2;
  loadCipherKeys(state, iniFile);
  // The record text of a document names its subject through SOGGETTILK,
  // read whole once for a pass over every document.
  data::setDefaultSubjectLookup([](const QString& code) { return LOOKUPSOGGETTI(code); },
                                [] { return subjectNamesByCode(); });
}
