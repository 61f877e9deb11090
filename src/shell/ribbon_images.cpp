/*
 * Maps picture numbers to standard icons of the current style, through a table built on the first
 * call.
 */
#include "shell/ribbon_images.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

QPixmap RIBBON32(int number) {
  static const QHash<int, QStyle::StandardPixmap> kPictures = {
      {4, QStyle::SP_FileIcon},
      {5, QStyle::SP_TrashIcon},
      {6, QStyle::SP_FileDialogContentsView},
      {13, QStyle::SP_MediaSkipForward},
      {14, QStyle::SP_MediaSkipBackward},
      {20, QStyle::SP_MessageBoxInformation},
      {27, QStyle::SP_DialogCloseButton},
      {34, QStyle::SP_FileDialogInfoView},
      {35, QStyle::SP_FileDialogDetailedView},
      {38, QStyle::SP_DialogSaveButton},
      {41, QStyle::SP_FileDialogListView},
      {44, QStyle::SP_DialogCloseButton},
      {68, QStyle::SP_DesktopIcon},
  };
  // A number missing from the table gets the plain file icon, so callers always name some picture.
  // The style is asked on each call, so a changed style shows in later pictures.
  return QApplication::style()->standardIcon(kPictures.value(number, QStyle::SP_FileIcon)).pixmap(32, 32);
}
