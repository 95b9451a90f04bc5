#pragma once

// Release versions as semantic versioning orders them: numbers compare as numbers, so
// 1.10.0 comes after 1.9.0, and a pre-release (1.2.0-beta.1) comes before its release.

#include <QString>
#include <QStringList>
#include <compare>
#include <optional>

namespace vq::host {

struct Version {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease; // empty for a release

    // "1.10.0", "v2.0.0-rc.1", "1.2.3+build.5" (build data is read and ignored). Nothing for
    // anything else.
    static std::optional<Version> parse(const QString& text);
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// True only when both texts are versions and the candidate is the later one.
bool isNewer(const QString& candidate, const QString& running);

} // namespace vq::host
