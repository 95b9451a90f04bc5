#pragma once

// What the settings screens share: the env a screen model takes (the program's, unless a
// test hands its own) and how a save through the pending settings is told.

#include "PendingSettings.h"
#include "SettingsContext.h"

#include <QJsonObject>
#include <QString>

namespace vq::settings {

inline const QString kQueuedSentence = QStringLiteral("Saved on this device. It will sync when you are back online.");

// The program's env, or an empty one when the settings services were not built.
SettingsEnv programEnv();

// The session's business, or an empty object when no one is signed in.
QJsonObject currentBusiness(const SettingsEnv& env);
bool isLocalShop(const SettingsEnv& env);

// Shows the answer of a save: the screen's success sentence, the queued sentence, or
// the refusal's own sentence as an error.
void tellSaved(const SettingsEnv& env, sync::SaveAnswer answer, const QString& message, const QString& success);

} // namespace vq::settings
