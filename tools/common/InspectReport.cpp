/*
 * Gathers what the checks find as JSON fields, text lines and problems, and renders them on
 * request. Lines and problems appear in the order they were added. The verdict is never stored:
 * both renderings derive it from whether the problem list is empty, so they can't disagree.
 * SetKind has to run before Text for the heading to carry a description.
 */
#include "tools/common/InspectReport.h"

#include "tools/common/JsonOutput.h"

#include <utility>

namespace zru {

std::string SizeText(uint64_t bytes) {
    std::string text = std::to_string(bytes) + " bytes";
    // MiB is tried first, since whole MiB are whole KiB too: 2097152 gives "2 MiB", 1572864 gives
    // "1536 KiB", and 1000 gets no addition.
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        text += " (" + std::to_string(bytes / (1024 * 1024)) + " MiB)";
    else if (bytes >= 1024 && bytes % 1024 == 0)
        text += " (" + std::to_string(bytes / 1024) + " KiB)";
    return text;
}

InspectReport::InspectReport(const std::string& path, uint64_t fileSize)
    : path_(path), fileSize_(fileSize), fields_(JsonDocument()) {
    fields_["file"] = path;
    fields_["fileSize"] = fileSize;
}

void InspectReport::SetKind(const char* kind, const char* description) {
    fields_["kind"] = kind;
    fields_["description"] = description;
    kind_ = kind;
    description_ = description;
}

void InspectReport::Set(const char* key, Json value) { fields_[key] = std::move(value); }

const InspectReport::Json& InspectReport::Field(const char* key) const {
    // Static, so the returned reference stays good after the call. A reference to a found field
    // may not survive a later Set that adds a key.
    static const Json kNone;
    auto it = fields_.find(key);
    return it == fields_.end() ? kNone : *it;
}

void InspectReport::Line(const std::string& label, const std::string& text) {
    std::string padded = label;
    // Longer labels are kept whole, not cut to 14.
    if (padded.size() < 14) padded.resize(14, ' ');
    lines_.push_back(padded + text);
}

void InspectReport::Note(const std::string& text) { lines_.push_back(text); }

void InspectReport::Problem(const std::string& text) { problems_.push_back(text); }

void InspectReport::TrailerProblem(const std::string& text) {
    // Entered in both lists, so the verdict counts it once.
    Problem(text);
    trailerProblems_.push_back(text);
}

std::string InspectReport::Text() const {
    std::string text = path_ + ": " + description_ + ", " + SizeText(fileSize_) + "\n";
    for (const std::string& line : lines_) text += "  " + line + "\n";
    for (const std::string& p : problems_) text += "  PROBLEM: " + p + "\n";
    text += problems_.empty() ? "well formed\n"
                              : "damaged: " + std::to_string(problems_.size()) +
                                    (problems_.size() == 1 ? " problem\n" : " problems\n");
    return text;
}

std::string InspectReport::JsonText() const {
    // Works on a copy, so rendering leaves the report open to more fields.
    Json j = fields_;
    j["wellFormed"] = problems_.empty();
    j["problems"] = problems_;
    return zru::JsonText(j);
}

}  // namespace zru
