#pragma once

// DBUTENTI: the users table UTENTI.dbf. The personal password is kept as a
// salted slow hash (argon2id) of the user code followed by the password, so
// the stored text reveals nothing of the password and a row copied to
// another user does not let that user in.

#include "data/tableclass.h"

namespace data {

class DBUTENTI : public TableClass {
 public:
  DBUTENTI() : TableClass(*findTableDescription(u"DBUTENTI")) {}
};

}  // namespace data
