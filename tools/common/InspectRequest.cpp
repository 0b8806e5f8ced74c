// inspect's flash requests: the 9-byte header (type, flags, size, image
// offset, reserved) and the UCS-2 path, bare or as a stored variable whose
// 4 attribute bytes come first.
#include <optional>
#include <string>

#include "seam/Bytes.h"
#include "tools/common/InspectParts.h"

namespace zru {

namespace {

using Json = InspectReport::Json;

}  // namespace

// Decodes first and judges last: the fields and lines are all written before the checks at the
// end, so a damaged request is still shown in full. Data of kind kStoredRequest must hold at least
// its 4 attribute bytes, which are read without a length test.
void InspectRequest(ByteView data, InspectReport& report, FileKind kind) {
    SetKind(report, kind);
    // A stored variable has its 4 attribute bytes in front of the request.
    const size_t begin = kind == FileKind::kStoredRequest ? 4 : 0;
    const std::optional<uint32_t> attributes =
        kind == FileKind::kStoredRequest ? std::optional<uint32_t>(LoadLe32(&data[0])) : std::nullopt;
    Json j;
    if (attributes) {
        j["attributes"] = *attributes;
        report.Line("attributes",
                    Format("%u%s", *attributes,
                           *attributes == kFlashVariableAttributes ? " (non-volatile, boot-service and runtime access)"
                                                                   : ""));
        if (*attributes != kFlashVariableAttributes)
            report.Problem(Format("variable attributes %u, the program stores 7", *attributes));
    }
    // Counts the request alone: a stored variable of 33 bytes holds a request of 29.
    const size_t count = data.size() - begin;
    j["length"] = count;
    // The decoder needs a whole header, so a shorter request ends here with only its length, and
    // any attributes, in the JSON.
    if (count < kRequestHeaderSize) {
        report.Problem(Format("truncated flash request: %zu bytes, the header alone has 9", count));
        report.Set("request", j);
        return;
    }
    RequestFields r = DecodeFlashRequest(&data[begin], count);
    j["type"] = r.type;
    j["flags"] = r.flags;
    Json options = Json::array();
    std::string flagText = Format("0x%04X", r.flags);
    // Bits that match no entry add nothing here; the check on unknown flags below reports them.
    for (const FlagName& f : kRequestFlags)
        if (r.flags & f.bit) {
            options.push_back(f.option);
            flagText += std::string(" ") + f.option;
        }
    if (r.flags == 0) flagText += " (no options)";
    j["flagOptions"] = options;
    j["size"] = r.size;
    j["imageOffset"] = r.imageOffset;
    j["reserved"] = r.reserved;
    std::string path;
    bool wide = false;
    for (uint16_t unit : r.path) {
        if (unit >= 0x20 && unit < 0x7F) {
            path += (char)unit;
        } else {
            path += Format("\\u%04X", unit);
            if (unit > 0xFF) wide = true;
        }
    }
    j["path"] = path;
    j["pathLength"] = r.path.size();
    report.Set("request", j);

    report.Line("type", Format("%u", r.type));
    report.Line("flags", flagText);
    report.Line("size", Format("%u (the request has %zu bytes)", r.size, count));
    report.Line("image offset", Format("%u (0x%X) in DOSROM", r.imageOffset, r.imageOffset));
    report.Line("path", path + Format(" (%zu characters)", r.path.size()));

    if (r.type != kRequestType) report.Problem(Format("Type %u, not 2", r.type));
    // Size is one byte, so the count is compared modulo 256. A request of 265 bytes with Size 9
    // passes this check and is caught by the next one.
    if (r.size != (uint8_t)count) report.Problem(Format("Size says %u but the request has %zu bytes", r.size, count));
    if (count > 255) report.Problem(Format("the request has %zu bytes, more than its 8-bit Size can state", count));
    if (r.reserved != 0) report.Problem(Format("Reserved byte is %u, not 0", r.reserved));
    if (r.flags & ~kKnownRequestFlags)
        report.Problem(Format("flag bits 0x%04X belong to no option", r.flags & ~kKnownRequestFlags));
    // The early return above ensures count is at least the header's size, so the subtraction can't
    // wrap. A request of 29 bytes leaves 20 for the path, or 10 units.
    if ((count - kRequestHeaderSize) % 2 != 0) report.Problem("the path has an odd number of bytes: not UCS-2");
    if (r.path.empty()) report.Problem("the path is empty");
    if (wide) report.Problem("the path holds code units above 0xFF; the program widens single bytes");
}

}  // namespace zru
