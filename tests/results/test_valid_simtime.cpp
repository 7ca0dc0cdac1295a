/*
 * Checks that valid_simtime turns a requested simulation time, given as text or as a number, into
 * one of the times in the table's Time index, and that it reports through the sink only when it
 * substitutes a time. The cases show the rule: -1 or any request past the last time gives the last
 * time with no message, a request between listed times goes up to the next listed one, and one
 * below the first goes to the first. Text that is not a plain finite number, and a table with no
 * times, throw std::invalid_argument.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/status.h"
#include "results/valid_simtime.h"
#include "table/ResultTable.h"
#include "results_support.h"

namespace tw {
using test::CaptureSink;
namespace {

// Times 0, 100, 250.5, 500 with two segments each, as the SSA table holds them.
ResultTable times_table() {
    ResultTable t;
    t.name = "SSA";
    // Each time appears once per segment, so the eight rows hold only four distinct times.
    t.index.push_back(Column::real("Time", {0, 0, 100, 100, 250.5, 250.5, 500, 500}));
    t.index.push_back(Column::integer("Segment", {1, 2, 1, 2, 1, 2, 1, 2}));
    t.columns.push_back(Column::real("Air", {1, 2, 3, 4, 5, 6, 7, 8}));
    return t;
}

struct Case {
    std::string requested;
    double expected;
    std::string message;  // "" when none
};

TEST(ValidSimtime, TurnsARequestIntoAListedTime) {
    const std::vector<Case> cases = {
        {"-1", 500, ""},
        {"500", 500, ""},
        {"900", 500, ""},
        {"0", 0, ""},
        {"250.5", 250.5, ""},
        {"100", 100, ""},
        {"101", 250.5, "Could not find requested simulation time. Using 250.5"},
        {"50", 100, "Could not find requested simulation time. Using 100.0"},
        {"-5", 0, "Could not find requested simulation time. Using 0.0"},
        {" 250.5 ", 250.5, ""},
        {"+100", 100, ""},
    };
    const ResultTable t = times_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        CaptureSink sink;
        // The message writes whole times with a trailing .0 (Using 100.0) but 250.5 as it is.
        EXPECT_EQ(valid_simtime(std::string_view(c.requested), t, &sink), c.expected);
        if (c.message.empty())
            EXPECT_TRUE(sink.lines.empty());
        else
            EXPECT_EQ(sink.lines, std::vector<std::string>{c.message});
        // The number form agrees with the text form.
        CaptureSink sink2;
        // std::stod reads the padded and signed forms, so every case in the list also has a number
        // form.
        EXPECT_EQ(valid_simtime(std::stod(c.requested), t, &sink2), c.expected);
        EXPECT_EQ(sink2.lines, sink.lines);
    }
}

TEST(ValidSimtime, RefusesTextThatIsNotANumberAndATableWithoutTimes) {
    const ResultTable t = times_table();
    // std::stod would read 500s, 1e, nan and inf, but the text form refuses them.
    for (const char* bad : {"", "abc", "500s", "1e", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(valid_simtime(std::string_view(bad), t, nullptr), std::invalid_argument);
    }
    ResultTable empty;
    empty.index.push_back(Column::real("Time"));
    // With no times, even -1, which otherwise means the last time, throws.
    EXPECT_THROW(valid_simtime(-1.0, empty, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace tw
