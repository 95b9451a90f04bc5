#pragma once

// Reads the backup record one piece at a time: the members of the top-level object, and
// the elements of its lists one by one. A three-year shop's backup.json holds a few
// hundred megabytes of text; read whole it would take several times that in memory.
// Memory stays bounded by the largest single element (capped), whatever the file holds.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <stdexcept>

namespace vq::backup {

// Pulls up to `max` bytes into `buffer`; answers how many, 0 at the end, -1 when the
// source could not be read.
using ReadFn = std::function<qint64(char* buffer, qint64 max)>;

struct JsonLimits {
    // The whole text; past it the file is refused (an archive entry that inflates
    // without end must not keep the program reading).
    qint64 maxTotalBytes = qint64(4) << 30;
    // One member value or list element: a record is a few kilobytes at most.
    qint64 maxValueBytes = qint64(16) << 20;
};

class JsonStreamError : public std::runtime_error {
public:
    enum class Kind {
        NotJson, // the text is not one JSON object
        TooLarge, // past a limit
        ReadFailed, // the source failed (a damaged archive entry)
    };
    JsonStreamError(Kind kind, const char* what)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// What the reader hands over, in file order.
class JsonMembers {
public:
    virtual ~JsonMembers() = default;
    // A member whose value is not a list, whole.
    virtual void value(const QString& member, const QJsonValue& value) = 0;
    // A member whose value is a list: listBegins, one element() each, listEnds.
    virtual void listBegins(const QString& member) = 0;
    virtual void element(const QString& member, const QJsonValue& element) = 0;
    virtual void listEnds(const QString& member) = 0;
};

// Reads one JSON object from the source to its end. Throws JsonStreamError; exceptions
// from the visitor pass through.
void readJsonObject(const ReadFn& read, JsonMembers& visitor, const JsonLimits& limits = {});

} // namespace vq::backup
