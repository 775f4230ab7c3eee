// A contiguous array of plain values that grows through the C library's
// realloc. Where the library moves a large block by remapping its pages
// (glibc does so for blocks above its mmap threshold) the values are never
// copied, so growing never holds an old and a new copy of them at once, and
// capacity that was reserved but not yet written costs no memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

template <typename T> class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");

  public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray& other) { append(other.data_, other.size_); }
    GrowingArray& operator=(const GrowingArray& other)
    {
        if (this != &other) {
            clear();
            append(other.data_, other.size_);
        }
        return *this;
    }
    GrowingArray(GrowingArray&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    GrowingArray& operator=(GrowingArray&& other) noexcept
    {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = 0;
            other.capacity_ = 0;
        }
        return *this;
    }
    ~GrowingArray() { std::free(data_); }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const T* data() const { return data_; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    [[nodiscard]] const T& back() const { return data_[size_ - 1]; }

    // Empties the array and gives its memory back.
    void clear()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    // Appends `count` values from `values`; throws std::bad_alloc when the
    // memory cannot be had.
    void append(const T* values, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        if (capacity_ - size_ < count) {
            grow(count);
        }
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }

    void push_back(const T& value) { append(&value, 1); }

  private:
    // Makes room for at least `count` more values, doubling the capacity.
    void grow(std::size_t count)
    {
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(T);
        constexpr std::size_t first_capacity = 64;
        if (count > most - size_) {
            throw std::bad_alloc();
        }
        std::size_t wanted = capacity_ < first_capacity ? first_capacity : capacity_;
        while (wanted - size_ < count) {
            wanted = wanted > most / 2 ? most : wanted * 2;
        }
        void* const grown = std::realloc(data_, wanted * sizeof(T));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(grown);
        capacity_ = wanted;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
