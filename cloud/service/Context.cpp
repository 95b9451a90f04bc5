/*
 * Gives each route and command the service clock (an injected test clock when set), operator
 * logging, the public base address for mail links and UTC timestamps. It also describes the store
 * for messages without showing a connection password.
 */
#include "Context.h"

#include <QDateTime>
#include <QUrl>
#include <cstdio>

namespace vq::cloud {

qint64 Context::now() const
{
    return m_config.clock ? m_config.clock() : QDateTime::currentMSecsSinceEpoch();
}

void Context::log(const QString& line) const
{
    // A configured sink receives every line even when logRequests is off; only the standard-error
    // path honours that switch.
    if (m_config.logSink) {
        m_config.logSink(line);
        return;
    }
    if (!m_config.logRequests)
        return;
    const QString stamped = isoTime(QDateTime::currentMSecsSinceEpoch()) + u' ' + line + u'\n';
    std::fputs(stamped.toUtf8().constData(), stderr);
}

QString Context::publicAddress() const
{
    QString base = m_config.publicUrl.isEmpty() ? m_listening : m_config.publicUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString isoTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString ServiceConfig::storeDescription() const
{
    if (databaseUrl.isEmpty())
        return QStringLiteral("SQLite file ") + sqlitePath;
    // Never show the password of a connection URL.
    const QUrl url(databaseUrl);
    if (url.isValid() && !url.host().isEmpty())
        return QStringLiteral("PostgreSQL at %1:%2%3").arg(url.host()).arg(url.port(5432)).arg(url.path());
    return QStringLiteral("PostgreSQL");
}

} // namespace vq::cloud
