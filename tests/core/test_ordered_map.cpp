/*
 * Checks an insertion-ordered map with text keys and with integer keys. Setting a key that is
 * already present replaces its value where it stands. Erase reports whether the key was there, and
 * a key set again after erasing joins the end. Order is read back through keys() and items(),
 * values through find, which gives null for an absent key.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/ordered_map.h"

namespace tw {
namespace {

TEST(OrderedMap, KeepsInsertionOrderAndReplacesInPlace) {
    OrderedMap<std::string, int> m;
    m.set("SSA", 1);
    m.set("TRA", 2);
    m.set("SA", 3);
    m.set("SSA", 10);  // replaced where it stands, not moved to the end
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"SSA", "TRA", "SA"}));
    ASSERT_NE(m.find(std::string_view("SSA")), nullptr);
    EXPECT_EQ(*m.find(std::string_view("SSA")), 10);
    EXPECT_TRUE(m.erase("TRA"));
    EXPECT_FALSE(m.erase("TRA"));
    EXPECT_FALSE(m.contains("TRA"));
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"SSA", "SA"}));
    m.set("TRA", 4);  // a removed key comes back at the end
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"SSA", "SA", "TRA"}));
}

TEST(OrderedMap, IntegerKeys) {
    OrderedMap<long, std::string> m;
    m.set(107, "OPEN");
    m.set(3, "CLOSED");
    // Setting 107 again changes only its value, so size stays 2 and 107 stays first even though 3
    // was set after it.
    m.set(107, "CLOSED");
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.items().front().first, 107);
    EXPECT_EQ(m.items().front().second, "CLOSED");
    EXPECT_EQ(m.find(4L), nullptr);
}

}  // namespace
}  // namespace tw
