/*
 * Parses and orders release versions under semantic versioning. `parse` checks the whole text
 * against one pattern, then checks each number with `number`, so "01" or a 19-digit part yields
 * nothing. `operator<=>` compares major, minor and patch first, then the pre-release identifiers
 * one by one. `isNewer` needs both texts to parse. If the running version is something like "dev",
 * no candidate counts as newer.
 */
#include "Version.h"

#include <QRegularExpression>

#include <algorithm>

namespace vq::host {

namespace {

std::optional<quint64> number(const QString& text)
{
    // Semantic versioning forbids leading zeros, which would make 1.01 and 1.1 one version.
    if (text.isEmpty() || (text.size() > 1 && text.front() == u'0') || text.size() > 18)
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

bool isNumeric(const QString& identifier)
{
    return !identifier.isEmpty()
        && std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<Version> Version::parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    // Surrounding whitespace is dropped before matching. Build data after "+" sits in a
    // non-capturing group, so "1.2.3+a" and "1.2.3+b" parse to equal versions.
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const auto major = number(match.captured(1));
    const auto minor = number(match.captured(2));
    const auto patch = number(match.captured(3));
    if (!major || !minor || !patch)
        return std::nullopt;
    Version v { *major, *minor, *patch, {} };
    if (match.hasCaptured(4) && !match.captured(4).isEmpty()) {
        v.preRelease = match.captured(4).split(u'.');
        // Only numeric identifiers go through `number`, so "rc.01" is refused while a word such as
        // "0a" is kept.
        for (const QString& identifier : v.preRelease)
            if (isNumeric(identifier) && !number(identifier))
                return std::nullopt;
    }
    return v;
}

std::strong_ordering Version::operator<=>(const Version& other) const
{
    if (auto c = major <=> other.major; c != 0)
        return c;
    if (auto c = minor <=> other.minor; c != 0)
        return c;
    if (auto c = patch <=> other.patch; c != 0)
        return c;
    // A release ranks above any of its pre-releases.
    if (preRelease.isEmpty() || other.preRelease.isEmpty())
        return other.preRelease.size() == 0 && preRelease.size() == 0 ? std::strong_ordering::equal
            : preRelease.isEmpty()                                     ? std::strong_ordering::greater
                                                                       : std::strong_ordering::less;
    // Example: "1.2.0-alpha.1" against "1.2.0-alpha.beta". "alpha" ties, then numeric "1" meets
    // the word "beta" and ranks lower.
    for (qsizetype i = 0; i < std::min(preRelease.size(), other.preRelease.size()); ++i) {
        const QString& a = preRelease[i];
        const QString& b = other.preRelease[i];
        const bool aNumeric = isNumeric(a);
        const bool bNumeric = isNumeric(b);
        if (aNumeric && bNumeric) {
            if (auto c = a.toULongLong() <=> b.toULongLong(); c != 0)
                return c;
        } else if (aNumeric != bNumeric) {
            // Numeric identifiers rank below words.
            return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const int c = QString::compare(a, b, Qt::CaseSensitive); c != 0) {
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // All shared identifiers tie, so the longer list wins: "1.2.0-alpha" < "1.2.0-alpha.1".
    return preRelease.size() <=> other.preRelease.size();
}

bool isNewer(const QString& candidate, const QString& running)
{
    const std::optional<Version> a = Version::parse(candidate);
    const std::optional<Version> b = Version::parse(running);
    return a && b && *a > *b;
}

} // namespace vq::host
