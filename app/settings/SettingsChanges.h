#pragma once

// What the session's business becomes at once when the owner saves a settings group,
// before (and whether or not) the service has it: the screens and the receipts read the
// session, so a change made offline shows everywhere straight away.

#include "PendingSettings.h"

#include <QJsonObject>

namespace vq::settings {

// Profile: each given field replaces the business's. Theme: `themeId` and `typography`.
// Tax: the switch, the scheme, the rows (an id of "pending-<position>" for a new row,
// rates as text), and the tax numbers trimmed (empty becomes nothing, absent keeps the
// old). The change's own times (`changedAt`) never reach the business.
QJsonObject applyChange(const QJsonObject& business, sync::SettingsGroup group, const QJsonObject& change);

} // namespace vq::settings
