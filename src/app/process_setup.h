#pragma once

namespace opsdesk {

// Set-up that concerns the whole process; main() runs it once, before the window exists.

// The process holds VPN passwords and the API key in memory: a crash must not write them into a
// core file. Marks the process as not dumpable (which also keeps other processes of the same
// user from attaching a debugger to it), or sets the core size limit to zero where that is not
// available. Call it first, before any secret is read.
void keep_secrets_out_of_core_dumps();

// Every read and write of a data file allocates buffers of the file's size (several megabytes
// for thousands of projects). By default the C library hands such buffers back to the system
// when they are freed and takes fresh pages, each faulted in anew, for the next operation; this
// keeps them in the process for reuse instead.
void keep_large_buffers_for_reuse();

// Hands the free memory inside the heap back to the system (with the buffers kept above, it
// would stay in the process for good). Costs a walk over the heap, and the next use of that
// memory faults its pages in anew: call it when the program has gone idle.
void return_free_memory();

// Qt's own texts (message box buttons, context menus) in Simplified Chinese, where installed.
void install_chinese_translations();

}  // namespace opsdesk
