// The JSON documents' conventions (tools/common/JsonOutput.h): the key
// style every document keeps, and the schema version each opens with.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/JsonOutput.h"

namespace {

// The exception for runs of capitals goes by exact name, not by shape: curBIOSMinMajor passes,
// while curBIOSMinPatch, built the same way, does not.
TEST(JsonOutput, KeyStyleIsLowerCamelCaseOrAFormatFieldName) {
    struct Case {
        const char* key;
        bool inStyle;
    } cases[] = {
        {"file", true},
        {"imageOffset", true},
        {"sha256", true},
        {"packageTrailerProblems", true},
        {"a", true},
        // The format's own field names, first letter lowered.
        {"curBIOSMinMajor", true},
        {"romName", true},
        {"revison", true},
        {"checkSum", true},
        // Not the style.
        {"", false},
        {"ImageOffset", false},
        {"image_offset", false},
        {"image-offset", false},
        {"imageOFFSET", false},
        {"curBIOSMinPatch", false},
        {"1st", false},
        {"schema version", false},
    };
    for (const Case& c : cases) EXPECT_EQ(zru::IsJsonKeyInStyle(c.key), c.inStyle) << '"' << c.key << '"';
}

TEST(JsonOutput, EveryFormatFieldKeyIsItsFieldNameWithTheFirstLetterLowered) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_GT(zru::kFormatFieldKeyCount, 0u);
    for (size_t i = 0; i < zru::kFormatFieldKeyCount; ++i) {
        std::string field = zru::kFormatFieldKeys[i].field;
        // This arithmetic holds only for 'A' to 'Z' ('R' is 82, 82 - 65 + 97 = 114, 'r'), so a
        // field name that starts with anything else fails the comparison.
        field[0] = (char)(field[0] - 'A' + 'a');
        EXPECT_EQ(zru::kFormatFieldKeys[i].key, field);
    }
}

TEST(JsonOutput, FindsKeysOutOfStyleAtAnyDepth) {
    zru::Json j = zru::JsonDocument();
    j["image"] = {{"offset", 1}, {"Size", 2}};
    j["records"] = zru::Json::array({zru::Json{{"modelName", "M"}}, zru::Json{{"model_name", "M"}}});
    j["Bad"] = nullptr;
    // Paths join object members with dots and give array positions from 0. They come in document
    // order, so "Bad" is last although it sorts first, and its null value does not hide it.
    EXPECT_EQ(zru::KeysOutOfStyle(j), (std::vector<std::string>{"image.Size", "records[1].model_name", "Bad"}));
    EXPECT_EQ(zru::KeysOutOfStyle(zru::JsonDocument()), std::vector<std::string>{});
}

TEST(JsonOutput, ADocumentOpensWithItsSchemaVersion) {
    zru::Json j = zru::JsonDocument();
    j["error"] = "x";
    const std::string text = zru::JsonText(j);
    // The comma after the version needs a second member to follow, hence the "error" key set
    // above.
    EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": " + std::to_string(zru::kJsonSchemaVersion) + ",\n", 0), 0u) << text;
    // Bytes that are not UTF-8 do not stop the document.
    j["file"] = std::string("ID\xE9.BIN");
    // 0xE9 opens a multi-byte UTF-8 sequence that '.' cannot continue, so U+FFFD (EF BF BD) takes
    // its place.
    EXPECT_NE(zru::JsonText(j).find("ID\xEF\xBF\xBD.BIN"), std::string::npos);
}

// docs/USAGE.md lists the keys that copy a field name, each with its field,
// and no others.
TEST(JsonOutput, TheUsageGuideListsEveryFormatFieldKey) {
    std::ifstream in(std::string(SETZRU_SOURCE_DIR) + "/docs/USAGE.md");
    const std::string doc((std::istreambuf_iterator<char>(in)), {});
    // A guide that cannot be opened reads as empty and stops the test here.
    ASSERT_FALSE(doc.empty());
    for (size_t i = 0; i < zru::kFormatFieldKeyCount; ++i) {
        const zru::FormatFieldKey& f = zru::kFormatFieldKeys[i];
        const std::string row = std::string("| `") + f.key + "` | `" + f.field + "` | " + f.where + " |\n";
        EXPECT_NE(doc.find(row), std::string::npos) << row;
    }
    const std::string heading = "| key | field | in |\n|---|---|---|\n";
    const size_t table = doc.find(heading);
    ASSERT_NE(table, std::string::npos);
    size_t rows = 0;
    // Steps line by line from below the heading and ends at the first line that is not a row; a
    // surplus row makes the count too high.
    for (size_t at = table + heading.size(); doc.compare(at, 3, "| `") == 0; at = doc.find('\n', at) + 1) ++rows;
    EXPECT_EQ(rows, zru::kFormatFieldKeyCount);
}

}  // namespace
