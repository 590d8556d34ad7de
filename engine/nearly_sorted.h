#pragma once
// Sorting for lists that change little between physics steps.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace hop {

// Nearly sorted input is sorted in about one pass; too much disorder hands the rest to
// std::sort. With `less` a strict total order, either way gives the one sorted result.
template <class T, class Less> void sortNearlySorted(std::vector<T>& items, Less less) {
    const std::size_t moveBudget = 8 * items.size() + 64;
    std::size_t moves = 0;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!less(items[i], items[i - 1])) continue; // in place already
        T item = items[i];
        std::size_t j = i;
        do {
            items[j] = items[j - 1];
            --j;
        } while (j > 0 && less(item, items[j - 1]));
        items[j] = item;
        moves += i - j;
        if (moves > moveBudget) {
            std::sort(items.begin(), items.end(), less);
            return;
        }
    }
}

} // namespace hop
