#pragma once

#include <QByteArray>
#include <QList>

namespace vq::test {

// What a writer child process reported before it was killed: it prints
// "begin N" as it opens transaction N and "done N" once N has committed.
struct Progress {
    int begun = 0;
    int done = 0;
};

inline Progress parseProgress(const QByteArray& output)
{
    Progress progress;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("begin "))
            progress.begun = line.mid(6).toInt();
        else if (line.startsWith("done "))
            progress.done = line.mid(5).toInt();
    }
    return progress;
}

} // namespace vq::test
