/*
 * Watches key presses on the window that holds a target item and turns them into signals. A single
 * printable character becomes character(), and Return or Enter becomes enter() when it is wanted.
 * Keys are passed through when focus is in an editable text field or inside a popup, or when the
 * target is hidden. The filter follows the target whenever it moves to another window.
 */
#include "KeyboardWedge.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace vq::till {

KeyboardWedge::KeyboardWedge(QObject* parent)
    : QObject(parent)
{
}

// Removes the event filter from the window so that the window no longer calls into a destroyed
// object.
KeyboardWedge::~KeyboardWedge()
{
    attach(nullptr);
}

void KeyboardWedge::setTarget(QQuickItem* target)
{
    if (target == m_target)
        return;
    // Drops the old target's windowChanged connection, so a stale item cannot re-attach the filter
    // later.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target)
        connect(m_target, &QQuickItem::windowChanged, this, &KeyboardWedge::attach);
    attach(m_target ? m_target->window() : nullptr);
    emit targetChanged();
}

void KeyboardWedge::setEnterWanted(bool wanted)
{
    if (wanted == m_enterWanted)
        return;
    m_enterWanted = wanted;
    emit enterWantedChanged();
}

void KeyboardWedge::attach(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

// The checks run in order. For example, Ctrl+A is ignored, and Enter is passed through unless
// enterWanted is set. A plain "7" becomes Character, while a space or a multi-character text is
// ignored.
KeyboardWedge::Action KeyboardWedge::classify(
    const QKeyEvent& event, bool focusEditable, bool inDialog, bool enterWanted)
{
    if (focusEditable || inDialog)
        return Action::Ignore;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return Action::Ignore;
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return enterWanted ? Action::Enter : Action::Ignore;
    const QString text = event.text();
    if (text.size() != 1 || text.at(0) == u' ' || !text.at(0).isPrint())
        return Action::Ignore;
    return Action::Character;
}

bool KeyboardWedge::isEditable(const QQuickItem* item)
{
    if (!item)
        return false;
    // Only text inputs count, matched by class name, and a readOnly field is not editable, so keys
    // typed while it has focus are still captured.
    if (!item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
        return false;
    return !item->property("readOnly").toBool();
}

bool KeyboardWedge::isInDialog(const QQuickItem* item)
{
    // Walks up the parent chain, so focus anywhere inside a popup or overlay counts as being in a
    // dialog.
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem") || at->inherits("QQuickOverlay"))
            return true;
    return false;
}

bool KeyboardWedge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress || !m_target || !m_target->isVisible())
        return false;
    const QQuickItem* focus = m_window->activeFocusItem();
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (classify(*key, isEditable(focus), isInDialog(focus), m_enterWanted)) {
    case Action::Ignore:
        return false;
    // Returning true consumes the key, so the focused item never receives it.
    case Action::Character:
        emit character(key->text());
        return true;
    case Action::Enter:
        emit enter();
        return true;
    }
    return false;
}

} // namespace vq::till
