#include "platform/xbase/file_access.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace xbase::files {

namespace {

constexpr unsigned kPermissionBits = 0777;

// A change of access as the file system answers it (0: made, else its
// error number), or as a test answers in its stead.
template <typename Change>
int changeAccess(const char* call, Change change) {
  if (const int error = fileCallFailure(call, {})) return error;
  return change() == 0 ? 0 : errno;
}

// The files left narrower, not handed over yet, each with the file it is
// (a file made under a name of its own, then renamed into place, is told
// by the name it has then).
struct NarrowerFile {
  LeftNarrower told;
  dev_t device;
  ino_t inode;
};
struct NarrowerFiles {
  std::mutex guard;
  std::vector<NarrowerFile> pending;
};
NarrowerFiles& narrowerFiles() {
  static NarrowerFiles files;
  return files;
}

// After a change of access the file system refused: the open file `fd`
// noted when the access it kept is narrower than `wanted`.
void noteWhenNarrower(int fd, const Access& wanted) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return;
  const Access now = accessOf(info);
  if (!narrower(now, wanted)) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const QString path = QFileInfo(QFile::decodeName(link)).symLinkTarget();
  if (path.isEmpty()) return;
  NarrowerFiles& files = narrowerFiles();
  const std::lock_guard lock(files.guard);
  const NarrowerFile noted{{path, now, wanted}, info.st_dev, info.st_ino};
  for (NarrowerFile& file : files.pending)
    if (file.device == noted.device && file.inode == noted.inode) return void(file = noted);
  files.pending.push_back(noted);
}

// Where the file noted is now: at its name, or renamed within its folder;
// empty when it is gone.
QString whereNow(const NarrowerFile& file) {
  const auto isIt = [&file](const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_dev == file.device &&
           info.st_ino == file.inode;
  };
  if (isIt(file.told.path)) return file.told.path;
  const QDir folder = QFileInfo(file.told.path).dir();
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (isIt(folder.filePath(name))) return folder.filePath(name);
  return {};
}

