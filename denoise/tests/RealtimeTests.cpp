#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

using namespace denoise::test;

TEST (Realtime, ProcessingAllocatesNothing)
{
    Rig rig;
    rig.set (fxp::MODE, 0.0f);
    auto warm = noise (48000, 0.01f, 1);
    rig.process (warm);

    // Every audio-side path: learning, a learned profile, listening, a quality change, new settings.
    std::vector<Stereo> parts;
    for (unsigned i = 0; i < 8; ++i)
        parts.push_back (noise (24000, 0.01f, 10 + i));

    allocations = 0;
    auto process = [&] (Stereo& part)
    {
        counting = true;
        rig.process (part);
        counting = false;
    };
    rig.say ("learn", true);
    process (parts[0]);
    process (parts[1]);
    rig.say ("learn", false);
    process (parts[2]);
    rig.say ("listen", true);
    process (parts[3]);
    rig.set (fxp::QUALITY, 2.0f);
    rig.set (fxp::SMOOTHING, 20.0f);
    rig.set (fxp::REDUCTION, 30.0f);
    rig.set (fxp::TILT, 50.0f);
    process (parts[4]);
    rig.say ("listen", false);
    process (parts[5]);

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_TRUE ((bool) rig.report()->getProperty ("prof"));
}
