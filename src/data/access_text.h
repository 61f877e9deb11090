#pragma once

// What the office is told of an archive file whose access keeps some of
// its users out: a file the share left narrower than the archive's tables
// when it refused the access a new file was given (xbase::files::
// takeFilesLeftNarrower), and a table a station cannot open for want of
// access. Each names the files, the access they have and the access the
// archive's tables have, and what the office must do: give them that.

#include "platform/xbase/file_access.h"

#include <QString>

#include <vector>

namespace data {

// The box that tells the files a share left narrower; empty when none.
QString filesLeftNarrowerText(const std::vector<xbase::files::LeftNarrower>& files);
// The lines that say why the file at `path` could not be opened when its
// open was refused for want of access (`error`, EACCES or EPERM): its access,
// and as the cure the access the archive's folder gives its files (its
// group, reading and writing as it has them); empty for any other error.
QString accessRefusedText(const QString& path, int error);

}  // namespace data
