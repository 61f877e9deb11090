// full_share_fs: a pass-through FUSE folder that stands for a share which
// caches writes and runs out of room, telling so only at the sync and the
// close, as NFS and SMB clients do.
//
//   full_share_fs BACKING MOUNTPOINT [-o budget=BYTES] [-o file_limit=BYTES] [-o told=FILE]
//                 [-o close_only] [fuse options]
//
// Every write is answered as done. The bytes written reach the backing
// folder until their sum would pass BYTES; from the write that would pass
// it on, no write and no cut reaches it any more (the files stay as they
// were at that instant, as after a crash there), and every flush (each
// close of a descriptor) and every fsync answers ENOSPC. What was not
// stored is still read back through the mount, as a client's cache serves
// it, until the file is erased or the mount goes. Names are made, renamed
// and erased as asked: a full disc refuses room, not names.
// With -o file_limit=BYTES a file holds no byte past BYTES instead (a quota
// or a share's file size limit): the bytes written past it are not stored
// (read back all the same), and the flushes and fsyncs of that file alone
// answer ENOSPC from then on.
// With -o close_only every fsync is answered as done (a client that syncs
// what it holds and hears of the server's refusal later): only the flushes
// of the closes tell ENOSPC.
// With -o told=FILE the moment the budget is passed makes FILE, so that a
// test knows its run met the full disc. Files are opened direct_io (no page
// cache: every read and write reaches this daemon), attributes and names
// never cached; byte-range locks stay the kernel's.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <fuse.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static struct {
  char *backing;
  long long budget;
  long long file_limit;
  char *told;
  int close_only;
} options = {NULL, -1, -1, NULL, 0};

static long long taken;  // bytes written to the backing folder so far
static int full;         // the budget was passed: nothing more is written

// What a file holds as its writers see it, where that differs from the
// backing file: its size and the writes never stored, in their order.
struct unstored {
  off_t offset;
  size_t size;
  char *bytes;
  struct unstored *next;
};
struct cached {
  ino_t ino;
  off_t size;
  int failed;  // some of its bytes were not stored
  struct unstored *first, *last;
  struct cached *next;
};
static struct cached *cache;

static struct cached *cached_of(ino_t ino) {
  for (struct cached *file = cache; file; file = file->next)
    if (file->ino == ino) return file;
  return NULL;
}

static struct cached *cached_for(int fd) {
  struct stat st;
  if (fstat(fd, &st) == -1) return NULL;
  struct cached *file = cached_of(st.st_ino);
  if (file) return file;
  file = calloc(1, sizeof *file);
  if (!file) return NULL;
  file->ino = st.st_ino;
  file->size = st.st_size;
  file->next = cache;
  cache = file;
  return file;
}

// Forgets what is kept of a file whose last name goes.
static void forget(const char *real) {
  struct stat st;
  if (lstat(real, &st) == -1 || st.st_nlink > 1) return;
  for (struct cached **at = &cache; *at; at = &(*at)->next) {
    if ((*at)->ino != st.st_ino) continue;
    struct cached *file = *at;
    *at = file->next;
    for (struct unstored *write = file->first, *next; write; write = next) {
      next = write->next;
      free(write->bytes);
      free(write);
    }
    free(file);
    return;
  }
}

static void seen_size(struct stat *st) {
  const struct cached *file = cached_of(st->st_ino);
  if (file) st->st_size = file->size;
}

static void backing_path(const char *path, char *out) { snprintf(out, PATH_MAX, "%s%s", options.backing, path); }
#define BACKED(name) \
  char name[PATH_MAX]; \
  backing_path(path, name)
#define ANSWER(call) return (call) == -1 ? -errno : 0

// Whether a write of `size` bytes still reaches the backing folder; the
// first that would pass the budget makes the disc full for good.
static void tell_full(void) {
  if (!options.told) return;
  int fd = open(options.told, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd != -1) close(fd);
}

static int room_for(size_t size) {
  if (full) return 0;
  if (options.budget >= 0 && taken + (long long)size > options.budget) {
    full = 1;
    tell_full();
    return 0;
  }
  taken += (long long)size;
  return 1;
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *config) {
  (void)conn;
  config->use_ino = 1;
  config->nullpath_ok = 1;
  config->hard_remove = 1;
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return NULL;
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  int answer;
  if (fi) {
    answer = fstat((int)fi->fh, st);
  } else {
    BACKED(real);
    answer = lstat(real, st);
  }
  if (answer == -1) return -errno;
  seen_size(st);
  return 0;
}

static int fs_access(const char *path, int mask) {
  BACKED(real);
  ANSWER(access(real, mask));
}

