"""What registrations cost in memory, counted three ways.

- tracemalloc: the bytes of every allocation made through Python's
  allocators (objects, and buffers from PyMem_Malloc) and still live;
  allocations made by C++ `new`, `malloc` or PyMem_RawMalloc are not seen.
- allocated blocks: `sys.getallocatedblocks()`, the objects and small
  buffers held by Python's allocator, in blocks rather than bytes.
- resident: the growth of the process's resident set (/proc/self/statm),
  which counts everything, whoever allocated it, at page granularity; the
  runs are long enough (tens of thousands of registrations) for pages to
  average out. It cannot see memory that reuses what the process freed
  earlier (a cached answer's entry, once building the registry has freed
  its temporaries): those figures say little.

Each way runs on a registry of its own, tracemalloc last, since its own
bookkeeping would count in the other two. Every registry measured is kept
until the process ends: memory freed by one would be reused by the next,
which the resident set would not show.
"""

import gc
import os
import sys
import tracemalloc

_PAGE = os.sysconf("SC_PAGE_SIZE") if hasattr(os, "sysconf") else 4096
_KEPT = []


def resident():
    """The process's resident set in bytes; 0 where /proc is not there."""
    try:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * _PAGE
    except OSError:
        return 0


def per_item(make, fill, count):
    """For ``fill(made, count)`` on a fresh ``make()``: bytes per item traced,
    blocks per item, and resident bytes per item (None without /proc)."""
    gc.collect()
    made = make()
    blocks, rss = sys.getallocatedblocks(), resident()
    fill(made, count)
    gc.collect()
    blocks_per = (sys.getallocatedblocks() - blocks) / count
    rss_per = (resident() - rss) / count if rss else None
    _KEPT.append(made)
    made = make()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    fill(made, count)
    traced_per = (tracemalloc.get_traced_memory()[0] - before) / count
    tracemalloc.stop()
    _KEPT.append(made)
    return {"traced": traced_per, "blocks": blocks_per, "resident": rss_per}
