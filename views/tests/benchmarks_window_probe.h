#pragma once
#include "views/benchmarks_window.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::views::testing {

/// What the Benchmarks window's tests and screenshot scenes read and press beyond its public
/// interface: its widgets, its filter and sort state, its handlers and its rebuild count.
class BenchmarksWindowProbe {
public:
    explicit BenchmarksWindowProbe(BenchmarksWindow& window) : w_(window) {}

    [[nodiscard]] QTableWidget* table() const { return w_._table; }
    [[nodiscard]] QLabel* title() const { return w_._title; }
    [[nodiscard]] QLabel* empty() const { return w_._empty; }
    [[nodiscard]] QLabel* note() const { return w_._note; }
    [[nodiscard]] QLabel* stand_in() const { return w_._stand_in; }
    [[nodiscard]] QCheckBox* only_runs() const { return w_._only_runs; }
    [[nodiscard]] QPushButton* all_btn() const { return w_._all_btn; }
    [[nodiscard]] const std::vector<std::pair<std::string, QPushButton*>>& class_btns() const { return w_._class_btns; }
    [[nodiscard]] const std::set<std::string>& classes_on() const { return w_._classes_on; }
    [[nodiscard]] std::optional<int> sort_col() const { return w_._sort_col; }
    [[nodiscard]] bool sort_desc() const { return w_._sort_desc; }
    [[nodiscard]] std::size_t fills() const { return w_.fills_; }
    void click_header(int col) const { w_._on_header_clicked(col); }
    void click_cell(int row, int col) const { w_._on_cell_clicked(row, col); }
    /// The class chip of `cls`; null when there is none.
    [[nodiscard]] QPushButton* chip(const std::string& cls) const {
        for (const auto& [name, chip] : w_._class_btns)
            if (name == cls) return chip;
        return nullptr;
    }

private:
    BenchmarksWindow& w_;
};

}  // namespace tarkel::views::testing
