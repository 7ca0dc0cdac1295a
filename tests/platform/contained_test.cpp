// Work run in a copy of the process: what it returns, throws or crashes with
// comes back as a result, and nothing it does reaches the caller.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/contained.h"

using tw::platform::ContainedResult;
using tw::platform::run_contained;

namespace {

struct Case {
    const char* name;
    void (*work)();
    ContainedResult::Kind kind;
    const char* text;
};

const Case kCases[] = {
    {"returns", [] {}, ContainedResult::Kind::Finished, ""},
    {"throws", [] { throw std::runtime_error("cannot read the group data"); }, ContainedResult::Kind::Failed,
     "cannot read the group data"},
    {"writes and throws",
     [] {
         std::fputs("a line the caller must not see twice\n", stderr);
         throw std::runtime_error("why");
     },
     ContainedResult::Kind::Failed, "why"},
    {"segmentation fault", [] { ::raise(SIGSEGV); }, ContainedResult::Kind::Crashed, "SIGSEGV"},
    {"abort", [] { ::abort(); }, ContainedResult::Kind::Crashed, "SIGABRT"},
    {"bus error", [] { ::raise(SIGBUS); }, ContainedResult::Kind::Crashed, "SIGBUS"},
    {"ends without a word", [] { ::_exit(3); }, ContainedResult::Kind::Died, "exit status 3"},
};

}  // namespace

TEST(Contained, EachEndOfTheWorkIsItsResult) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ContainedResult r = run_contained(c.work);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(Contained, TheWorkChangesNothingHere) {
    int value = 1;
    const ContainedResult r = run_contained([&] { value = 2; });
    EXPECT_EQ(r.kind, ContainedResult::Kind::Finished);
    EXPECT_EQ(value, 1);
}

TEST(Contained, ALongFailureTextComesBackWhole) {
    const std::string text(20000, 'x');
    const ContainedResult r = run_contained([&] { throw std::runtime_error(text); });
    EXPECT_EQ(r.kind, ContainedResult::Kind::Failed);
    EXPECT_EQ(r.text, text);
}

// A program in a fresh process: its exit status, its standard output and the
// signal that ended it make the same results; its standard error is dropped.
TEST(Contained, EachEndOfAProgramIsItsResult) {
    struct ProgramCase {
        const char* script;
        ContainedResult::Kind kind;
        const char* text;
    };
    const ProgramCase cases[] = {
        {"echo ignored >&2; exit 0", ContainedResult::Kind::Finished, ""},
        {"printf 'cannot read the group data'; echo ignored >&2; exit 1", ContainedResult::Kind::Failed,
         "cannot read the group data"},
        {"kill -SEGV $$", ContainedResult::Kind::Crashed, "SIGSEGV"},
        {"exit 3", ContainedResult::Kind::Died, "exit status 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const ContainedResult r = tw::platform::run_contained_program({"/bin/sh", "-c", c.script});
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
    }
    EXPECT_THROW(tw::platform::run_contained_program({"/nonexistent/program"}), std::runtime_error);
}