static int fs_readlink(const char *path, char *buffer, size_t size) {
  BACKED(real);
  ssize_t length = readlink(real, buffer, size - 1);
  if (length == -1) return -errno;
  buffer[length] = 0;
  return 0;
}

static int fs_opendir(const char *path, struct fuse_file_info *fi) {
  BACKED(real);
  DIR *folder = opendir(real);
  if (!folder) return -errno;
  fi->fh = (uintptr_t)folder;
  return 0;
}

static int fs_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  DIR *folder = (DIR *)(uintptr_t)fi->fh;
  rewinddir(folder);
  struct dirent *entry;
  while ((entry = readdir(folder))) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)entry->d_type << 12;
    if (fill(buffer, entry->d_name, &st, 0, 0)) break;
  }
  return 0;
}

static int fs_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  closedir((DIR *)(uintptr_t)fi->fh);
  return 0;
}

static int fs_mkdir(const char *path, mode_t mode) {
  BACKED(real);
  ANSWER(mkdir(real, mode));
}

static int fs_unlink(const char *path) {
  BACKED(real);
  forget(real);
  ANSWER(unlink(real));
}

static int fs_rmdir(const char *path) {
  BACKED(real);
  ANSWER(rmdir(real));
}

static int fs_symlink(const char *target, const char *path) {
  BACKED(real);
  ANSWER(symlink(target, real));
}

static int fs_link(const char *from, const char *path) {
  char source[PATH_MAX];
  backing_path(from, source);
  BACKED(real);
  ANSWER(link(source, real));
}

static int fs_rename(const char *from, const char *path, unsigned int flags) {
  char source[PATH_MAX];
  backing_path(from, source);
  BACKED(real);
  forget(real);  // the file the name leaves, if any
  ANSWER(renameat2(AT_FDCWD, source, AT_FDCWD, real, flags));
}

static int fs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  if (fi) ANSWER(fchmod((int)fi->fh, mode));
  BACKED(real);
  ANSWER(chmod(real, mode));
}

static int fs_chown(const char *path, uid_t user, gid_t group, struct fuse_file_info *fi) {
  if (fi) ANSWER(fchown((int)fi->fh, user, group));
  BACKED(real);
  ANSWER(lchown(real, user, group));
}

static int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  if (full) {  // taken, never carried out
    int fd = fi ? (int)fi->fh : -1;
    if (!fi) {
      BACKED(real);
      fd = open(real, O_RDONLY);
    }
    struct cached *file = fd == -1 ? NULL : cached_for(fd);
    if (file) file->size = size;
    if (!fi && fd != -1) close(fd);
    return 0;
  }
  if (fi) ANSWER(ftruncate((int)fi->fh, size));
  BACKED(real);
  ANSWER(truncate(real, size));
}

static int fs_utimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi) {
  if (fi) ANSWER(futimens((int)fi->fh, times));
  BACKED(real);
  ANSWER(utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW));
}

static int fs_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  BACKED(real);
  int fd = open(real, fi->flags, mode);
  if (fd == -1) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  BACKED(real);
  int fd = open(real, fi->flags);
  if (fd == -1) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int fs_read(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi) {
  (void)path;
  ssize_t got = pread((int)fi->fh, buffer, size, offset);
  if (got == -1) return -errno;
  struct stat st;
  const struct cached *file = fstat((int)fi->fh, &st) == -1 ? NULL : cached_of(st.st_ino);
  if (!file) return (int)got;
  // As the writers see it: its size, and over the stored bytes the unstored ones.
  const off_t end = file->size < offset + (off_t)size ? file->size : offset + (off_t)size;
  const size_t seen = end > offset ? (size_t)(end - offset) : 0;
  if ((size_t)got < seen) memset(buffer + got, 0, seen - (size_t)got);
  for (const struct unstored *write = file->first; write; write = write->next) {
    const off_t from = write->offset > offset ? write->offset : offset;
    const off_t to = write->offset + (off_t)write->size < end ? write->offset + (off_t)write->size : end;
    if (from < to) memcpy(buffer + (from - offset), write->bytes + (from - write->offset), (size_t)(to - from));
  }
  return (int)seen;
}

