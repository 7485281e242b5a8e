#pragma once
// A bounded map from a clip's path to what is known of it: past its bound
// it drops the entry least recently used (kept or found).
//
// Threads: one at a time (the owner's thread or lock).

#include <QString>

#include <algorithm>
#include <list>
#include <map>
#include <utility>

namespace tolvin {

template <typename Value>
class LastUsedCache {
public:
    // At most `maxEntries` (at least 1) entries.
    explicit LastUsedCache(size_t maxEntries) : m_max(std::max<size_t>(1, maxEntries)) {}

    // The entry of `key`, now the most recently used; null when none.
    Value* find(const QString& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end()) return nullptr;
        m_order.splice(m_order.begin(), m_order, it->second);
        return &it->second->second;
    }
    // The entry of `key` without counting a use; null when none.
    const Value* peek(const QString& key) const
    {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    // Keeps `value` as the entry of `key`, the most recently used, and drops
    // the least recently used beyond the bound. The reference stays valid
    // until its entry is dropped.
    Value& put(const QString& key, Value value)
    {
        if (Value* kept = find(key)) {
            *kept = std::move(value);
            return *kept;
        }
        m_order.emplace_front(key, std::move(value));
        m_index.emplace(key, m_order.begin());
        while (m_order.size() > m_max) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        return m_order.front().second;
    }
    size_t size() const { return m_order.size(); }

private:
    using Order = std::list<std::pair<QString, Value>>;  // the most recently used first
    size_t m_max;
    Order m_order;
    std::map<QString, typename Order::iterator> m_index;
};

}  // namespace tolvin
