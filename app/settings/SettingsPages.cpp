/*
 * Shared helpers that the settings screens use to reach the session's business and to announce the
 * outcome of a save.
 */
#include "SettingsPages.h"

#include "AuthStore.h"
#include "Toasts.h"

namespace vq::settings {

SettingsEnv programEnv()
{
    // Returns a copy of the env, so a screen keeps working pointers in its own env even after
    // later contexts register.
    if (auto* context = SettingsContext::instance())
        return context->env();
    return {};
}

QJsonObject currentBusiness(const SettingsEnv& env)
{
    // Both a missing auth store and a signed-out session give an empty business, which the screens
    // treat as all defaults.
    if (!env.auth || !env.auth->session())
        return {};
    return env.auth->session()->business;
}

bool isLocalShop(const SettingsEnv& env)
{
    return env.auth && env.auth->session() && env.auth->session()->isLocalShop();
}

void tellSaved(const SettingsEnv& env, sync::SaveAnswer answer, const QString& message, const QString& success)
{
    // An env without toasts shows nothing for any answer.
    if (!env.toasts)
        return;
    switch (answer) {
    case sync::SaveAnswer::Saved:
        env.toasts->success(success);
        return;
    case sync::SaveAnswer::Queued:
        env.toasts->success(kQueuedSentence);
        return;
    case sync::SaveAnswer::Refused:
        env.toasts->error(message);
        return;
    }
}

} // namespace vq::settings
