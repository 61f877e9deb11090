#pragma once

// Addresses the program hands to the desktop to open come from settings and
// records that users can change (ORLIX.INI's web address, a document's web
// address, a link's address). Only an absolute http or https address with a
// host is a web address; anything else (a file, a program path, a script
// scheme) is not opened at all.

#include <QString>
#include <QUrl>

// The text as a web address; an empty URL when it is not an http or https
// address with a host.
QUrl webAddress(const QString& text);

// True when webAddress() gives an address.
bool isWebAddress(const QString& text);

// A document's stored address (WEBURL) as a web address: a bare "www."
// address is meant for the web and gains "http://"; then as webAddress().
QUrl storedWebAddress(const QString& stored);
