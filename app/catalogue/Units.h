#pragma once

// The units a product sells in and the words shown with a quantity of each.

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace vq::catalogue {

enum class Unit { Piece, Carton, Crate, Bag, Bottle, Tin, Kg, Litre };

struct UnitWords {
    QString label; // "Carton": the unit picker
    QString one; // "carton": "1 carton"
    QString many; // "cartons": "3 cartons", "from 12 cartons or more"
};

// Every unit, in the order the unit picker lists them.
const QList<Unit>& allUnits();
// "piece", "carton", ...: the stored name.
QString unitName(Unit unit);
// The unit of a stored name; nothing for anything else.
std::optional<Unit> unitFromName(QStringView name);
const UnitWords& unitWords(Unit unit);
// The word for a count of this unit: "piece" for exactly 1, else the plural.
QString unitWordFor(Unit unit, bool exactlyOne);

} // namespace vq::catalogue
