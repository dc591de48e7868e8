#pragma once
// A per-input setting (input id -> value) that keeps its entries in the order they came in. A
// hand-edited configuration file may list its inputs in an order of its own, and a file read
// and written back unchanged must come out as it was. Lookups walk the entries: a switcher has
// a few dozen inputs at most.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace morvane {

template <typename Value>
class InputMap {
public:
    using value_type = std::pair<int, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    InputMap() = default;
    // A repeated id keeps its first place and takes the last value, as in a JSON object.
    InputMap(std::initializer_list<value_type> entries) {
        for (const value_type& entry : entries) {
            (*this)[entry.first] = entry.second;
        }
    }

    // The value of `id`; an id not yet held is added at the end.
    Value& operator[](int id) {
        const auto found = find(id);
        if (found != end()) {
            return found->second;
        }
        return _entries.emplace_back(id, Value{}).second;
    }
    iterator find(int id) {
        return std::find_if(_entries.begin(), _entries.end(),
                            [id](const value_type& e) { return e.first == id; });
    }
    const_iterator find(int id) const {
        return std::find_if(_entries.begin(), _entries.end(),
                            [id](const value_type& e) { return e.first == id; });
    }
    bool contains(int id) const { return find(id) != end(); }
    std::size_t count(int id) const { return contains(id) ? 1 : 0; }

    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    void clear() { _entries.clear(); }
    void erase(int id) {
        if (const auto found = find(id); found != end()) _entries.erase(found);
    }

    // Equal when both hold the same setting for the same inputs, in whatever order: the order
    // is how the file lists them, not a setting.
    friend bool operator==(const InputMap& a, const InputMap& b) { return _same_settings(a, b); }
    friend bool operator==(const InputMap& a, const std::map<int, Value>& b) { return _same_settings(a, b); }

private:
    template <typename Other>
    static bool _same_settings(const InputMap& map, const Other& other) {
        return map.size() == other.size() &&
               std::all_of(map.begin(), map.end(), [&other](const value_type& e) {
                   const auto found = other.find(e.first);
                   return found != other.end() && found->second == e.second;
               });
    }

    std::vector<value_type> _entries;
};

}  // namespace morvane
