// Comparison of two parse results, table by table and cell by cell, for tests
// that parse one printout in two forms that must read the same.
#pragma once

#include <cmath>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"

namespace tw::test {

// Names, types and cells (NaN equals NaN, the sign of zero counts); reports
// the first differing cell of each column only.
inline void expect_same_table(const ResultTable& a, const ResultTable& b, const std::string& where) {
    EXPECT_EQ(a.name, b.name) << where;
    ASSERT_EQ(a.rows(), b.rows()) << where;
    ASSERT_EQ(a.index.size(), b.index.size()) << where;
    ASSERT_EQ(a.columns.size(), b.columns.size()) << where;
    auto same_column = [&](const Column& x, const Column& y) {
        EXPECT_EQ(x.name, y.name) << where;
        ASSERT_EQ(x.type, y.type) << where << " " << x.name;
        for (size_t r = 0; r < x.size(); ++r) {
            bool same;
            if (x.is_real())
                same = std::isnan(x.f[r]) ? std::isnan(y.f[r])
                                          : x.f[r] == y.f[r] && std::signbit(x.f[r]) == std::signbit(y.f[r]);
            else if (x.is_text())
                same = x.is_empty(r) == y.is_empty(r) && (x.is_empty(r) || x.s[r] == y.s[r]);
            else
                same = x.i[r] == y.i[r];
            if (!same) {
                ADD_FAILURE() << where << " " << x.name << " row " << r << ": " << x.as_text(r) << " vs "
                              << y.as_text(r);
                return;
            }
        }
    };
    for (size_t k = 0; k < a.index.size(); ++k) same_column(a.index[k], b.index[k]);
    for (size_t k = 0; k < a.columns.size(); ++k) same_column(a.columns[k], b.columns[k]);
}

// Every table of the result set and every metadata entry (form tables cell
// by cell, other values by equality).
inline void expect_same_result(const ParseResult& a, const ParseResult& b, const std::string& where) {
    ASSERT_EQ(a.data.codes(), b.data.codes()) << where;
    for (const auto& [code, t] : a.data) expect_same_table(t, b.data.at(code), where + " " + code);
    ASSERT_EQ(a.meta.size(), b.meta.size()) << where;
    for (const auto& [key, va] : a.meta) {
        const MetaValue* vb = b.meta.find(key);
        ASSERT_NE(vb, nullptr) << where << " metadata " << key;
        const auto* ta = std::get_if<std::shared_ptr<ResultTable>>(&va);
        const auto* tb = std::get_if<std::shared_ptr<ResultTable>>(vb);
        if (ta && tb && *ta && *tb) expect_same_table(**ta, **tb, where + " metadata " + key);
        else EXPECT_TRUE(va.index() == vb->index() && (ta || va == *vb)) << where << " metadata " << key;
    }
}

}  // namespace tw::test
