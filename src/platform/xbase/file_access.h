#pragma once

// Who of the office may open a file of the archive: its owner, its
// permission bits and its group. A file made in place of another (a table
// packed into a new file, an index made anew, a table rebuilt to a new
// structure) takes the access of the one it replaces, and a file added to
// the archive (a page, an attached file, a journal, a mark) that of the
// archive's own tables, whoever of the office makes it and whatever their
// umask: made with the maker's umask, owner and group, it could shut out
// every other station. Access is only ever given to a file the program has
// open, never through its name: a name in a shared folder can be swapped
// for a link by any user who may write the folder.

#include "platform/xbase/file_handle.h"
#include "platform/xbase/status.h"

#include <QString>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace xbase::files {

struct Access {
  unsigned permissions = 0;  // the permission bits (0666, 0660, ...)
  unsigned group = 0;
  unsigned owner = static_cast<unsigned>(-1);  // -1: whoever makes the file
};

// The access of the file at `path` (one look), or of the open file `fd`;
// nullopt when there is none.
std::optional<Access> accessOf(const QString& path);
std::optional<Access> accessOf(int fd);
// The access a look at a file found.
Access accessOf(const struct stat& info);

// The access a file made at `path` with none before it takes: that of its
// table (the data file of the same base name, in any letter case, when
// `path` is not that file), else that of the archive's documents' table
// (archiveAccess of its folder). Never that of a file the program does not
// know. nullopt when neither is there: it keeps the access it was made with.
std::optional<Access> usualAccess(const QString& path);

// The archive's own access: that of the documents' table ("DOCUMENT.DBF",
// any letter case) in `archiveFolder`. An archive without one yet (a new
// archive) is its folder's group's, as far as the folder lets its group in:
// a file made there takes what the umask gives, with the group given the
// reading and writing the folder grants its group, and the folder's group,
// where this user may give it (a member of it); nullopt when that changes
// nothing.
std::optional<Access> archiveAccess(const QString& archiveFolder);

// accessOf(path), else usualAccess(path): what a file about to be made in
// place of `path` is to take.
std::optional<Access> accessToKeep(const QString& path);

// The access a file this process makes now, asking for the permission bits
// `permissions`, is made with, as far as it is known without a look: those
// bits less the umask, the user's group and the user (a folder whose group
// its files take gives its own group instead: giveAccess() then gives the
// group once more, needlessly but harmlessly).
Access madeNow(unsigned permissions);

// Gives the open file `fd` the access: the owner and group first, where
// this user may give them (only root may give another owner: no one else
// asks for it; a group the user is no member of is refused: the file keeps
// the user's), then the permission bits. Whatever the file system refuses
// (a share may refuse them all, with any error number) the file keeps as
// it is: no failure. Two calls, whatever the file's size (three where root
// is refused the owner and gives the group alone); with `made`, the access
// the file was made with, only what differs from it is given.
void giveAccess(int fd, const Access& access, const std::optional<Access>& made = std::nullopt);

// A file whose access the file system left narrower than the access given
// (a share that refuses a change of access): some user of the office the
// access lets open it cannot. giveAccess notes each such file, once however
// often it was given access, until takeFilesLeftNarrower() hands them over,
// each by the name it has then (one made under a name of its own and
// renamed into place since, by its new name; one erased since, not at all).
struct LeftNarrower {
  QString path;
  Access now;
  Access wanted;
};
std::vector<LeftNarrower> takeFilesLeftNarrower();
// Whether the users `wanted` lets open a file lose some of it with `now`
// (the owner given none of the owner's bits, the group none of its own).
bool narrower(const Access& now, const Access& wanted);

// Makes the new file `path`, open for reading and writing, with `access`
// given through the open file (without it, as the umask makes it). Nothing
// may be at the name, a link neither: one there already fails with EEXIST
// as its failure's error number. A failure leaves no file.
Result<FileHandle> makeNewFile(const QString& path, const std::optional<Access>& access);

// Makes the folder `path` inside a folder of the archive when it is not
// there, with the access of the folder it is made in (its bits, the group
// its files take, its group, its owner where this process may give one):
// whoever of the office makes it, every station uses it. One call when the
// folder is there, two more when it is made as its parent would have it.
enum class FolderMade { Made, AlreadyThere, Failed };
FolderMade makeFolderLikeItsParent(const QString& path);
// Makes the folder `path` as the umask makes it, then gives its group, as
// archiveAccess does a file's, what the folder it is made in grants its
// group (entering too) and that folder's group: a new archive made by one
// user of the office in the office's folder is the office's, whatever that
// user's umask; the others of the machine are given nothing more.
FolderMade makeFolderForItsGroup(const QString& path);

// Erases the plain files directly in the folder `path` (not the hidden
// ones, nor sub-folders, nor links): the folder is opened without following
// a link at its name and each file is erased through it, so that nothing
// outside the folder is ever erased, whatever link another user of the
// archive left there. A file that cannot be erased stays. False when no
// folder, a link neither, is at the name: nothing is erased.
bool erasePlainFilesIn(const QString& path);

}  // namespace xbase::files
