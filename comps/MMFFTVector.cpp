/*
 * Supplies no vector kernels, so the routine table keeps its entries.
 */
#include "MMFFTKernel.h"

void FFTInitVectorRoutines(TFFTRoutines&) {}
