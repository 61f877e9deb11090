/*
 * Holds the one set of program-wide values, puts it back to its starting state and loads the
 * cipher keys from the INI file.
 */
#include "shell/services/program_state.h"

#include "shell/services/orlix_ini.h"

void ProgramState::setBackgroundColour(int red, int green, int blue) {
  backgroundRed_ = red;
  backgroundGreen_ = green;
  backgroundBlue_ = blue;
}

// The keys return to their defaults, not to empty, so keys kept in the INI file must be loaded
// again with loadCipherKeys afterwards.
void ProgramState::reset() {
  languageFile_.unload();
  dbfDirectory_ = tmpDirectory_ = tifDirectory_ = fileDirectory_ = workDir_ = QString();
  currentUser_ = protectionLevel_ = archivePassword_ = QString();
  appTitle_ = versionText_ = appDescription_ = backgroundShade_ = QString();
  setBackgroundColour(0, 0, 0);
  archivePasswordKey_ = QString::fromLatin1(kDefaultArchivePasswordKey);
  userPasswordKey_ = QString::fromLatin1(kDefaultUserPasswordKey);
}

// Made on the first call; every caller shares this object.
ProgramState& programState() {
  static ProgramState state;
  return state;
}

void loadCipherKeys(ProgramState& state, const QString& iniFile) {
  state.setArchivePasswordKey(
      orlixini::readOr(orlixini::ArchivePasswordKey, iniFile, ProgramState::kDefaultArchivePasswordKey));
  state.setUserPasswordKey(
      orlixini::readOr(orlixini::UserPasswordKey, iniFile, ProgramState::kDefaultUserPasswordKey));
}
