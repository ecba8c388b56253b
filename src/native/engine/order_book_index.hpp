// Texts mapped to a value in one flat table, the way the order book files
// its orders and the replies it merged: the keys' bytes side by side in one
// buffer, the slots open-addressed (linear probing). A book holds a few keys
// per order for the whole session; a node per key (a heap block, often a
// second one for the text, and a bucket) costs several times what the key
// itself does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::engine {

// A value for a table that only tells whether it holds a key.
struct NoValue {};

template <class Value>
class TextTable {
public:
    // The value filed under `key`, or nullptr.
    Value* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        std::uint32_t hash = hash_of(key);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.size == kEmpty) return nullptr;
            if (holds(slot, hash, key)) return &slot.value;
        }
    }
    const Value* find(std::string_view key) const { return const_cast<TextTable*>(this)->find(key); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Files `value` under `key` unless the key is there already: the value
    // filed, and whether it is the new one.
    std::pair<Value*, bool> emplace(std::string_view key, Value value) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::uint32_t hash = hash_of(key);
        Slot* free = nullptr;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.size == kEmpty) {
                if (!free) {
                    free = &slot;
                    ++used_;
                }
                break;
            }
            if (slot.size == kGone) {
                if (!free) free = &slot;
            } else if (holds(slot, hash, key)) {
                return {&slot.value, false};
            }
        }
        if (key.size() >= kGone || bytes_.size() > UINT32_MAX - key.size())
            throw std::length_error("too many keys");
        *free = Slot{hash, std::uint32_t(bytes_.size()), std::uint32_t(key.size()), std::move(value)};
        bytes_.append(key);
        ++live_;
        return {&free->value, true};
    }

    // Files `value` under `key`, in place of what was there.
    void put(std::string_view key, Value value) {
        auto [at, fresh] = emplace(key, value);
        if (!fresh) *at = std::move(value);
    }

    bool erase(std::string_view key) {
        if (slots_.empty()) return false;
        std::uint32_t hash = hash_of(key);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.size == kEmpty) return false;
            if (holds(slot, hash, key)) {
                // The last key filed gives its bytes back (a merge taken back).
                if (std::size_t(slot.at) + slot.size == bytes_.size()) bytes_.resize(slot.at);
                slot.size = kGone;
                slot.value = Value();
                --live_;
                return true;
            }
        }
    }

    std::size_t size() const { return live_; }

    // Calls `visit(value)` for every value filed (it may change it).
    template <class Visit>
    void for_each_value(Visit visit) {
        for (Slot& slot : slots_)
            if (slot.size < kGone) visit(slot.value);
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX, kGone = UINT32_MAX - 1;
    struct Slot {
        // Half the hash is enough to place and tell apart the keys of a
        // table of up to 2^32 slots, and the slot is then a third smaller.
        std::uint32_t hash = 0;
        std::uint32_t at = 0, size = kEmpty;  // the key's bytes in `bytes_`
        [[no_unique_address]] Value value{};
    };

    static std::uint32_t hash_of(std::string_view key) {
        std::uint64_t full = std::hash<std::string_view>()(key);
        return std::uint32_t(full ^ (full >> 32));
    }
    std::size_t mask() const { return slots_.size() - 1; }
    bool holds(const Slot& slot, std::uint32_t hash, std::string_view key) const {
        return slot.hash == hash && slot.size == key.size() &&
               std::string_view(bytes_).substr(slot.at, slot.size) == key;
    }

    // Twice the room (or as much, when erased keys fill it), the erased keys
    // and their bytes left behind.
    void grow() {
        std::size_t room = slots_.empty()               ? 16
                           : live_ * 2 >= slots_.size() ? slots_.size() * 2
                                                        : slots_.size();
        std::vector<Slot> old(room);
        old.swap(slots_);
        std::string bytes;
        bytes.reserve(bytes_.size());
        for (Slot& slot : old) {
            if (slot.size >= kGone) continue;
            std::size_t at = slot.hash & mask();
            while (slots_[at].size != kEmpty) at = (at + 1) & mask();
            slots_[at] = Slot{slot.hash, std::uint32_t(bytes.size()), slot.size, std::move(slot.value)};
            bytes.append(bytes_, slot.at, slot.size);
        }
        bytes_.swap(bytes);
        used_ = live_;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t used_ = 0;  // slots not empty: keys filed and erased
    std::size_t live_ = 0;
};

}  // namespace velmora::engine
