// Helper of test_till_crash: sells the same credit sale (a piece line, a carton and a set,
// at a branch) over and over on the database at argv[1] until it is killed. It prints
// "begin k" before and "done k" after each completeSale.

#include "LocalDatabase.h"
#include "SaleCompletion.h"

#include <cstdio>

using namespace vq;
using namespace vq::till;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: till_crash_seller <database path>\n");
        return 2;
    }
    OpenResult opened = LocalDatabase::open(QString::fromLocal8Bit(argv[1]));
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.error().detail));
        return 1;
    }
    auto db = opened.take();
    const auto D = [](const char* text) { return Decimal::fromString(std::string_view(text)); };

    SaleRequest request;
    request.businessId = QStringLiteral("b1");
    request.cashierId = QStringLiteral("cashier-1");
    request.branchId = QStringLiteral("east");
    request.paymentMethod = PaymentMethod::Credit;
    request.creditCustomerId = QStringLiteral("c1");
    request.tax = defaultTaxSettings();
    request.tax.enabled = true;
    request.items = {
        { QStringLiteral("a"), D("2"), QStringLiteral("piece"), D("5.00"), D("10.00"), {}, false },
        { QStringLiteral("cola"), D("1"), QStringLiteral("carton"), D("120.00"), D("120.00"), {}, false },
        { QStringLiteral("set"), D("1"), QStringLiteral("piece"), D("30.00"), D("30.00"), {}, false },
    };
    request.subtotal = D("160.00");
    request.discount = D("0.00");
    request.total = D("160.00");

    int k = int(db->forBusiness(QStringLiteral("b1")).count(Table::Sales));
    for (;;) {
        ++k;
        std::printf("begin %d\n", k);
        std::fflush(stdout);
        completeSale(*db, request);
        std::printf("done %d\n", k);
        std::fflush(stdout);
    }
}
