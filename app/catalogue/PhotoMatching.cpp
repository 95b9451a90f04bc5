/*
 * Pairs each picked file with a product by comparing the lowercased, trimmed file name against
 * every product's barcode, SKU and name, building one lookup map per field.
 */
#include "PhotoMatching.h"

#include <QFileInfo>
#include <QHash>

namespace vq::catalogue {

QList<PhotoMatch> matchPhotos(const QList<Product>& products, const QStringList& fileNames)
{
    // The first product of each key wins.
    QHash<QString, const Product*> byBarcode, bySku, byName;
    for (const Product& p : products) {
        const auto add = [&](QHash<QString, const Product*>& map, const QString& value) {
            const QString key = value.trimmed().toLower();
            if (!key.isEmpty() && !map.contains(key))
                map.insert(key, &p);
        };
        add(byBarcode, p.barcode);
        add(bySku, p.sku);
        add(byName, p.name);
    }
    QHash<QString, QString> matchedBy; // product id -> the file name that took it
    QList<PhotoMatch> out;
    for (const QString& fileName : fileNames) {
        // The stem is tried before the whole name. A product called "Tea 1.5L" has stem "tea 1"
        // but whole name "tea 1.5l", so only the second try finds it.
        const QString stem = QFileInfo(fileName).completeBaseName().trimmed().toLower();
        const QString whole = QFileInfo(fileName).fileName().trimmed().toLower();
        const Product* found = nullptr;
        for (const QString& key : { stem, whole }) {
            // For each key, a barcode match beats a SKU match, which beats a name match.
            for (const auto* map : { &byBarcode, &bySku, &byName }) {
                if (const auto it = map->constFind(key); it != map->cend()) {
                    found = *it;
                    break;
                }
            }
            if (found)
                break;
        }
        PhotoMatch match;
        if (!found) {
            match.note = QStringLiteral("No product has this name, barcode or SKU. Pick one.");
        } else if (matchedBy.contains(found->id)) {
            match.note = QStringLiteral("\"%1\" is already matched to %2. Pick another product.")
                             .arg(matchedBy.value(found->id), found->name);
        } else {
            match.productId = found->id;
            // The file name is stored in its original case, as the note quotes it.
            matchedBy.insert(found->id, QFileInfo(fileName).fileName());
        }
        out.append(match);
    }
    return out;
}

} // namespace vq::catalogue
