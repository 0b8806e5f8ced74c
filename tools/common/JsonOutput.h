// The JSON documents of the host tools: zrutool's --json output (inspect,
// pack, record, and the error object of a failed command) and setzru-sim's
// --report. Every document is one object that opens with "schemaVersion";
// its keys are lowerCamelCase, except those that copy a field name of a
// byte layout (kFormatFieldKeys), which keep that name with its first letter
// lowered ("curBIOSMinMajor" for CurBIOSMinMajor). docs/USAGE.md says the
// same for the documents' readers.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zru {

using Json = nlohmann::ordered_json;

// Raised when a key of a document changes its meaning or goes away; a new
// key does not raise it.
constexpr int kJsonSchemaVersion = 1;

// A key that copies a field name of a byte layout, and where that field is.
struct FormatFieldKey {
    const char* key;    // "curBIOSMinMajor"
    const char* field;  // "CurBIOSMinMajor"
    const char* where;  // "identification record"
};
extern const FormatFieldKey kFormatFieldKeys[];
extern const size_t kFormatFieldKeyCount;

// {"schemaVersion": 1}: a new document, the other keys to follow.
Json JsonDocument();

// The document as text, indented by 2, with no line end; bytes that are
// not UTF-8 (a name in a DOS code page) become U+FFFD.
std::string JsonText(const Json& document);

// True for a lowerCamelCase key ("imageOffset", "sha256"): a lower-case
// letter, then letters and digits, no two capitals in a row; and for the
// keys of kFormatFieldKeys.
bool IsJsonKeyInStyle(std::string_view key);

// Every key of the document, at any depth, that is not in the style.
std::vector<std::string> KeysOutOfStyle(const Json& document);

}  // namespace zru
