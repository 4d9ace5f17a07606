#pragma once

#include "ThreadWatch.h"

// Inside the watch: what the interposers use to record.
namespace orvel::watch
{

/** Lives for the length of one seen call: records the deed when the calling thread is watched and not
    already inside a seen call, and makes whatever the call does part of it. */
class SeenCall
{
public:
    SeenCall (Deed, const void* caller) noexcept;
    ~SeenCall();
    SeenCall (const SeenCall&) = delete;
    SeenCall& operator= (const SeenCall&) = delete;

private:
    bool outermost;
};

/** True on a watched thread outside any seen call. */
bool isWatching() noexcept;

/** Under a sanitizer that owns the heap functions: asks its allocator to report to the watch (once). */
void installAllocatorHooks() noexcept;

} // namespace orvel::watch
