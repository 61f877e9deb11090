#pragma once

// Packing files into a zip archive with libzip (namespace ziparchive, as
// libzip itself takes the name zip), reporting each file as the
// zip window shows it: a new file starts (its size), every further 32768
// bytes read, the file ends. Any report may answer "stop"; the archive is
// then not written.
//
// libzip writes the archive under a temporary name beside it and renames it
// when complete, so a stopped or failed run leaves an earlier archive of that
// name as it was. Entries are deflated at level 9 and named by the file's
// base name (a second file of the same base name gets "_2" before its
// extension, so no file is dropped).

#include <QString>
#include <QStringList>

#include <functional>

namespace ziparchive {

enum class Progress {
  NewFile,  // size: the file's size in bytes
  Update,   // another kProgressStep bytes of the file were read
  EndFile,  // the file is in the archive
};
inline constexpr qint64 kProgressStep = 32768;

// fileName is the file's full path. Answers true to stop the work.
using ProgressHandler = std::function<bool(Progress action, const QString& fileName, qint64 size)>;

struct AddResult {
  int filesAdded = 0;    // the files that were there to pack; missing ones are skipped
  bool stopped = false;  // a progress report asked to stop: no archive was written
  QString error;         // what failed in the engine; empty when nothing did

  bool ok() const { return filesAdded > 0 && !stopped && error.isEmpty(); }
};

// Packs the files into a new archive at archivePath, replacing an earlier
// file of that name only when complete. With no file to pack nothing is
// written and filesAdded is 0. Runs synchronously on the calling thread.
AddResult addFiles(const QString& archivePath, const QStringList& files,
                   const ProgressHandler& progress = {});

// The sizes of the files added up in 64 bits; missing files count nothing.
qint64 totalSize(const QStringList& files);

// Copies a finished archive to target: written under a temporary name beside
// target and renamed over it when complete; false (target as it was) when
// the copy fails.
bool publishCopy(const QString& source, const QString& target);

}  // namespace ziparchive
