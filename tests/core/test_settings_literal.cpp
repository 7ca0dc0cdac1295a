// The --settings record literal: what is accepted, what it reads as, and what
// is refused with which position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"

using tw::parse_settings_literal;
using tw::SettingList;
using tw::Settings;
using tw::SettingsError;
using tw::SettingsSyntaxError;
using tw::SettingValue;

namespace {

// One accepted literal and the repr it must give back.
struct Accepted {
    const char* literal;
    const char* repr;  // the record written back
};

// Every accepted literal, written back in the notation; the written form pins
// down kinds (whole 1 versus decimal 1.0, True versus 'True') and decoded texts.
const Accepted kAccepted[] = {
    {"{}", "{}"},
    {"  {\n}\n ", "{}"},
    {"{'a': 'x'}", "{'a': 'x'}"},
    {"{\"a\": \"x\"}", "{'a': 'x'}"},
    {"{'a':'x',}", "{'a': 'x'}"},
    {"{'a': [],}", "{'a': []}"},
    {"{'a': [1, 2,]}", "{'a': [1, 2]}"},
    {"{'a': [[1, ['x']], [], [True, False]]}", "{'a': [[1, ['x']], [], [True, False]]}"},
    {"{'a': -1, 'b': +2, 'c': 0, 'd': -0}", "{'a': -1, 'b': 2, 'c': 0, 'd': 0}"},
    {"{'a': 1.5, 'b': -.5, 'c': 5., 'd': 1e3, 'e': 2.5E-1, 'f': - 3}",
     "{'a': 1.5, 'b': -0.5, 'c': 5.0, 'd': 1000.0, 'e': 0.25, 'f': -3}"},
    {"{'a': 1.0}", "{'a': 1.0}"},
    // Too large for a decimal number: an infinity, written so that it reads back.
    {"{'a': 1e999, 'b': -2E+400, 'c': [1e-999]}", "{'a': 1e999, 'b': -1e999, 'c': [0.0]}"},
    {"{'a': True, 'b': False}", "{'a': True, 'b': False}"},
    // Windows paths: doubled backslashes, forward slashes, raw texts.
    {"{'p': 'C:\\\\Runs\\\\case1.out'}", "{'p': 'C:\\\\Runs\\\\case1.out'}"},
    {"{'p': 'C:/Runs/case1.out'}", "{'p': 'C:/Runs/case1.out'}"},
    {"{'p': r'C:\\Runs\\new.out'}", "{'p': 'C:\\\\Runs\\\\new.out'}"},
    {"{'p': R\"C:\\Runs\\t.out\"}", "{'p': 'C:\\\\Runs\\\\t.out'}"},
    {"{'p': r'a\\'b'}", "{'p': 'a\\\\\\'b'}"},  // raw: backslash and quote both kept
    {"{'s': 'tab\\there\\nline'}", "{'s': 'tab\\there\\nline'}"},
    {"{'s': 'q\\'s \"d\"'}", "{'s': 'q\\'s \"d\"'}"},
    {"{'s': \"it's\"}", "{'s': 'it\\'s'}"},
    {"{'s': '\\x41\\101\\u00e9'}", "{'s': 'AA\xc3\xa9'}"},
    {"{'s': 'caf\xc3\xa9'}", "{'s': 'caf\xc3\xa9'}"},
    {"{r'k': 1}", "{'k': 1}"},
    {"{'a': 1, 'a': 2, 'b': 3}", "{'a': 2, 'b': 3}"},  // a repeated key keeps the later value
    {"{'note': 'x', 'output': ['Excel']}", "{'note': 'x', 'output': ['Excel']}"},
    {"{'ses_output_str': ['C:/Runs/case1.out'], 'file_type': 'output_file', 'output': ['Excel', 'H5_file'], "
     "'conversion': '', 'simtime': -1, 'visio_template': ''}",
     "{'ses_output_str': ['C:/Runs/case1.out'], 'file_type': 'output_file', 'output': ['Excel', 'H5_file'], "
     "'conversion': '', 'simtime': -1, 'visio_template': ''}"},
};

// Each literal must parse to a mapping with the expected repr, and that repr must parse again to
// the same repr, so what is written can always be read back.
TEST(SettingsLiteral, AcceptedLiteralsReadAsWritten) {
    for (const auto& c : kAccepted) {
        SCOPED_TRACE(c.literal);
        Settings s;
        ASSERT_NO_THROW(s = parse_settings_literal(c.literal));
        EXPECT_TRUE(s.is_mapping);
        EXPECT_EQ(s.repr(), c.repr);
        // The written form reads back as the same record.
        EXPECT_EQ(parse_settings_literal(s.repr()).repr(), c.repr);
    }
}

// Whole, decimal, text and truth values stay distinct kinds: '5' is not a number and True is not a
// number.
TEST(SettingsLiteral, ValuesKeepTheirKinds) {
    Settings s = parse_settings_literal(
        "{'w': 5, 'd': 5.0, 't': '5', 'b': True, 'l': ['x', 'y'], 'e': '', 'n': [], 'p': 'C:\\\\a\\\\b.OUT'}");
    EXPECT_TRUE(s.at("w").is_whole());
    EXPECT_TRUE(s.at("d").is_decimal());
    EXPECT_TRUE(s.at("t").is_text());
    EXPECT_FALSE(s.at("t").is_number());
    EXPECT_TRUE(s.at("b").is_bool());
    EXPECT_FALSE(s.at("b").is_number());
    // number() accepts a whole value and gives it as a decimal, here 5 as 5.0.
    EXPECT_DOUBLE_EQ(s.number("w"), 5.0);
    EXPECT_EQ(s.texts("l"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(s.text("p"), "C:\\a\\b.OUT");
    // An empty value is present; an absent key is not.
    EXPECT_TRUE(s.has("e"));
    EXPECT_EQ(s.text("e"), "");
    EXPECT_TRUE(s.has("n"));
    EXPECT_TRUE(s.texts("n").empty());
    EXPECT_FALSE(s.has("simtime"));
    // An absent key and a value of the wrong kind (a whole read as text, a text read as a list of
    // texts) both throw SettingsError.
    EXPECT_THROW(s.text("simtime"), SettingsError);
    EXPECT_THROW(s.text("w"), SettingsError);
    EXPECT_THROW(s.texts("t"), SettingsError);
}

// A literal that is not a mapping still parses, marked with is_mapping false; reading a key or the
// paths from it then throws.
TEST(SettingsLiteral, AValueThatIsNotAMappingIsAcceptedAndMarked) {
    for (const char* lit : {"['a.OUT']", "'text'", "5", "True", "[]", "[1, [2]]"}) {
        SCOPED_TRACE(lit);
        Settings s = parse_settings_literal(lit);
        EXPECT_FALSE(s.is_mapping);
        EXPECT_THROW(s.at("output"), SettingsError);
        EXPECT_THROW(s.paths(), SettingsError);
    }
}

// A literal that must be refused, where it must be refused, and a phrase the message must hold.
struct Refused {
    const char* literal;
    size_t position;   // 1-based character position named in the message
    const char* says;  // a part of the message
};

// Positions are counted in characters from 1. Example: in {'a': 1 + 2} the '+' is character 9. An
// unclosed opening brace is named at 1, and blank input at one past its end ("   " gives 4). In
// the last case the two-byte é counts as one character, so x is at 7.
const Refused kRefused[] = {
    {"not a literal", 1, "names are not accepted"},
    {"{'a': x}", 7, "the name 'x'"},
    {"{'a': None}", 7, "the name 'None'"},
    {"{'a': true}", 7, "the name 'true'"},
    {"{'a': __import__('os')}", 7, "calls are not accepted"},
    {"{'a': open ('f')}", 7, "calls are not accepted"},
    {"{'a': 1 + 2}", 9, "operators"},
    {"{'a': 2 * 3}", 9, "operators"},
    {"{'a': 'x' 'y'}", 11, "separated by ','"},
    {"{'a': (1, 2)}", 7, "parentheses"},
    {"{'a': {'b': 1}}", 7, "mapping is accepted only"},
    {"{a: 1}", 2, "expected a quoted key"},
    {"{1: 1}", 2, "expected a quoted key"},
    {"{'a' 1}", 6, "expected ':'"},
    {"{'a': 1", 1, "never closed"},
    {"{'a': [1, 2}", 12, "does not close the '[' opened at position 7"},
    {"{'a': [1, 2]]}", 13, "does not close the '{'"},
    {"{'a': 1}}", 9, "unexpected text after the end"},
    {"{'a': 'x}", 7, "never closed"},
    {"{'a': \"x'}", 7, "never closed"},
    {"{'a': 'C:\\Runs'}", 10, "unknown escape"},
    {"{'a': '\\x4'}", 8, "two hexadecimal digits"},
    {"{'a': 'line\nend'}", 12, "line end inside a text"},
    {"{'a': --1}", 8, "only one sign"},
    {"{'a': -}", 8, "expected a number after the sign"},
    {"{'a': 007}", 7, "may not start with 0"},
    {"{'a': 1_000}", 7, "not a number"},
    {"{'a': 0x10}", 7, "not a number"},
    {"{'a': 1.2.3}", 7, "not a number"},
    {"{'a': 1e}", 8, "incomplete exponent"},
    {"{'a': 99999999999999999999}", 7, "out of range"},
    {"{,}", 2, "expected a quoted key"},
    {"{'a': [,]}", 8, "expected a value"},
    {"{'a': 1,,}", 9, "expected a quoted key"},
    {"{'a': }", 7, "expected a value"},
    {"", 1, "expected a value"},
    {"   ", 4, "expected a value"},
    {"{'a': b'x'}", 7, "the name 'b'"},
    {"{'a': f'x'}", 7, "the name 'f'"},
    {"{'a':\n  [1,\n   x]}", 16, "line 3, column 4"},
    {"{'\xc3\xa9': x}", 7, "position 7"},  // positions count characters, not bytes
};

// Each literal must throw SettingsSyntaxError whose position field matches and whose message holds
// both the phrase and the text "position N".
TEST(SettingsLiteral, RefusedLiteralsNameThePosition) {
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.literal);
        try {
            parse_settings_literal(c.literal);
            ADD_FAILURE() << "accepted";
        } catch (const SettingsSyntaxError& e) {
            EXPECT_EQ(e.position, c.position) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("position " + std::to_string(c.position)), std::string::npos)
                << e.what();
        }
    }
}

