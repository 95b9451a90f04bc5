/*
 * Times the money code: allocating a discounted 50-line sale's total across its lines and
 * computing the tax on the result, then each Decimal operation and money rounding on their own.
 * fiftyLineSale and operands build every input once, before the timed loops start. runOperation
 * cycles through 64 fixed operand pairs, so the four arithmetic benchmarks differ only in the
 * operation they call. Each Arg(0)/Arg(1) pair sets money-sized operands against 20-digit ones, so
 * the two results show what extra digits cost.
 */
#include "Decimal.h"
#include "Money.h"
#include "Tax.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vq;

namespace {

// Short helper so the operand tables below read as decimal literals instead of fromString calls.
Decimal D(std::string_view text)
{
    return Decimal::fromString(text);
}

// A 50-line sale of varied prices, every seventh line exempt, with a sale discount, the
// way checkout hands it to the tax engine.
struct Sale {
    QList<TaxLine> lines;
    Decimal total;
};

Sale fiftyLineSale()
{
    Sale sale;
    Decimal sum;
    for (int i = 0; i < 50; ++i) {
        const Decimal price = D("1.99") + Decimal(i * 317) / Decimal(100);
        const Decimal quantity(1 + i % 4);
        TaxLine line{moneyTimes(price, quantity), i % 7 == 3};
        sum += line.lineTotal;
        sale.lines.append(line);
    }
    // Rounding keeps the total a money amount, and it stays below the lines' sum, so allocation
    // has a real discount to spread.
    sale.total = (sum * D("0.925")).roundMoney(); // 7.5% off the whole sale
    return sale;
}

void BM_AllocateAndComputeTax50Lines(benchmark::State& state)
{
    const Sale sale = fiftyLineSale();
    TaxSettings settings = defaultTaxSettings();
    // Tax is switched on here, whatever the defaults hold, so computeTax does its full work.
    settings.enabled = true;
    for (auto _ : state) {
        // Allocation runs inside the loop, so both steps are timed together.
        const QList<TaxLine> allocated = allocateToTotal(sale.lines, sale.total);
        TaxBreakdown breakdown = computeTax(allocated, settings);
        benchmark::DoNotOptimize(breakdown);
    }
}
BENCHMARK(BM_AllocateAndComputeTax50Lines);

// Operands: money amounts (the everyday case) and 20-digit intermediates such as the
// allocation ratio.
struct Operands {
    std::vector<Decimal> a;
    std::vector<Decimal> b;
};

Operands operands(bool fullPrecision)
{
    Operands o;
    // Both vectors get exactly 64 entries, which the & 63 masks below depend on.
    for (int i = 0; i < 64; ++i) {
        if (fullPrecision) {
            o.a.push_back(D("83.333333333333333333") + Decimal(i));
            // Dividing by 7 gives repeating decimals, so b keeps all its digits.
            o.b.push_back(D("0.94975124378109452736") + Decimal(i) / Decimal(7));
        } else {
            o.a.push_back(D("1249.99") + Decimal(i * 13) / Decimal(100));
            o.b.push_back(D("3.50") + Decimal(i) / Decimal(100));
        }
    }
    return o;
}

template <typename Op>
void runOperation(benchmark::State& state, Op op)
{
    const Operands o = operands(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        // i & 63 wraps the index into 0..63, e.g. i = 70 picks pair 6.
        Decimal r = op(o.a[i & 63], o.b[i & 63]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
    state.SetLabel(state.range(0) ? "20-digit operands" : "money operands");
}

void BM_DecimalAdd(benchmark::State& state)
{
    runOperation(state, [](const Decimal& a, const Decimal& b) { return a + b; });
}
void BM_DecimalSubtract(benchmark::State& state)
{
    runOperation(state, [](const Decimal& a, const Decimal& b) { return a - b; });
}
void BM_DecimalMultiply(benchmark::State& state)
{
    runOperation(state, [](const Decimal& a, const Decimal& b) { return a * b; });
}
void BM_DecimalDivide(benchmark::State& state)
{
    // No divisor is zero: money b starts at 3.50 and 20-digit b at about 0.95, both rising with i.
    runOperation(state, [](const Decimal& a, const Decimal& b) { return a / b; });
}
BENCHMARK(BM_DecimalAdd)->Arg(0)->Arg(1);
BENCHMARK(BM_DecimalSubtract)->Arg(0)->Arg(1);
BENCHMARK(BM_DecimalMultiply)->Arg(0)->Arg(1);
BENCHMARK(BM_DecimalDivide)->Arg(0)->Arg(1);

void BM_RoundMoney(benchmark::State& state)
{
    const Operands o = operands(true);
    std::size_t i = 0;
    for (auto _ : state) {
        // Rounds the 20-digit values, the case where most digits are dropped.
        Decimal r = o.a[i++ & 63].roundMoney();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RoundMoney);

} // namespace

// No Qt application object is made, as nothing here uses the event loop.
BENCHMARK_MAIN();
