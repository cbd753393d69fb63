#pragma once

// Row bands of the two-dimensional filters. The rows are cut into one band per thread of the
// OpenMP team (omp_get_max_threads, so OMP_NUM_THREADS and omp_set_num_threads apply) and the
// bands run in parallel. A band never writes outside its own output rows, so the result does
// not depend on the number of threads.

#include <algorithm>

#include <omp.h>

namespace mirelo {

template <typename F> void forEachBand(int rows, F&& f)
{
    if (rows <= 0)
        return;
    const int bands = std::max(1, std::min(rows, omp_get_max_threads()));
    if (bands == 1) {
        f(0, rows);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(bands)
    for (int b = 0; b < bands; ++b) {
        const int y0 = static_cast<int>(static_cast<long long>(rows) * b / bands);
        const int y1 = static_cast<int>(static_cast<long long>(rows) * (b + 1) / bands);
        f(y0, y1);
    }
}

} // namespace mirelo
