#pragma once
// Free space of the file system that holds a path, for checks made before a long job writes.
// Any thread (the fake source of a test is set before and read without locks).
#include <QString>

#include <functional>
#include <optional>

namespace FreeSpace {

struct Volume {
    quint64 device = 0; // identifies the file system: two paths on one share its space
    qint64 available = 0; // bytes an unprivileged user may still write
};

// The file system of `path`, or of its nearest existing parent folder; nothing when none
// can be asked.
std::optional<Volume> volumeOf(const QString &path);

// Replaces the system as the source of answers (a test's fake); an empty function restores it.
void setSourceForTesting(std::function<std::optional<Volume>(const QString &)> source);

} // namespace FreeSpace