// Blank output items are kept, and output_add appends to the end. output_remove takes out the
// named item and returns false when it is absent. outputs_all_empty is true once only blank items
// remain.
TEST(SettingsRecord, OutputsAndPaths) {
    Settings s = parse_settings_literal("{'output': ['', 'Excel', ''], 'ses_output_str': ['a.OUT', 'b.OUT']}");
    EXPECT_TRUE(s.output_has("Excel"));
    EXPECT_FALSE(s.output_has("Visio"));
    EXPECT_FALSE(s.outputs_all_empty());
    s.output_add("H5_file");
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"", "Excel", "", "H5_file"}));
    EXPECT_TRUE(s.output_remove("Excel"));
    EXPECT_FALSE(s.output_remove("Excel"));
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"", "", "H5_file"}));
    EXPECT_TRUE(s.output_remove("H5_file"));
    EXPECT_TRUE(s.outputs_all_empty());

    // set_first_path replaces only the first path and leaves the rest in place.
    s.set_first_path("c.OUT");
    EXPECT_EQ(s.paths(), (std::vector<std::string>{"c.OUT", "b.OUT"}));
    EXPECT_EQ(s.first_path(), "c.OUT");

    // An empty output list counts as all empty, and asking an empty path list for its first path
    // throws.
    Settings none = parse_settings_literal("{'output': [], 'ses_output_str': []}");
    EXPECT_TRUE(none.outputs_all_empty());
    EXPECT_THROW(none.first_path(), SettingsError);
}

// Copying a record gives one whose changes do not reach the original, while changes made through a
// reference do.
TEST(SettingsRecord, CopiesAreIndependentAndReferencesShared) {
    Settings s = parse_settings_literal("{'output': ['Excel'], 'file_type': 'input_file'}");
    Settings copy = s;
    Settings& same = s;
    copy.output_add("Compare");
    copy.set("file_type", "output_file");
    same.output_add("H5_file");
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"Excel", "H5_file"}));
    EXPECT_EQ(s.file_type(), "input_file");
    EXPECT_EQ(copy.outputs(), (std::vector<std::string>{"Excel", "Compare"}));
}

}  // namespace
