// Writes the Qt Linguist source file of every user text (the Italian
// wordings with their numbers), from which a translator makes ENGDLL.qm:
//
//   write_translation_source ENGDLL.ts [language]    then: lrelease ENGDLL.ts -qm ENGDLL.qm

#include "platform/texts/texts.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.ts [language, default en_GB]\n", argv[0]);
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("en_GB");
  const QByteArray source = texts::translationSource(language);
  return file.open(QIODevice::WriteOnly) && file.write(source) == source.size() ? 0 : 1;
}
