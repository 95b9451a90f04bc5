#pragma once

// The `--products=N` argument of the catalogue and till benchmarks: taken out of the
// arguments before Google Benchmark reads them, and named in the report's context.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vq::bench {

// The count asked for (at least `atLeast`), else `fallback`.
inline int takeProductCount(int& argc, char** argv, int fallback, int atLeast)
{
    int count = fallback;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--products=", 11) == 0) {
            count = std::max(atLeast, atoi(argv[i] + 11));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    benchmark::AddCustomContext("products", std::to_string(count));
    return count;
}

} // namespace vq::bench
