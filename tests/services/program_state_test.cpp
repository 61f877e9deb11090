/*
 * Checks where the two cipher keys get their values and what a reset clears. The first test uses a
 * ProgramState of its own; the second works on the shared one that programState() returns, and
 * leaves it reset.
 */
#include "services/program_state.h"
#include "services/orlix_ini.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(ProgramState, CipherKeysAreSettingsWithTheBuiltInDefaults) {
  QTemporaryDir dir;
  ProgramState state;
  EXPECT_EQ(state.archivePasswordKey(), QStringLiteral("QZVW"));
  EXPECT_EQ(state.userPasswordKey(), QStringLiteral("WAGS"));
  const QString ini = orlixini::path(dir.path());
  loadCipherKeys(state, ini);
  // No ini file has been written yet, so loading keeps the built-in key.
  EXPECT_EQ(state.archivePasswordKey(), QStringLiteral("QZVW"));
  ASSERT_TRUE(testsupport::writeFile(ini, "[CRYPT]\nArchivePasswordKey=ABCD\n"));
  loadCipherKeys(state, ini);
  EXPECT_EQ(state.archivePasswordKey(), QStringLiteral("ABCD"));
  // The file names one key only; the absent one keeps its default.
  EXPECT_EQ(state.userPasswordKey(), QStringLiteral("WAGS"));
}

TEST(ProgramState, ResetForgetsTheLogon) {
  ProgramState& state = programState();
  state.setCCURRENTUSER("SUP");
  state.setCPROTECTIONLEVEL("5");
  state.setCARCHIVEPASSWORD("segreto");
  state.setArchivePasswordKey("ABCD");
  state.reset();
  EXPECT_TRUE(state.CCURRENTUSER().isEmpty());
  EXPECT_TRUE(state.CARCHIVEPASSWORD().isEmpty());
  // A reset brings back the default key rather than an empty one.
  EXPECT_EQ(state.archivePasswordKey(), QStringLiteral("QZVW"));
  EXPECT_FALSE(state.HLANGUAGEDLL().isLoaded());
}

}  // namespace
