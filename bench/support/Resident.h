#pragma once

// The resident memory of this process, for benchmarks that report what a list or a pull
// holds. Linux only: elsewhere it reads 0.

#include <QByteArray>
#include <QFile>

namespace vq::bench {

inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace vq::bench
