#pragma once

// Run-time settings of Mirelo's image functions. None of them changes a result: every image
// function gives the same bits with any number of threads and on every processor.
//
// Threads: an image function splits its work over at most `concurrency` threads, the calling
// thread among them, and uses fewer for short jobs. The default is one thread per processor the
// process may run on (its CPU affinity), read at first use and whenever the default is restored;
// the environment variable MIRELO_CONCURRENCY (a whole number from 1 to 256), read when the
// first image function runs, replaces it; Mirelo_SetConcurrency replaces both from then on.
// 1 runs everything on the calling thread.
//
// Vector instructions: the image functions use AVX2 (and AVX-512 where a function has a copy
// for it) when the processor has them. The environment variable MIRELO_NOVECTOR, set to
// anything but "" or "0" before the first image function runs, keeps them to the baseline
// instruction set for the life of the process.

#include "mirelo/export.h"

// Sets the largest number of threads of one image function call: 1 to 256 (more count as
// 256); 0 or less returns to the default (MIRELO_CONCURRENCY, else one per processor the process
// may run on, read anew). Calls
// already running keep their team. Returns MIRELO_OK (1).
MIRELO_FUNC int Mirelo_SetConcurrency(int threads);

// The largest number of threads an image function call uses now (at least 1).
MIRELO_FUNC int Mirelo_GetConcurrency(void);
