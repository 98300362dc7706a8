// The processor family in the library's numbering (4 for a 486, 5 for a
// Pentium, 6 and above for later ones; 0 when unknown).
#pragma once

// VEK_CPU_FAMILY, when set, answers for tests. Otherwise the library's
// cpu_family; on builds where the library does not fill it in (x86-64 gives 0)
// the "cpu family" line of /proc/cpuinfo, which uses the same numbering.
int host_cpu_family();