// Keeps bytes written and not stored, for reads; the file's flushes and
// fsyncs answer ENOSPC from then on. 0, or -ENOMEM.
static int keep_unstored(int fd, const char *buffer, size_t size, off_t offset) {
  struct cached *file = cached_for(fd);
  struct unstored *write = calloc(1, sizeof *write);
  if (!file || !write || !(write->bytes = malloc(size))) return -ENOMEM;
  memcpy(write->bytes, buffer, size);
  write->offset = offset;
  write->size = size;
  if (file->last)
    file->last->next = write;
  else
    file->first = write;
  file->last = write;
  if (offset + (off_t)size > file->size) file->size = offset + (off_t)size;
  if (!file->failed) tell_full();
  file->failed = 1;
  return 0;
}

static const struct cached *cached_by_fd(int fd) {
  struct stat st;
  return fstat(fd, &st) == -1 ? NULL : cached_of(st.st_ino);
}

static int fs_write(const char *path, const char *buffer, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  (void)path;
  const int fd = (int)fi->fh;
  size_t stored = size;
  if (options.file_limit >= 0 && offset + (off_t)size > options.file_limit)
    stored = offset >= options.file_limit ? 0 : (size_t)(options.file_limit - offset);
  if (stored > 0 && !room_for(stored)) stored = 0;
  if (stored > 0) {
    ssize_t put = pwrite(fd, buffer, stored, offset);
    if (put == -1) return -errno;
    struct stat st;
    struct cached *file = fstat(fd, &st) == -1 ? NULL : cached_of(st.st_ino);
    if (file && offset + put > file->size) file->size = offset + put;
    if ((size_t)put < stored) return (int)put;
  }
  // The rest is answered as done and kept for reads; told at the sync or the close.
  if (stored < size)
    if (keep_unstored(fd, buffer + stored, size - stored, offset + (off_t)stored) != 0) return -ENOMEM;
  return (int)size;
}

static int fs_fallocate(const char *path, int mode, off_t offset, off_t length, struct fuse_file_info *fi) {
  (void)path;
  if (full) return 0;
  ANSWER(fallocate((int)fi->fh, mode, offset, length));
}

static int fs_statfs(const char *path, struct statvfs *st) {
  BACKED(real);
  ANSWER(statvfs(real, st));
}

// Whether the file open as `fd` lost bytes written to it: the disc is full,
// or the file passed its limit.
static int lost_bytes(int fd) {
  const struct cached *file = cached_by_fd(fd);
  return full || (file && file->failed);
}

static int fs_flush(const char *path, struct fuse_file_info *fi) {
  (void)path;
  return lost_bytes((int)fi->fh) ? -ENOSPC : 0;
}

static int fs_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  if (lost_bytes((int)fi->fh)) return options.close_only ? 0 : -ENOSPC;
  ANSWER(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  const int lost = lost_bytes((int)fi->fh);
  close((int)fi->fh);
  return lost ? -ENOSPC : 0;  // the kernel hears it from nobody: the close's flush told it
}

static const struct fuse_operations operations = {
    .init = fs_init,         .getattr = fs_getattr,   .access = fs_access,     .readlink = fs_readlink,
    .opendir = fs_opendir,   .readdir = fs_readdir,   .releasedir = fs_releasedir,
    .mkdir = fs_mkdir,       .unlink = fs_unlink,     .rmdir = fs_rmdir,       .symlink = fs_symlink,
    .link = fs_link,         .rename = fs_rename,     .chmod = fs_chmod,       .chown = fs_chown,
    .truncate = fs_truncate, .utimens = fs_utimens,   .create = fs_create,     .open = fs_open,
    .read = fs_read,         .write = fs_write,       .fallocate = fs_fallocate, .statfs = fs_statfs,
    .flush = fs_flush,       .fsync = fs_fsync,       .release = fs_release,
};

#define OPTION(template, field) {template, offsetof(__typeof__(options), field), 1}
static const struct fuse_opt known[] = {OPTION("budget=%lld", budget), OPTION("file_limit=%lld", file_limit),
                                         OPTION("told=%s", told), OPTION("close_only", close_only),
                                         FUSE_OPT_END};

static int take_backing(void *data, const char *arg, int key, struct fuse_args *out) {
  (void)data;
  (void)out;
  if (key == FUSE_OPT_KEY_NONOPT && !options.backing) {
    options.backing = realpath(arg, NULL);
    return 0;
  }
  return 1;
}

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &options, known, take_backing) == -1 || !options.backing) {
    fprintf(stderr, "usage: full_share_fs BACKING MOUNTPOINT [-o budget=BYTES] [-o file_limit=BYTES] "
                    "[-o told=FILE] [-o close_only]\n");
    return 1;
  }
  // One thread: the budget is spent in the order the calls come.
  if (fuse_opt_add_arg(&args, "-s") == -1) return 1;
  umask(0);
  return fuse_main(args.argc, args.argv, &operations, NULL);
}
