/*
 * Walks one top-level JSON object from a pull-style ReadFn through a 64 KiB buffer. Each member
 * value or list element is captured as raw bytes, only that piece is parsed with QJsonDocument,
 * and the result goes to the JsonMembers visitor in file order. Input tracks the buffer position
 * and a running byte total, so both the total and the per-value limits are enforced as bytes
 * arrive. Any structural surprise throws NotJson, a passed limit throws TooLarge, and a negative
 * read throws ReadFailed.
 */
#include "JsonStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vq::backup {

namespace {

    using Kind = JsonStreamError::Kind;

    [[noreturn]] void notJson()
    {
        throw JsonStreamError(Kind::NotJson, "not a JSON object");
    }

    bool isSpace(char c)
    {
        // Only the four JSON whitespace bytes count here; a byte order mark is handled separately
        // in readJsonObject.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    class Input {
    public:
        // Keeps references to the caller's read function and limits, which must outlive it. The
        // buffer is allocated once and refilled in place.
        Input(const ReadFn& read, const JsonLimits& limits)
            : m_read(read)
            , m_limits(limits)
            , m_buffer(64 * 1024, Qt::Uninitialized)
        {
        }

        // The next byte without taking it; -1 at the end.
        int peek()
        {
            // Refills only once every buffered byte has been taken; a zero-byte read reports the
            // end.
            if (m_at == m_size && !fill())
                return -1;
            return static_cast<unsigned char>(m_buffer[m_at]);
        }
        int take()
        {
            const int c = peek();
            if (c >= 0)
                ++m_at;
            return c;
        }
        int skipSpace()
        {
            int c = peek();
            while (c >= 0 && isSpace(char(c))) {
                ++m_at;
                c = peek();
            }
            return c;
        }
        void expect(char wanted)
        {
            // skipSpace leaves the matching byte in place, so it is consumed here.
            if (skipSpace() != static_cast<unsigned char>(wanted))
                notJson();
            ++m_at;
        }

        // The raw text of one JSON value, checked only for where it ends: strings,
        // nesting and the end of a bare literal. Its syntax is checked when parsed.
        QByteArray captureValue()
        {
            QByteArray out;
            const int first = skipSpace();
            if (first < 0)
                notJson();
            // Strings are captured whole first, so braces or brackets inside them never change the
            // depth.
            if (first == '"') {
                captureString(out);
                return out;
            }
            if (first == '{' || first == '[') {
                // Depth counts braces and brackets alike without matching their kinds, and parse()
                // checks the syntax. For `{"a":[1,{}]}` depth goes 1, 2, 3, 2, 1, 0, and the text
                // is returned after the final brace.
                int depth = 0;
                for (;;) {
                    const int c = peek();
                    if (c < 0)
                        notJson();
                    if (c == '"') {
                        captureString(out);
                        continue;
                    }
                    append(out, char(take()));
                    if (c == '{' || c == '[') {
                        ++depth;
                    } else if (c == '}' || c == ']') {
                        if (--depth == 0)
                            return out;
                    }
                }
            }
            // A number, true, false or null: up to the next delimiter.
            for (int c = peek(); c >= 0 && !isSpace(char(c)) && c != ',' && c != '}' && c != ']'; c = peek())
                append(out, char(take()));
            // Empty when the value position holds a delimiter at once, as in `{"a":,}`.
            if (out.isEmpty())
                notJson();
            return out;
        }

    private:
        void captureString(QByteArray& out)
        {
            append(out, char(take())); // the opening quote
            for (;;) {
                const int c = take();
                if (c < 0)
                    notJson();
                append(out, char(c));
                if (c == '\\') {
                    const int escaped = take();
                    if (escaped < 0)
                        notJson();
                    append(out, char(escaped));
                } else if (c == '"') {
                    return;
                }
            }
        }

        void append(QByteArray& out, char c)
        {
            // Checked before appending, so a value may reach exactly maxValueBytes but not one
            // byte more.
            if (out.size() >= m_limits.maxValueBytes)
                throw JsonStreamError(Kind::TooLarge, "a value is larger than allowed");
            out.append(c);
        }

        bool fill()
        {
            // Each refill asks for a whole buffer. The total is checked after the read, so up to
            // one buffer past the limit may arrive before the text is refused.
            const qint64 got = m_read(m_buffer.data(), m_buffer.size());
            if (got < 0)
                throw JsonStreamError(Kind::ReadFailed, "the source could not be read");
            m_total += got;
            if (m_total > m_limits.maxTotalBytes)
                throw JsonStreamError(Kind::TooLarge, "the text is larger than allowed");
            m_at = 0;
            m_size = got;
            return got > 0;
        }

        const ReadFn& m_read;
        const JsonLimits& m_limits;
        QByteArray m_buffer;
        qsizetype m_at = 0;
        qsizetype m_size = 0;
        qint64 m_total = 0;
    };

    QJsonValue parse(const QByteArray& raw)
    {
        // Wrapped in a list, so that a bare text or number parses as well.
        QJsonParseError error;
        // Brackets around the text let QJsonDocument accept a bare string, number or literal. The
        // size check refuses anything that is not exactly one value.
        const QJsonDocument document = QJsonDocument::fromJson('[' + raw + ']', &error);
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
            notJson();
        return document.array().at(0);
    }

} // namespace

void readJsonObject(const ReadFn& read, JsonMembers& visitor, const JsonLimits& limits)
{
    Input in(read, limits);
    // A byte order mark is not JSON, but some editors write one.
    if (in.peek() == 0xEF) {
        in.take();
        if (in.take() != 0xBB || in.take() != 0xBF)
            notJson();
    }
    in.expect('{');
    // An empty object calls the visitor not at all.
    if (in.skipSpace() == '}') {
        in.take();
    } else {
        for (;;) {
            if (in.skipSpace() != '"')
                notJson();
            // Member names are captured like values and must parse to a JSON string.
            const QJsonValue name = parse(in.captureValue());
            if (!name.isString())
                notJson();
            const QString member = name.toString();
            in.expect(':');
            // Only a list value is streamed element by element. An object value, however large, is
            // captured whole and bounded by maxValueBytes.
            if (in.skipSpace() == '[') {
                in.take();
                visitor.listBegins(member);
                if (in.skipSpace() == ']') {
                    in.take();
                } else {
                    for (;;) {
                        visitor.element(member, parse(in.captureValue()));
                        // The separator is taken even at the end of input, where take() returns
                        // -1; that -1 is then refused as neither ']' nor ','.
                        const int c = in.skipSpace();
                        in.take();
                        if (c == ']')
                            break;
                        if (c != ',')
                            notJson();
                    }
                }
                visitor.listEnds(member);
            } else {
                visitor.value(member, parse(in.captureValue()));
            }
            const int c = in.skipSpace();
            in.take();
            if (c == '}')
                break;
            if (c != ',')
                notJson();
        }
    }
    // Anything but whitespace after the closing brace is refused.
    if (in.skipSpace() != -1)
        notJson();
}

} // namespace vq::backup
