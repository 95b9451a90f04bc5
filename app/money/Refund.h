#pragma once

// What a return gives back. One pure function of the sale, its earlier credit notes and the
// lines asked for, shared by the till's preview, the till's recorded return and the cloud
// service's check of a pushed return: the three can never disagree by a cent.
//
// The refund of a line is its share of what was actually paid (a whole-sale discount is
// spread over the lines), and the credit note's tax is the matching share of the sale's
// stored tax. The return that brings every item to nothing left takes exactly what the
// earlier credit notes did not, so a sale's credit notes add up to the sale.

#include "Decimal.h"
#include "Tax.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace vq {

struct RefundSoldItem {
    QString id;
    Decimal quantity;
    Decimal lineTotal;
    bool taxExempt = false;
};

// The sale returned from, as stored: its total and tax breakdown, its items in order.
struct RefundSale {
    Decimal total;
    Decimal taxBase;
    Decimal taxTotal;
    QList<TaxAmount> taxes;
    QList<RefundSoldItem> items;

    // A stored sale record and its stored items. Amounts that are not numbers read as 0.
    static RefundSale fromRecords(const QJsonObject& sale, const QList<QJsonObject>& items);
};

struct RefundedItem {
    QString returnOfItemId;
    Decimal quantity; // negative as stored; only its size counts
};

// An earlier credit note of the sale, with negative amounts as stored.
struct RefundCreditNote {
    Decimal total;
    Decimal taxBase;
    QList<TaxAmount> taxes;
    QList<RefundedItem> items;

    static RefundCreditNote fromRecords(const QJsonObject& note, const QList<QJsonObject>& items);
};

struct RefundRequestLine {
    QString saleItemId;
    std::optional<Decimal> quantity; // none: what was typed or sent is not a number
};

struct RefundLine {
    QString saleItemId;
    Decimal quantity; // returned, positive
    Decimal refund; // two decimals, positive
};

// A return's money, every amount positive with two decimals. Lines come in the sale's
// order, which need not be the order asked.
struct Refund {
    QList<RefundLine> lines;
    Decimal refund;
    Decimal taxBase;
    Decimal taxTotal; // the sum of `taxes`
    QList<TaxAmount> taxes; // the sale's entries with this return's amounts
    bool final = false; // nothing is returnable after it
};

// Per sold item id, how much can still come back: its quantity less the sizes of every
// credit-note item that points to it, never below 0, in shortest form.
QHash<QString, Decimal> returnableQuantities(const RefundSale& sale, const QList<RefundCreditNote>& creditNotes);

// The refund of a return, or the sentence that refuses it (the first failing line wins).
std::variant<QString, Refund> computeRefund(
    const RefundSale& sale, const QList<RefundCreditNote>& creditNotes, const QList<RefundRequestLine>& lines);

// A quantity as the return form takes it: digits with at most three decimals ("2", "0.5",
// "1.250"). Nothing for anything else, including signs, spaces and 0.1234.
std::optional<Decimal> parseReturnQuantity(QStringView text);

} // namespace vq
