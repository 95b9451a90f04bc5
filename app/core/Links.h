#pragma once

#include <QObject>
#include <QQmlEngine>

namespace vq {

class HostBridge;
class Toasts;

// Opens outside addresses: inside the desktop host through its `open_website`
// command, otherwise with the desktop's default handler.
class Links : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    Links(HostBridge* host, Toasts* toasts, QObject* parent = nullptr);
    static Links* create(QQmlEngine*, QJSEngine*);
    static Links* instance();
    static void setInstance(Links* links);

    Q_INVOKABLE void open(const QString& url);

private:
    HostBridge* m_host;
    Toasts* m_toasts;
};

} // namespace vq
