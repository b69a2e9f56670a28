// A set that keeps its elements in the order of first insertion. Inserting an element that is
// already present leaves it where it is; removal is swap removal (the last element moves into the
// freed position), which is part of the order semantics that callers rely on.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet_core {

namespace detail {

// Lets sets of strings be searched with string views without building a string.
struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class T>
struct OrderedSetHash {
    using type = std::hash<T>;
};
template <>
struct OrderedSetHash<std::string> {
    using type = TransparentStringHash;
};

}  // namespace detail

template <class T, class Hash = typename detail::OrderedSetHash<T>::type>
class OrderedSet {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> values) {
        for (const auto& v : values) insert(v);
    }

    // True when the value was not present before.
    bool insert(T value) {
        if (index_.contains(value)) return false;
        index_.emplace(value, items_.size());
        items_.push_back(std::move(value));
        return true;
    }

    template <class K>
    bool contains(const K& key) const {
        return index_.find(key) != index_.end();
    }

    // Position of the value in iteration order.
    template <class K>
    std::optional<size_t> position(const K& key) const {
        const auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    // True when the value was present.
    template <class K>
    bool swap_remove(const K& key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return false;
        const size_t pos = it->second;
        index_.erase(it);
        if (pos + 1 != items_.size()) {
            items_[pos] = std::move(items_.back());
            index_.find(items_[pos])->second = pos;
        }
        items_.pop_back();
        return true;
    }

    void clear() {
        items_.clear();
        index_.clear();
    }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](size_t pos) const { return items_[pos]; }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const std::vector<T>& values() const { return items_; }

    // Equal elements in equal order.
    bool operator==(const OrderedSet& other) const { return items_ == other.items_; }

private:
    std::vector<T> items_;
    std::unordered_map<T, size_t, Hash, std::equal_to<>> index_;
};

}  // namespace quillet_core
