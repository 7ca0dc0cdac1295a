#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "core/two_parts.h"

namespace tw {
namespace {

// Both parts run, whatever either raises; the first part's exception is the
// one raised, as when they run in turn and the first stops the second.
TEST(TwoParts, SideBySideRunsBothAndRaisesWhatRunningThemInTurnWould) {
    struct Case {
        const char* name;
        bool first_throws, later_throws;
        const char* raised;  // "" for none
    } cases[] = {
        {"neither fails", false, false, ""},
        {"the first fails", true, false, "first"},
        {"the later fails", false, true, "later"},
        {"both fail", true, true, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ran{0};
        std::string raised;
        try {
            run_side_by_side(
                [&] {
                    ++ran;
                    if (c.first_throws) throw std::runtime_error("first");
                },
                [&] {
                    ++ran;
                    if (c.later_throws) throw std::runtime_error("later");
                });
        } catch (const std::runtime_error& e) {
            raised = e.what();
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(ran.load(), 2);  // a second thread is to be had here
    }
}

}  // namespace
}  // namespace tw
