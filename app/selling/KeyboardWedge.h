#pragma once

// A barcode scanner types like a keyboard. KeyboardWedge watches the keys of the window
// its target item lives in and hands the till every printable character typed while no
// text box has the keyboard and no dialog is open, so that a scan needs no click first.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

class QKeyEvent;
class QQuickWindow;

namespace vq::till {

class KeyboardWedge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Only while this item is visible are keys taken.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    // Whether Enter outside a box should be taken (there is something to look up).
    Q_PROPERTY(bool enterWanted READ enterWanted WRITE setEnterWanted NOTIFY enterWantedChanged)

public:
    enum class Action { Ignore, Character, Enter };

    explicit KeyboardWedge(QObject* parent = nullptr);
    ~KeyboardWedge() override;

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    bool enterWanted() const { return m_enterWanted; }
    void setEnterWanted(bool wanted);

    // What a key press means for the till. `focusEditable`: a text box has the keyboard;
    // `inDialog`: the keyboard is inside a popup or dialog.
    static Action classify(const QKeyEvent& event, bool focusEditable, bool inDialog, bool enterWanted);
    // Whether the item is a text box that takes typing.
    static bool isEditable(const QQuickItem* item);
    // Whether the item sits inside a popup, menu or dialog.
    static bool isInDialog(const QQuickItem* item);

signals:
    void targetChanged();
    void enterWantedChanged();
    void character(const QString& text);
    void enter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QQuickWindow* window);

    QPointer<QQuickItem> m_target;
    QPointer<QQuickWindow> m_window;
    bool m_enterWanted = false;
};

} // namespace vq::till
