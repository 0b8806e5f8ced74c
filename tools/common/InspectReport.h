// What inspect says about one file, kept once and rendered two ways: as the
// text report (a heading, labelled lines, PROBLEM lines, the verdict) and as
// one JSON object (its schema version, the decoded fields in the order they
// were found, then "wellFormed" and "problems").
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zru {

// printf-style text of at most 511 characters.
std::string Format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "131072 bytes (128 KiB)": the count, and in KiB or MiB when it is a whole
// number of them.
std::string SizeText(uint64_t bytes);

class InspectReport {
public:
    using Json = nlohmann::ordered_json;

    // The report opens with the file's name and size.
    InspectReport(const std::string& path, uint64_t fileSize);

    // The kind ("update-package", ...) and the heading's description.
    void SetKind(const char* kind, const char* description);
    // A decoded field of the JSON object; the text says it with Line.
    void Set(const char* key, Json value);
    // A text line: the label padded to 14 columns, then the text.
    void Line(const std::string& label, const std::string& text);
    // A text line without a label.
    void Note(const std::string& text);
    void Problem(const std::string& text);
    // A problem of the trailer that ends the file (or of its absence).
    void TrailerProblem(const std::string& text);

    // A decoded field set earlier; null when there is none.
    const Json& Field(const char* key) const;
    const std::string& Kind() const { return kind_; }
    bool WellFormed() const { return problems_.empty(); }
    const std::vector<std::string>& Problems() const { return problems_; }
    const std::vector<std::string>& TrailerProblems() const { return trailerProblems_; }

    std::string Text() const;
    // The JSON object, indented by 2; bytes that are not UTF-8 are replaced.
    std::string JsonText() const;

private:
    std::string path_;
    uint64_t fileSize_ = 0;
    std::string kind_;
    std::string description_;
    Json fields_;
    std::vector<std::string> lines_;
    std::vector<std::string> problems_;
    std::vector<std::string> trailerProblems_;
};

}  // namespace zru
