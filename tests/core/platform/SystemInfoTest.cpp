#include <gtest/gtest.h>

#include "core/platform/SystemInfo.h"

TEST (SystemInfo, KernelVersionFromRelease)
{
    struct Case
    {
        const char *release, *expected;
    };
    const Case cases[] = {
        { "6.1.0-18-amd64", "6.1.0" }, { "5.15.153.1-microsoft-standard-WSL2", "5.15.153" },
        { "6.8", "6.8.0" },            { "4.19.0+", "4.19.0" },
        { "", "0.0.0" },               { "linux", "0.0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::kernelVersionFromRelease (c.release), c.expected) << c.release;
}
