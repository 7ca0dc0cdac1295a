// The checks of a --settings record: the verdict, the collected lines and the
// dialog for every kind of fault, and the one change validation makes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "run/validation.h"
#include "run_test_util.h"

using namespace tw;
using namespace tw::test;

namespace {

// A record that passes every check; cases change one key of it.
const std::string kGood =
    "{'output': ['Excel'], 'ses_output_str': ['a.OUT'], 'simtime': -1, 'file_type': 'output_file', "
    "'conversion': '', 'visio_template': '', 'path_exe': ''}";

// kGood with the given entries added after it (a later entry replaces the key).
std::string good_with(const std::string& entries) { return kGood.substr(0, kGood.size() - 1) + ", " + entries + "}"; }

// Parses kGood, erases the key and writes the record back with repr, so the case's literal is
// exactly what Settings::repr produces for the shortened record.
std::string good_without(const std::string& key) {
    Settings s = parse_settings_literal(kGood);
    s.erase(key);
    return s.repr();
}

// Each row sets at most one of lines and reason: lines for a refusal that collected messages,
// reason for a record whose checks could not be made at all, neither for an accepted record. Table
// derives the expected verdict and dialog from which one is set.
struct Case {
    const char* name;
    std::string literal;
    std::string lines;   // collected lines; empty for a valid record or a caught failure
    std::string reason;  // why the checks could not be made; empty when they could
};

// The texts below are shared because several rows expect them, and "all at once" joins them in the
// order the checks write them. Each expected line ends in a newline, some with a space before it,
// exactly as the checks produce them.
std::vector<Case> cases() {
    const std::string no_files = "Files to process. Check if input or output files are present.\n";
    const std::string conversion = "Conversion must be IP_TO_SI, SI_TO_IP or empty.\n";
    // The path follows this prefix as shown_path writes it, so a raw byte turns into an escape:
    // 'a\n.OUT' is reported as "a\x0a.OUT".
    const std::string control = "Path contains a control character: ";
    const std::string criteria_shape = "settings key 'criteria': expected a sequence of [column name, limit] pairs, "
                                       "each limit a number not below zero\n";
    // Missing keys and most wrong kinds give a reason, but simtime's kind and conversion's value
    // are checked as collected lines. An accepted path_exe of 3 shows that key is only read for
    // input files.
    return {
        // Valid records.
        {"good", kGood, "", ""},
        {"no conversion key", good_without("conversion"), "", ""},
        {"decimal simtime", good_with("'simtime': 12.5"), "", ""},
        {"IP_TO_SI", good_with("'conversion': 'IP_TO_SI'"), "", ""},
        {"SI_TO_IP", good_with("'conversion': 'SI_TO_IP'"), "", ""},
        {"extra key", good_with("'note': 'x'"), "", ""},
        {"no visio_template without Visio", good_without("visio_template"), "", ""},
        {"path_exe not read for printouts", good_with("'path_exe': 3"), "", ""},
        {"utf-8 path", good_with("'ses_output_str': ['Tunnel \\u00e9t\\u00e9/a.OUT']"), "", ""},

        // Missing keys.
        {"not a mapping", "['a.OUT']", "", "the settings are not a mapping of keys to values"},
        {"no output", good_without("output"), "", "the settings have no key 'output'"},
        {"no simtime", good_without("simtime"), "", "the settings have no key 'simtime'"},
        {"no ses_output_str", good_without("ses_output_str"), "", "the settings have no key 'ses_output_str'"},
        {"no file_type", good_without("file_type"), "", "the settings have no key 'file_type'"},
        {"no path_exe for input files",
         "{'output': ['Excel'], 'ses_output_str': ['a.inp'], 'simtime': -1, 'file_type': 'input_file'}", "",
         "the settings have no key 'path_exe'"},
        {"no visio_template with Visio",
         "{'output': ['Visio'], 'ses_output_str': ['a.OUT'], 'simtime': -1, 'file_type': 'output_file'}", "",
         "the settings have no key 'visio_template'"},

        // Values of the wrong kind.
        {"output a text", good_with("'output': 'Excel'"), "", "settings key 'output': expected a sequence, found a text"},
        {"output item a number", good_with("'output': ['Excel', 3]"), "",
         "settings key 'output': expected a sequence of texts, found an item that is a whole number"},
        {"paths a text", good_with("'ses_output_str': 'a.OUT'"), "",
         "settings key 'ses_output_str': expected a sequence, found a text"},
        {"file_type a number", good_with("'file_type': 1"), "",
         "settings key 'file_type': expected a text, found a whole number"},
        {"path_exe a truth value for input files", good_with("'file_type': 'input_file', 'path_exe': True"), "",
         "settings key 'path_exe': expected a text, found a truth value"},
        {"template a sequence with Visio", good_with("'output': ['Visio'], 'visio_template': []"), "",
         "settings key 'visio_template': expected a text, found a sequence"},
        {"simtime a text", good_with("'simtime': '100'"), "Simulation Time is not a number. \n", ""},
        {"simtime a truth value", good_with("'simtime': False"), "Simulation Time is not a number. \n", ""},

        // Collected lines.
        {"no files", good_with("'ses_output_str': []"), no_files, ""},
        {"Visio without template", good_with("'output': ['Visio']"), "No Visio Template File is Specified. \n", ""},
        {"input file without executable", good_with("'file_type': 'input_file'"),
         "Select an SES executable to perform simulations.\n", ""},
        {"unknown conversion", good_with("'conversion': 'XX_TO_YY'"), conversion, ""},
        {"conversion in lower case", good_with("'conversion': 'ip_to_si'"), conversion, ""},
        {"conversion a number", good_with("'conversion': 1"), conversion, ""},
        {"conversion a sequence", good_with("'conversion': ['IP_TO_SI']"), conversion, ""},

        // The envelope's criteria.
        {"criteria and segments", good_with("'output': ['Envelope'], 'criteria': [['Air_Velocity', 11.0], "
                                            "['Air_Temp', 60]], 'criteria_segments': [1, 2]"), "", ""},
        {"no criteria", good_with("'output': ['Envelope'], 'criteria': []"), "", ""},
        {"unknown criteria column", good_with("'criteria': [['Air_Velocty', 11.0], ['Air_Temp', 60]]"),
         "Unknown criteria column 'Air_Velocty'; criteria name a quantity of the results, such as Air_Velocity or "
         "Air_Temp.\n", ""},
        {"criteria on a time of an event", good_with("'criteria': [['Max_Airflow_Time', 100]]"),
         "Unknown criteria column 'Max_Airflow_Time'; criteria name a quantity of the results, such as "
         "Air_Velocity or Air_Temp.\n", ""},
        {"criteria not pairs", good_with("'criteria': ['Air_Velocity', 11.0]"), criteria_shape, ""},
        {"criteria limit a text", good_with("'criteria': [['Air_Velocity', '11']]"), criteria_shape, ""},
        {"criteria limit below zero", good_with("'criteria': [['Air_Velocity', -1]]"), criteria_shape, ""},
        {"criteria segments not whole", good_with("'criteria_segments': [1.5]"),
         "settings key 'criteria_segments': expected a sequence of whole numbers, found an item that is a decimal "
         "number\n", ""},

        // Control characters in paths.
        {"NUL in a printout path", good_with("'ses_output_str': ['case.PRN\\0.x']"),
         control + "case.PRN\\0.x\n", ""},
        {"raw text keeps the backslash", good_with("'ses_output_str': [r'C:\\runs\\0a.OUT']"), "", ""},
        {"line end, tab and DEL", good_with("'ses_output_str': ['a\\n.OUT', 'b\\t.OUT', 'c\\x7f.OUT', 'd.OUT']"),
         control + "a\\x0a.OUT\n" + control + "b\\x09.OUT\n" + control + "c\\x7f.OUT\n", ""},
        {"control character in the template", good_with("'visio_template': 'T\\x1b.vsdx'"),
         control + "T\\x1b.vsdx\n", ""},
        {"control character in the executable", good_with("'path_exe': '/bin/ses\\x01'"),
         control + "/bin/ses\\x01\n", ""},

        // Every collected line, in order.
        {"all at once",
         "{'output': ['Visio'], 'visio_template': '', 'ses_output_str': [], 'simtime': 'x', "
         "'file_type': 'input_file', 'path_exe': '\\0', 'conversion': 'XX'}",
         "No Visio Template File is Specified. \nSimulation Time is not a number. \n" + no_files +
             "Select an SES executable to perform simulations.\n" + conversion + control + "\\0\n",
         ""},
    };
}

// The verdict is checked field by field: valid, lines, reason, then the dialog.
TEST(ValidateSettings, Table) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.literal);
        Settings s = parse_settings_literal(c.literal);
        // A copy taken before the call, so the last check can show the record is unchanged. No
        // case here lists tw_file, the one output that validation alters.
        const Settings before = s;
        const SettingsVerdict v = validate_settings(s);
        // A record counts as valid only when it collects no lines and gives no reason.
        const bool valid = c.lines.empty() && c.reason.empty();
        EXPECT_EQ(v.valid, valid);
        EXPECT_EQ(v.lines, c.lines);
        EXPECT_EQ(v.reason, c.reason);
        // A reason gives an untitled dialog that starts "Error with Validation". Lines give the
        // "Error with settings" dialog with the lines as its text. A valid record leaves the
        // dialog empty (nullopt).
        std::optional<Dialog> dialog;
        if (!c.reason.empty()) dialog = Dialog{"", "Error with Validation\n" + c.reason};
        else if (!c.lines.empty()) dialog = Dialog{"Error with settings", c.lines};
        EXPECT_EQ(v.dialog, dialog);
        // Records are compared through their repr text.
        EXPECT_EQ(s.repr(), before.repr()) << "validation changed the record";
    }
}

