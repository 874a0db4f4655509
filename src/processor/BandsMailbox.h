#pragma once

#include "processor/Parameters.h"

#include <atomic>

namespace tarnwell
{
/** Four bands' settings handed from the message thread to the audio thread without a lock: a
    sequence lock over atomic fields. One writer; a reader that meets a write in progress keeps
    the copy it had, and never waits. */
class BandsMailbox
{
public:
    using Bands = std::array<BandSettings, numBands>;

    /** The one writer (the message thread). */
    void publish (const Bands& bands) noexcept
    {
        sequence.fetch_add (1, std::memory_order_acq_rel); // odd: a write is in progress
        std::atomic_thread_fence (std::memory_order_release);
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            auto& slot = slots[b];
            slot.frequencyHz.store (bands[b].frequencyHz, std::memory_order_relaxed);
            slot.gainDb.store (bands[b].gainDb, std::memory_order_relaxed);
            slot.q.store (bands[b].q, std::memory_order_relaxed);
            slot.thresholdDb.store (bands[b].thresholdDb, std::memory_order_relaxed);
            slot.enabled.store (bands[b].enabled, std::memory_order_relaxed);
            slot.dynamic.store (bands[b].dynamic, std::memory_order_relaxed);
        }
        sequence.fetch_add (1, std::memory_order_release);
    }

    /** Any thread: fills bands and returns true when it read one whole publication; leaves them
        as they were and returns false when nothing was published yet or a write was under way. */
    bool read (Bands& bands) const noexcept
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            return false;
        Bands copy;
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto& slot = slots[b];
            copy[b].frequencyHz = slot.frequencyHz.load (std::memory_order_relaxed);
            copy[b].gainDb = slot.gainDb.load (std::memory_order_relaxed);
            copy[b].q = slot.q.load (std::memory_order_relaxed);
            copy[b].thresholdDb = slot.thresholdDb.load (std::memory_order_relaxed);
            copy[b].enabled = slot.enabled.load (std::memory_order_relaxed);
            copy[b].dynamic = slot.dynamic.load (std::memory_order_relaxed);
        }
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) != before)
            return false;
        bands = copy;
        return true;
    }

private:
    struct Slot
    {
        std::atomic<double> frequencyHz { 0.0 }, gainDb { 0.0 }, q { 0.0 }, thresholdDb { 0.0 };
        std::atomic<bool> enabled { false }, dynamic { false };
    };
    std::array<Slot, numBands> slots {};
    std::atomic<unsigned> sequence { 0 };
};
} // namespace tarnwell
