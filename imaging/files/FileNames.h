#pragma once
// File names between the system's bytes and QString. A name on disk is any
// bytes, mostly UTF-8; Qt reads the bytes that are not UTF-8 as U+FFFD, and
// such a name can then no longer be opened. Here each of those bytes becomes
// a lone surrogate (U+DC80 to U+DCFF) and turns back into the same byte, so
// every name comes back byte for byte; UTF-8 names read as Qt reads them.
#include <QByteArray>
#include <QString>

QString fileNameFromBytes(const QByteArray& bytes);

// The bytes to hand to the system for a name from fileNameFromBytes, or for
// any name Qt gave.
QByteArray fileNameBytes(const QString& name);
