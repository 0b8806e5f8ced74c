/*
 * Starts and renders the tools' JSON documents and checks the style of their keys. A document
 * keeps its keys in the order they were added, which is why JsonDocument puts the schema version
 * in before a caller adds anything. KeysOutOfStyle walks a finished document and asks
 * IsJsonKeyInStyle about each key.
 */
#include "tools/common/JsonOutput.h"

#include <iterator>

namespace zru {

// Only the two curBIOS keys break the general rule, with their run of capitals; the others would
// pass without the table.
const FormatFieldKey kFormatFieldKeys[] = {
    {"version", "Version", "identification record, trailer"},
    {"size", "Size", "identification record, trailer"},
    {"modelName", "ModelName", "identification record"},
    {"phaseCode", "PhaseCode", "identification record"},
    {"majorVersion", "MajorVersion", "identification record"},
    {"minorVersion", "MinorVersion", "identification record"},
    {"revison", "Revison", "identification record"},
    {"year", "Year", "identification record"},
    {"month", "Month", "identification record"},
    {"day", "Day", "identification record"},
    {"tag", "Tag", "identification record"},
    {"curBIOSMinMajor", "CurBIOSMinMajor", "identification record"},
    {"curBIOSMinMinor", "CurBIOSMinMinor", "identification record"},
    {"checkSum", "CheckSum", "identification record, trailer"},
    {"offset", "Offset", "Place_Offset, trailer"},
    {"romName", "RomName", "Place_Offset"},
};
const size_t kFormatFieldKeyCount = std::size(kFormatFieldKeys);

Json JsonDocument() {
    Json j;
    j["schemaVersion"] = kJsonSchemaVersion;
    return j;
}

// Without the replace handler, dump throws on text that isn't UTF-8.
std::string JsonText(const Json& document) { return document.dump(2, ' ', false, Json::error_handler_t::replace); }

bool IsJsonKeyInStyle(std::string_view key) {
    for (const FormatFieldKey& f : kFormatFieldKeys)
        if (key == f.key) return true;
    if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
    // Tracks runs of capitals: "romName" passes, "romID" fails at the D. A digit ends a run just
    // as a small letter does.
    bool previousUpper = false;
    for (char c : key) {
        const bool upper = c >= 'A' && c <= 'Z';
        if (!upper && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9')) return false;
        if (upper && previousUpper) return false;
        previousUpper = upper;
    }
    return true;
}

namespace {

// Builds paths such as "records[0].modelName". A key out of style is still descended into, so one
// bad key doesn't hide those below it.
void CollectKeysOutOfStyle(const Json& j, const std::string& where, std::vector<std::string>& out) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string path = where.empty() ? it.key() : where + "." + it.key();
            if (!IsJsonKeyInStyle(it.key())) out.push_back(path);
            CollectKeysOutOfStyle(it.value(), path, out);
        }
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i) CollectKeysOutOfStyle(j[i], where + "[" + std::to_string(i) + "]", out);
    }
}

}  // namespace

std::vector<std::string> KeysOutOfStyle(const Json& document) {
    std::vector<std::string> out;
    CollectKeysOutOfStyle(document, "", out);
    return out;
}

}  // namespace zru
