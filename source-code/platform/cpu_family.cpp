/*
 * Answers from three sources in falling priority: the environment override, the library's detected
 * value, then a scan of the processor listing.
 */
#include "platform/cpu_family.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int family_from_cpuinfo()
{
    FILE *info = std::fopen("/proc/cpuinfo", "r");
    if (!info)
        return 0;
    int family = 0;
    char line[256];
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "cpu family", 10) != 0)
            continue;
        if (const char *colon = std::strchr(line, ':'))
            family = std::atoi(colon + 1);
        break;
    }
    // A listing with no such line, or a number that atoi cannot read, leaves 0, and a negative one
    // is folded into it.
    std::fclose(info);
    return family > 0 ? family : 0;
}

}  // namespace

int host_cpu_family()
{
    const char *forced = std::getenv("VEK_CPU_FAMILY");
    if (forced && forced[0])
        return std::atoi(forced);
    if (cpu_family != CPU_FAMILY_UNKNOWN)
        return cpu_family;
    return family_from_cpuinfo();
}
