#pragma once

// Screens call their models straight from QML, and an exception that leaves such a call
// ends the program, and the open cart with it: Qt cannot carry it back through the QML
// engine. So each call a screen makes runs its body through runGuarded. A refusal shows
// its own sentence; any other failure is logged and shows the screen's sentence; either
// way the screen keeps running on the state it had.

#include "Toasts.h"
#include "UserError.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace vq {

// True when the body ran to its end.
template <typename Body> bool runGuarded(Toasts* toasts, const QString& fallback, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const UserError& refusal) {
        if (toasts)
            toasts->error(refusal.sentence());
    } catch (const std::exception& error) {
        qWarning().noquote() << "A screen's call failed:" << error.what();
        if (toasts)
            toasts->error(fallback);
    } catch (...) {
        qWarning().noquote() << "A screen's call failed with an unknown error";
        if (toasts)
            toasts->error(fallback);
    }
    return false;
}

} // namespace vq
