#pragma once

// SANE's "test" backend through SANE_CONFIG_DIR: dll.conf names it, test.conf
// sets its defaults (a 200 mm bed unless geometry_max says otherwise, ten
// sheets in the feeder, a settable read status). SANE reads the variable
// once per process, so every case of a test program shares one folder and
// rewrites the files in it; SANE reads the files afresh at each start.

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QTemporaryDir>

namespace testsupport {

class SaneTestBackend {
 public:
  // Points SANE at the program's one folder (first call) and writes the
  // default backend list and settings into it.
  static void reset() {
    static QTemporaryDir folder;
    if (config_ == nullptr) {
      qputenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit());
      config_ = &folder;
    }
    backends("test\n");
    configure({});
  }

  static void backends(const QByteArray& list) {
    ASSERT_TRUE(writeFile(config_->filePath(QStringLiteral("dll.conf")), list));
  }

  // The backend's settings: a one-device grey 8-bit 80 by 100 mm solid
  // black page at 50 dpi on a 200 mm bed, with the given changes.
  static void configure(const QMap<QByteArray, QByteArray>& changes) {
    QMap<QByteArray, QByteArray> settings{
        {"number_of_devices", "1"},
        {"mode", "Gray"},
        {"depth", "8"},
        {"resolution", "50.0"},
        {"test-picture", "\"Solid black\""},
        {"read-status-code", "\"Default\""},
        {"geometry_min", "0.0"},
        {"geometry_max", "200.0"},
        {"geometry_quant", "1.0"},
        {"tl_x", "0.0"},
        {"tl_y", "0.0"},
        {"br_x", "80.0"},
        {"br_y", "100.0"},
        {"read-delay", "false"},
        {"read-delay-duration", "1000"},
    };
    settings.insert(changes);
    QByteArray text;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) text += it.key() + ' ' + it.value() + '\n';
    ASSERT_TRUE(writeFile(config_->filePath(QStringLiteral("test.conf")), text));
  }

 private:
  static inline QTemporaryDir* config_ = nullptr;
};

}  // namespace testsupport
