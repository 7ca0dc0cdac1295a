// A small mapping that keeps its entries in insertion order.
//
// Lookups are linear: the program's mappings (tables of a printout, metadata
// entries, settings, segment maps) hold tens of entries, and their order is
// part of what is written out.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;

    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }

    template <class Q>
    V* find(const Q& key) {
        for (auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    template <class Q>
    const V* find(const Q& key) const {
        for (const auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    template <class Q>
    bool contains(const Q& key) const {
        return find(key) != nullptr;
    }

    // Replaces the value of an existing key in place, or appends a new entry.
    V& set(K key, V value) {
        if (V* cur = find(key)) {
            *cur = std::move(value);
            return *cur;
        }
        items_.emplace_back(std::move(key), std::move(value));
        return items_.back().second;
    }

    template <class Q>
    bool erase(const Q& key) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) {
                items_.erase(it);
                return true;
            }
        return false;
    }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& kv : items_) out.push_back(kv.first);
        return out;
    }

    void clear() { items_.clear(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<value_type>& items() const { return items_; }

    bool operator==(const OrderedMap& o) const { return items_ == o.items_; }

private:
    std::vector<value_type> items_;
};

}  // namespace tw
