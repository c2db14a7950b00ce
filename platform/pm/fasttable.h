// A flat table in front of a locked map, for records found by a handle that
// counts up and is never reused, and that other threads look up on every
// call (a post, a paint call): the first handles are found with one load,
// no lock and no call; later ones in the owner's map behind its lock.
#pragma once

#include <atomic>
#include <cstddef>

namespace pm {

// Slot i holds the record of handle `first + i` for i < N. Each slot also
// carries a tag (the record's anchor block) that a look-up may read while
// another thread removes the record, when the record itself may be gone.
// Zero-initialised: a table with static storage touches only the pages of
// the handles in use.
template <typename Record, typename Tag, std::size_t N> class FastTable {
public:
    // Whether the table has a slot i (the handle less the first, counted in
    // the handle's unsigned type: a handle below the first has none).
    static bool Covers(std::size_t i) { return i < N; }

    // Only for Covers(i).
    Record *Find(std::size_t i) const { return slots_[i].record.load(std::memory_order_acquire); }
    // The tag of the record in slot i, Tag{} when there is none.
    Tag TagOf(std::size_t i) const {
        const Slot &slot = slots_[i];
        return slot.record.load(std::memory_order_acquire)
                   ? slot.tag.load(std::memory_order_relaxed)
                   : Tag{};
    }

    // Makes the record visible to look-ups (no-op beyond the table), after
    // it is set up: readers see it complete.
    void Publish(std::size_t i, Record *record, Tag tag) {
        if (!Covers(i)) return;
        slots_[i].tag.store(tag, std::memory_order_relaxed);
        slots_[i].record.store(record, std::memory_order_release);
    }
    void Withdraw(std::size_t i) {
        if (!Covers(i)) return;
        slots_[i].record.store(nullptr, std::memory_order_release);
        slots_[i].tag.store(Tag{}, std::memory_order_relaxed);
    }

private:
    struct Slot {
        std::atomic<Record *> record{nullptr};
        std::atomic<Tag> tag{};
    };
    Slot slots_[N];
};

}  // namespace pm
