// The BLAS library's work buffer, had before the rows fill memory.
#pragma once

// The packaged OpenBLAS (serial, 0.3.21) maps a work buffer of 128 MB of
// address space at the first level-2 or level-3 call that needs one, keeps
// it for the process's life and reuses it; when the mapping fails, it tries
// again without end. The library's first such call is the positive-
// definiteness check after the first fit, when the rows fill memory, so a
// run under an address-space limit would spin there for ever. This makes
// that call first, at the start, on the thread that runs the analysis, once
// a mapping of the buffer's size has been seen to fit; otherwise it throws
// MemoryError ("memory ran out: the BLAS library's work buffer asked for
// 128.0 MB").
void take_blas_buffer();
