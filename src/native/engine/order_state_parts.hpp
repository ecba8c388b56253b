// The parts an order's value is built of where a plain std:: type would
// cost more than the value holds: a value is kept per order for the whole
// session, and most orders hold a code or two, an answer or two, a fill or
// two, and no refusal, cancel or price change.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::engine {

// A text kept in one word: up to seven bytes in place (the codes an order's
// terms are written in, the marks of a record's history), anything longer
// out of line, equal only to the same bytes.
class ShortText {
public:
    ShortText() = default;
    ShortText(std::string_view text) { set(text); }
    ShortText(const char* text) : ShortText(std::string_view(text)) {}
    ShortText(const std::string& text) : ShortText(std::string_view(text)) {}
    ShortText(const ShortText& other) { set(other.view()); }
    ShortText(ShortText&& other) noexcept : word_(std::exchange(other.word_, kEmpty)) {}
    ShortText& operator=(ShortText other) noexcept {
        std::swap(word_, other.word_);
        return *this;
    }
    ~ShortText() {
        if (!(word_ & 1)) delete reinterpret_cast<std::string*>(word_);
    }

    std::string_view view() const {
        if (word_ & 1) return {reinterpret_cast<const char*>(&word_) + 1, std::size_t((word_ & 0xFF) >> 1)};
        return *reinterpret_cast<const std::string*>(word_);
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    bool empty() const { return word_ == kEmpty; }
    std::size_t find(char c) const { return view().find(c); }

    ShortText& operator+=(std::string_view more) {
        if (!(word_ & 1)) {
            reinterpret_cast<std::string*>(word_)->append(more);
            return *this;
        }
        std::size_t size = (word_ & 0xFF) >> 1;
        if (size + more.size() > 7) {
            auto* text = new std::string(view());
            text->append(more);
            word_ = reinterpret_cast<std::uintptr_t>(text);
            return *this;
        }
        std::memcpy(reinterpret_cast<char*>(&word_) + 1 + size, more.data(), more.size());
        word_ = (word_ & ~std::uint64_t(0xFF)) | (std::uint64_t(size + more.size()) << 1) | 1;
        return *this;
    }
    // A hash of the text: the word itself for one kept in place.
    std::uint64_t hash() const {
        if (word_ & 1) return word_;
        return std::hash<std::string_view>()(view()) & ~std::uint64_t(1);
    }
    bool operator==(const ShortText& other) const { return view() == other.view(); }

private:
    static_assert(std::endian::native == std::endian::little, "the bytes in place follow the length byte");
    static constexpr std::uint64_t kEmpty = 1;  // odd: in place, with its length (<< 1) in the low byte
    void set(std::string_view text) {
        if (text.size() > 7) {
            word_ = reinterpret_cast<std::uintptr_t>(new std::string(text));
            return;
        }
        word_ = (std::uint64_t(text.size()) << 1) | 1;
        std::memcpy(reinterpret_cast<char*>(&word_) + 1, text.data(), text.size());
    }
    std::uint64_t word_ = kEmpty;
};

// A part of the value that few orders need, kept out of line: until written
// it costs a pointer and reads as its defaults (and equals them).
template <class T>
class Seldom {
public:
    Seldom() = default;
    Seldom(const Seldom& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
    Seldom(Seldom&&) noexcept = default;
    Seldom& operator=(Seldom other) noexcept {
        held_.swap(other.held_);
        return *this;
    }
    const T& operator*() const { return held_ ? *held_ : defaults(); }
    const T* operator->() const { return &**this; }
    // The part, to write into (made at the first write).
    T& edit() {
        if (!held_) held_ = std::make_unique<T>();
        return *held_;
    }
    bool operator==(const Seldom& other) const { return **this == *other; }

private:
    // Made at the first read, whatever static objects read it before main.
    static const T& defaults() {
        static const T made{};
        return made;
    }
    std::unique_ptr<T> held_;
};

// A short list: up to N items in place, more out of line (then all of them).
template <class T, std::size_t N>
class ShortList {
    static_assert(N > 0 && std::is_trivially_destructible_v<T>);

public:
    ShortList() = default;
    ShortList(const ShortList& other) { append(other.begin(), other.end()); }
    ShortList(ShortList&& other) noexcept { take(other); }
    ShortList& operator=(const ShortList& other) {
        if (this != &other) {
            size_ = 0;
            append(other.begin(), other.end());
        }
        return *this;
    }
    ShortList& operator=(ShortList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ShortList() { release(); }

    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void push_back(const T& item) {
        if (size_ == capacity_)
            grow(T(item));
        else
            new (data() + size_) T(item);
        ++size_;
    }
    template <class... Args>
    void emplace_back(Args&&... args) {
        push_back(T(std::forward<Args>(args)...));
    }
    void clear() { size_ = 0; }

    bool operator==(const ShortList& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    bool in_place() const { return capacity_ == N; }
    T* data() { return in_place() ? std::launder(reinterpret_cast<T*>(place_)) : heap_; }
    const T* data() const { return in_place() ? std::launder(reinterpret_cast<const T*>(place_)) : heap_; }

    void append(const T* from, const T* to) {
        for (; from != to; ++from) push_back(*from);
    }
    // Twice the room, `item` (a copy: it may live in the old room) put after the rest.
    void grow(T item) {
        std::uint32_t room = capacity_ * 2;
        T* bigger = static_cast<T*>(::operator new(sizeof(T) * room));
        std::uninitialized_copy(begin(), end(), bigger);
        new (bigger + size_) T(std::move(item));
        release();
        heap_ = bigger;
        capacity_ = room;
    }
    void release() {
        if (!in_place()) ::operator delete(heap_);
        capacity_ = N;
    }
    void take(ShortList& other) {
        size_ = other.size_;
        if (other.in_place()) {
            std::uninitialized_copy(other.begin(), other.end(), std::launder(reinterpret_cast<T*>(place_)));
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.capacity_ = N;
        }
        other.size_ = 0;
    }

    union {
        alignas(T) unsigned char place_[sizeof(T) * N];
        T* heap_;
    };
    std::uint32_t size_ = 0, capacity_ = N;
};

}  // namespace velmora::engine
