/*
 * Maps each Unit to its stored name and its display words through one table, built on first use.
 * Lookups by unit index the table with the enum's integer value. Lookup by name walks the table in
 * order.
 */
#include "Units.h"

namespace vq::catalogue {

namespace {
    struct UnitRow {
        Unit unit;
        const char* name;
        UnitWords words;
    };

    const QList<UnitRow>& rows()
    {
        // Entries must stay in the order Unit declares its values, because unitName and unitWords
        // use int(unit) as the row. The function-local static is built once, on the first call.
        static const QList<UnitRow> table {
            { Unit::Piece, "piece", { QStringLiteral("Piece"), QStringLiteral("piece"), QStringLiteral("pieces") } },
            { Unit::Carton, "carton",
                { QStringLiteral("Carton"), QStringLiteral("carton"), QStringLiteral("cartons") } },
            { Unit::Crate, "crate", { QStringLiteral("Crate"), QStringLiteral("crate"), QStringLiteral("crates") } },
            { Unit::Bag, "bag", { QStringLiteral("Bag"), QStringLiteral("bag"), QStringLiteral("bags") } },
            { Unit::Bottle, "bottle",
                { QStringLiteral("Bottle"), QStringLiteral("bottle"), QStringLiteral("bottles") } },
            { Unit::Tin, "tin", { QStringLiteral("Tin"), QStringLiteral("tin"), QStringLiteral("tins") } },
            { Unit::Kg, "kg", { QStringLiteral("Kg"), QStringLiteral("kg"), QStringLiteral("kg") } },
            { Unit::Litre, "litre", { QStringLiteral("Litre"), QStringLiteral("litre"), QStringLiteral("litres") } },
        };
        return table;
    }
} // namespace

const QList<Unit>& allUnits()
{
    static const QList<Unit> units = [] {
        QList<Unit> out;
        // Follows table order, which is therefore also the order the unit picker lists.
        for (const UnitRow& row : rows())
            out.append(row.unit);
        return out;
    }();
    return units;
}

QString unitName(Unit unit)
{
    return QLatin1String(rows().at(int(unit)).name);
}

std::optional<Unit> unitFromName(QStringView name)
{
    for (const UnitRow& row : rows())
        if (name == QLatin1String(row.name))
            return row.unit;
    return std::nullopt;
}

const UnitWords& unitWords(Unit unit)
{
    return rows().at(int(unit)).words;
}

QString unitWordFor(Unit unit, bool exactlyOne)
{
    // For example, Carton gives "carton" for exactly one and "cartons" otherwise; Kg gives "kg"
    // both ways.
    return exactlyOne ? unitWords(unit).one : unitWords(unit).many;
}

} // namespace vq::catalogue