// May this process give a file the group `group`: root, or a member.
bool mayGive(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  groups.resize(static_cast<std::size_t>(std::max(::getgroups(count, groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// What a file (or, with `folder`, a folder) made now in the folder whose
// look is `parent` is made with, and what its group is to be given there:
// the parent's group with what the parent grants its group (reading and
// writing; for a folder entering too), nothing more for anyone else.
struct GroupsShare {
  Access made;
  Access wanted;
};
GroupsShare groupsShareIn(const struct stat& parent, bool folder) {
  GroupsShare share{madeNow(folder ? 0777 : 0666), {}};
  if (parent.st_mode & S_ISGID) {
    share.made.group = static_cast<unsigned>(parent.st_gid);
    if (folder) share.made.permissions |= S_ISGID;
  }
  share.wanted = share.made;
  share.wanted.owner = static_cast<unsigned>(-1);
  // A file of a folder whose group bit is set takes its group anyway.
  if (!(parent.st_mode & S_ISGID) && !mayGive(parent.st_gid)) return share;
  share.wanted.group = static_cast<unsigned>(parent.st_gid);
  share.wanted.permissions |= static_cast<unsigned>(parent.st_mode) & (folder ? 070u : 060u);
  return share;
}

// Makes the folder `path` and gives it, through the folder opened, what
// `wantedOf` asks given the look at the folder it is made in and what the
// new folder was made with (nullopt: nothing to give).
FolderMade makeFolder(
    const QString& path,
    const std::function<std::optional<Access>(const struct stat& parent, Access& made)>& wantedOf) {
  const QString folder = QDir::cleanPath(path);
  const QByteArray name = QFile::encodeName(folder);
  if (::mkdir(name.constData(), 0777) != 0)
    return errno == EEXIST && QFileInfo(folder).isDir() ? FolderMade::AlreadyThere : FolderMade::Failed;
  struct stat parent;
  if (::stat(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), &parent) != 0)
    return FolderMade::Made;
  Access made;
  const std::optional<Access> wanted = wantedOf(parent, made);
  if (!wanted) return FolderMade::Made;
  int fd;
  do fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FolderMade::Made;  // gone or swapped since: nothing is given through the name
  giveAccess(fd, *wanted, made);
  ::close(fd);
  return FolderMade::Made;
}

}  // namespace

bool narrower(const Access& now, const Access& wanted) {
  const auto bits = [](unsigned permissions, int shift) { return (permissions >> shift) & 07u; };
  const unsigned others = bits(now.permissions, 0);
  const unsigned group = now.group == wanted.group ? bits(now.permissions, 3) : others;
  const unsigned owner =
      wanted.owner == static_cast<unsigned>(-1) || now.owner == wanted.owner ? bits(now.permissions, 6) : group;
  return (bits(wanted.permissions, 6) & ~owner) != 0 || (bits(wanted.permissions, 3) & ~group) != 0 ||
         (bits(wanted.permissions, 0) & ~others) != 0;
}

std::vector<LeftNarrower> takeFilesLeftNarrower() {
  std::vector<NarrowerFile> taken;
  {
    NarrowerFiles& files = narrowerFiles();
    const std::lock_guard lock(files.guard);
    taken = std::exchange(files.pending, {});
  }
  std::vector<LeftNarrower> told;
  for (NarrowerFile& file : taken) {
    file.told.path = whereNow(file);
    if (!file.told.path.isEmpty()) told.push_back(std::move(file.told));
  }
  return told;
}

Access accessOf(const struct stat& info) {
  return {static_cast<unsigned>(info.st_mode) & kPermissionBits, static_cast<unsigned>(info.st_gid),
          static_cast<unsigned>(info.st_uid)};
}

std::optional<Access> accessOf(const QString& path) {
  struct stat info;
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return accessOf(info);
}

std::optional<Access> accessOf(int fd) {
  struct stat info;
  io::noteStat(fd);
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return accessOf(info);
}

std::optional<Access> usualAccess(const QString& path) {
  const QFileInfo info(path);
  const QString table = sibling(path, QStringLiteral(".dbf"));
  if (!table.isEmpty() && QFileInfo(table).fileName().compare(info.fileName(), Qt::CaseInsensitive) != 0)
    if (const auto access = accessOf(table)) return access;
  return archiveAccess(info.path());
}

std::optional<Access> archiveAccess(const QString& archiveFolder) {
  const QString documents = findInFolder(archiveFolder, QStringLiteral("DOCUMENT.DBF"));
  if (!documents.isEmpty()) return accessOf(QDir(archiveFolder).filePath(documents));
  struct stat folder;
  if (::stat(QFile::encodeName(archiveFolder).constData(), &folder) != 0) return std::nullopt;
  const GroupsShare share = groupsShareIn(folder, false);
  if (share.wanted.group == share.made.group && share.wanted.permissions == share.made.permissions)
    return std::nullopt;
  return share.wanted;
}

std::optional<Access> accessToKeep(const QString& path) {
  if (const auto access = accessOf(path)) return access;
  return usualAccess(path);
}

Access madeNow(unsigned permissions) {
  // The umask is read, never set: setting it to read it would change it
  // for every other thread meanwhile.
  unsigned umaskBits = 0777;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("Umask:")) {
        bool read = false;
        const unsigned bits = line.mid(6).trimmed().toUInt(&read, 8);
        if (read) umaskBits = bits;
        break;
      }
  return {permissions & ~umaskBits & kPermissionBits, static_cast<unsigned>(::getegid()),
          static_cast<unsigned>(::geteuid())};
}

void giveAccess(int fd, const Access& access, const std::optional<Access>& made) {
  // Owner and group first: a change of either may clear bits the mode sets.
  // Another owner only root may give: nobody else asks in vain for it.
  // A refusal is no failure, whatever the file system answers (EPERM for a
  // group the user is no member of, EACCES from sshfs or a server's ACLs,
  // ENOSYS, EINVAL or ENOTSUP from a share without POSIX permissions): the
  // file keeps what the file system gives.
  const bool ownerDiffers =
      access.owner != static_cast<unsigned>(-1) && ::geteuid() == 0 && (!made || made->owner != access.owner);
  bool groupDiffers = !made || made->group != access.group;
  const auto owner = static_cast<uid_t>(access.owner);
  const auto group = static_cast<gid_t>(access.group);
  bool refused = false;
  if (ownerDiffers) {
    if (changeAccess("file: owner or group given", [&] { return ::fchown(fd, owner, group); }) == 0)
      groupDiffers = false;
    else
      refused = true;
  }
  if (groupDiffers)
    refused |= changeAccess("file: owner or group given",
                            [&] { return ::fchown(fd, static_cast<uid_t>(-1), group); }) != 0;
  if (!made || made->permissions != access.permissions)
    refused |= changeAccess("file: permissions given",
                            [&] { return ::fchmod(fd, static_cast<mode_t>(access.permissions)); }) != 0;
  // Only a refusal costs a look: what the file kept.
  if (refused) noteWhenNarrower(fd, access);
}

Result<FileHandle> makeNewFile(const QString& path, const std::optional<Access>& access) {
  const QByteArray native = QFile::encodeName(path);
  const unsigned bits = access ? access->permissions : 0666;
  fileChangeCheckpoint("file: made");
  if (const int error = fileCallFailure("file: made", path)) return systemError(FileStep::Create, path, error);
  int fd;
  do fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return systemError(FileStep::Create, path);
  io::opened(fd);
  FileHandle file = FileHandle::adopt(fd, true, path);
  if (access) giveAccess(fd, *access, madeNow(bits));
  return file;
}

FolderMade makeFolderLikeItsParent(const QString& path) {
  return makeFolder(path, [](const struct stat& parent, Access& made) -> std::optional<Access> {
    // The group bit of a folder is kept: the files made in it take its
    // group, as the new folder does from a parent that has it.
    Access wanted = accessOf(parent);
    wanted.permissions = static_cast<unsigned>(parent.st_mode) & (S_ISGID | kPermissionBits);
    made = madeNow(0777);
    if (parent.st_mode & S_ISGID) {
      made.group = static_cast<unsigned>(parent.st_gid);
      made.permissions |= S_ISGID;
    }
    const bool ownerToGive = ::geteuid() == 0 && wanted.owner != made.owner;
    if (!ownerToGive && wanted.group == made.group && wanted.permissions == made.permissions)
      return std::nullopt;
    return wanted;
  });
}

FolderMade makeFolderForItsGroup(const QString& path) {
  return makeFolder(path, [](const struct stat& parent, Access& made) -> std::optional<Access> {
    const GroupsShare share = groupsShareIn(parent, true);
    made = share.made;
    if (share.wanted.group == made.group && share.wanted.permissions == made.permissions) return std::nullopt;
    return share.wanted;
  });
}

bool erasePlainFilesIn(const QString& path) {
  int fd;
  do fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    bool plain = entry->d_type == DT_REG;
    struct stat info;
    if (entry->d_type == DT_UNKNOWN)
      plain = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    if (plain) (void)::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(folder);
  return true;
}

}  // namespace xbase::files