// The executable check looks at the file system. An empty file named SES41.exe passes, while a
// name in the same folder with no file behind it gives the collected line.
TEST(ValidateSettings, AnExistingExecutableIsAccepted) {
    TempDir dir;
    write_file(dir / "SES41.exe", "");
    Settings s = parse_settings_literal(good_with("'file_type': 'input_file'"));
    // set replaces the empty path_exe that kGood carries.
    s.set("path_exe", (dir / "SES41.exe").string());
    EXPECT_TRUE(validate_settings(s).valid);
    s.set("path_exe", (dir / "SES40.exe").string());
    EXPECT_EQ(validate_settings(s).lines, "Select an SES executable to perform simulations.\n");
}

// With tw_file among the outputs, validation appends H5_file to the record itself, so the test
// reads the outputs back from s after the call.
TEST(ValidateSettings, TwFileAddsH5FileEachTime) {
    Settings s = parse_settings_literal(good_with("'output': ['tw_file']"));
    EXPECT_TRUE(validate_settings(s).valid);
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"tw_file", "H5_file"}));
    // Even when another check fails afterwards.
    Settings t = parse_settings_literal(good_with("'output': ['tw_file'], 'simtime': 'x'"));
    // The text simtime gives a collected line, so this record is refused after H5_file has already
    // been added.
    EXPECT_FALSE(validate_settings(t).valid);
    EXPECT_EQ(t.outputs(), (std::vector<std::string>{"tw_file", "H5_file"}));
}

// shown_path escapes NUL as \0, and other bytes below 0x20 and DEL as \x with two hex digits.
// Backslashes, spaces and bytes above 0x7f are copied unchanged.
TEST(ShownPath, ControlCharactersAreWrittenOut) {
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the embedded NUL, which a plain char literal
    // would end at.
    EXPECT_EQ(shown_path("case.PRN\0.x"s), "case.PRN\\0.x");
    EXPECT_EQ(shown_path("\x01\x1f\x7f"s), "\\x01\\x1f\\x7f");
    EXPECT_EQ(shown_path("C:\\runs\\a b.OUT"), "C:\\runs\\a b.OUT");
    EXPECT_EQ(shown_path("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // UTF-8 stays
    // An empty path stays empty.
    EXPECT_EQ(shown_path(""), "");
}

}  // namespace
