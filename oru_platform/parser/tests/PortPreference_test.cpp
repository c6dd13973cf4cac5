/*
 * Drives the real preference writer and the allowed-origins reader against files on disk under a
 * temporary home directory. A table of rows goes through one parameterised test that sets up the
 * folder, makes a single write and compares the resulting file and both output streams exactly.
 * The separate tests cover what a row can't express: two writes to one file, a leftover temporary
 * file, a missing HOME and the reading of origins. Each test creates its orutest::TempHome first,
 * because the paths used afterwards are built from it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "FdCapture.h"
#include "parser/JsonParser.h"
#include "parser/PortPreference.h"

using nlohmann::json;

namespace {

// A file that can't be opened yields an empty string, on which json::parse throws, so a missing
// result still fails the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for directories as well as files, which the check on the preference folder itself relies
// on.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct PreferenceRow {
    // Becomes the suffix of the test name, so it has to be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* host;
    int port;
    bool makeFolder;
    bool haveFile;   // write `content` to the target file first
    const char* content;
    const char* file;      // file expected afterwards ("" → none)
    const char* expected;  // JSON the file holds afterwards
    const char* out;       // standard output
    const char* err;       // standard error
};

// googletest finds this by argument-dependent lookup and shows the row's name; without it a
// failing row would be printed as raw bytes.
void PrintTo(const PreferenceRow& r, std::ostream* os) { *os << r.name; }

const char* const kUpdated = "JSON data has been updated or created.\n";

class PreferenceFile : public ::testing::TestWithParam<PreferenceRow> {};

TEST_P(PreferenceFile, WritesTheKeyKeepingTheRest) {
    const auto& row = GetParam();
    orutest::TempHome home;
    if (row.makeFolder) home.makeFolder();
    const std::string file = home.folder() + "/" + row.file;
    // The flag is separate from the content because "none" and "empty" both carry "": the first
    // starts with no file, the second with a file of zero length.
    if (row.haveFile) {
        std::ofstream(file) << row.content;
    }
    orutest::FdCapture out(1);
    orutest::FdCapture err(2);
    JsonParser().writePortPreference(row.host, row.port);
    // Both texts are taken before the first EXPECT, so a failure report printed by googletest
    // can't get mixed into them.
    const std::string errText = err.text();
    const std::string outText = out.text();
    EXPECT_EQ(outText, row.out);
    EXPECT_EQ(errText, row.err);
    // Rows that must write nothing: "zoom" has a folder but no file name, "missingFolder" has no
    // folder. "/.tmp" is the path an empty file name would give once the temporary suffix is
    // added, and the last check proves that a missing folder isn't created.
    if (std::string(row.file).empty() || !row.makeFolder) {
        EXPECT_FALSE(exists(home.folder() + "/AvidPreferences.json"));
        EXPECT_FALSE(exists(home.folder() + "/.tmp"));
        EXPECT_FALSE(exists(home.folder()) && !row.makeFolder);
        return;
    }
    const std::string text = readFile(file);
    EXPECT_EQ(json::parse(text), json::parse(row.expected)) << text;
    // The exact layout matters too: four-space indentation, no final newline, and keys in byte
    // order, so "AvidMediaComposerPort" comes before "Zeta" and "Zeta" before "allowedOrigins".
    EXPECT_EQ(text, json::parse(row.expected).dump(4));
    EXPECT_FALSE(exists(file + ".tmp"));
}

// The "truncated" row expects the complete pair 52001 to survive while the unfinished key is
// dropped. In "array", "number" and "string" the old content is valid JSON but not an object, so
// it is replaced as a whole.
INSTANTIATE_TEST_SUITE_P(
    Rows, PreferenceFile,
    ::testing::Values(
        PreferenceRow{"none", "AvidMediaComposer", 52021, true, false, "", "AvidPreferences.json",
                      R"({"AvidMediaComposerPort":52021})", kUpdated, ""},
        PreferenceRow{"secondPort", "AvidMediaComposer", 52022, true, true, R"({"AvidMediaComposerPort":52021})",
                      "AvidPreferences.json", R"({"AvidMediaComposerPort":52022})", kUpdated, ""},
        PreferenceRow{"otherKeysKept", "AvidMediaComposer", 52023, true, true,
                      R"({"Zeta":1,"allowedOrigins":["http://x"],"AvidMediaComposerPort":1})", "AvidPreferences.json",
                      R"({"Zeta":1,"allowedOrigins":["http://x"],"AvidMediaComposerPort":52023})", kUpdated, ""},
        PreferenceRow{"truncated", "AdobeAfterEffects", 52011, true, true, R"({"AdobePremiereProPort": 52001, "Av)",
                      "AdobePreferences.json", R"({"AdobePremiereProPort":52001,"AdobeAfterEffectsPort":52011})",
                      kUpdated, ""},
        PreferenceRow{"empty", "AvidMediaComposer", 52021, true, true, "", "AvidPreferences.json",
                      R"({"AvidMediaComposerPort":52021})", kUpdated, ""},
        PreferenceRow{"array", "AvidMediaComposer", 52021, true, true, "[1,2]", "AvidPreferences.json",
                      R"({"AvidMediaComposerPort":52021})", kUpdated, ""},
        PreferenceRow{"number", "AvidMediaComposer", 52021, true, true, "5", "AvidPreferences.json",
                      R"({"AvidMediaComposerPort":52021})", kUpdated, ""},
        PreferenceRow{"string", "AvidMediaComposer", 52021, true, true, R"("x")", "AvidPreferences.json",
                      R"({"AvidMediaComposerPort":52021})", kUpdated, ""},
        PreferenceRow{"premiere", "AdobePremierePro", 52001, true, false, "", "AdobePreferences.json",
                      R"({"AdobePremiereProPort":52001})", kUpdated, ""},
        PreferenceRow{"missingFolder", "AvidMediaComposer", 52021, false, false, "", "AvidPreferences.json", "",
                      "", "Error creating the file.\n"},
        PreferenceRow{"zoom", "Zoom", 52001, true, false, "", "", "", "", "Error creating the file.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second write must find the first one's key in the common file and keep it, although the host
// differs.
TEST(PreferenceFileNames, BothAdobeHostsShareOneFile) {
    orutest::TempHome home;
    home.makeFolder();
    {
        orutest::FdCapture out(1);
        JsonParser().writePortPreference("AdobePremierePro", 52001);
        JsonParser().writePortPreference("AdobeAfterEffects", 52012);
    }
    EXPECT_EQ(json::parse(readFile(home.folder() + "/AdobePreferences.json")),
              json::parse(R"({"AdobePremiereProPort":52001,"AdobeAfterEffectsPort":52012})"));
    EXPECT_EQ(oruPreferencePortKey("AvidMediaComposer"), "AvidMediaComposerPort");
    EXPECT_EQ(std::string(kOruPreferenceFolder), "com.qarn.velmora-plus");
}

// The leftover is longer than the 38 bytes of the new JSON, so a write that didn't truncate would
// leave a tail behind and json::parse would throw.
TEST(PreferenceFileNames, StaleTemporaryIsOverwritten) {
    orutest::TempHome home;
    home.makeFolder();
    std::ofstream(home.folder() + "/AvidPreferences.json.tmp") << "garbage that is longer than the new content........";
    orutest::FdCapture out(1);
    JsonParser().writePortPreference("AvidMediaComposer", 52021);
    EXPECT_EQ(out.text(), kUpdated);
    EXPECT_EQ(json::parse(readFile(home.folder() + "/AvidPreferences.json")), json::parse(R"({"AvidMediaComposerPort":52021})"));
    EXPECT_FALSE(exists(home.folder() + "/AvidPreferences.json.tmp"));
}

TEST(PreferenceFileNames, UnsetHomeFallsBackToThePasswordEntry) {
    orutest::TempHome home;
    ::unsetenv("HOME");
    const std::string fallback = oruHomeDirectory();
    EXPECT_FALSE(fallback.empty());
    // Shows that the value comes from somewhere other than the temporary directory that HOME named
    // before.
    EXPECT_NE(fallback, home.dir());
    ::setenv("HOME", "", 1);
    // An empty HOME has to count as unset, not as a valid empty path.
    EXPECT_EQ(oruHomeDirectory(), fallback);
    // Nothing escapes whatever the fallback's folder holds.
    orutest::FdCapture err(2);
    orutest::FdCapture out(1);
    EXPECT_NO_THROW(JsonParser().writePortPreference("AvidMediaComposer", 52021));
    const std::string text = out.text() + err.text();
    // The outcome depends on the machine's own account folder, so either message is accepted, but
    // the joined streams must equal exactly one of them.
    EXPECT_TRUE(text == kUpdated || text == "Error creating the file.\n") << text;
}

// The number and the null are skipped while the strings keep their order. A host whose file is
// absent and a host without a preference file both give an empty list.
TEST(AllowedOrigins, OnlyStringsOfTheArray) {
    orutest::TempHome home;
    home.makeFolder();
    std::ofstream(home.folder() + "/AvidPreferences.json")
        << R"({"allowedOrigins":["https://app.example",5,null,"http://b"],"AvidMediaComposerPort":1})";
    EXPECT_EQ(oruReadAllowedOrigins("AvidMediaComposer"), (std::vector<std::string>{"https://app.example", "http://b"}));
    EXPECT_TRUE(oruReadAllowedOrigins("AdobePremierePro").empty());
    EXPECT_TRUE(oruReadAllowedOrigins("Zoom").empty());
}

}  // namespace
