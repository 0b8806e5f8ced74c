// The stream library: stream buffers, the output stream with its
// manipulators, and the standard output stream.
//
// A StreamBuf takes characters into its put area while there is room and
// hands them to Overflow otherwise; Sync pushes out what it holds. A buffer
// without a put area sees every character in Overflow at once.
//
// Standard output: StdOut() writes through a replaceable buffer whose default,
// StandardOutputBuf(), writes to DOS handle 1. Formatted printing (lib/Print.h)
// goes into that same default buffer, so printed and streamed text reach a
// redirected handle 1 in the order the program wrote them.
#pragma once
#include <stdint.h>

#include "lib/Format.h"

class TextString;

// What Overflow and Sync report on failure.
constexpr int16_t kEof = -1;

class StreamBuf {
public:
    constexpr StreamBuf() : putBegin(nullptr), putNext(nullptr), putEnd(nullptr) {}
    StreamBuf(const StreamBuf&) = delete;
    StreamBuf& operator=(const StreamBuf&) = delete;
    virtual ~StreamBuf() {}

    // One character: into the put area when there is room, else to Overflow.
    // Returns the character as an unsigned byte, or kEof when it was refused.
    int16_t PutChar(char ch) {
        if (putNext < putEnd) {
            *putNext++ = ch;
            return (uint8_t)ch;
        }
        return Overflow((uint8_t)ch);
    }
    // count characters, one PutChar each. Returns how many were taken.
    int16_t PutText(const char* text, int16_t count);

    // Takes a character that found no room (ch, or kEof when there is none
    // to take). Returns ch, or kEof when it could not take it.
    virtual int16_t Overflow(int16_t ch);
    // Pushes out what the buffer holds: 0, or kEof on failure.
    virtual int16_t Sync();

protected:
    // The put area: characters go to [begin, end), starting at begin.
    constexpr void SetPutArea(char* begin, char* end) {
        putBegin = putNext = begin;
        putEnd = end;
    }
    char* PutBegin() const { return putBegin; }
    int16_t PutCount() const { return (int16_t)(putNext - putBegin); }
    bool PutRoom() const { return putNext < putEnd; }
    void EmptyPutArea() { putNext = putBegin; }

private:
    char* putBegin;
    char* putNext;
    char* putEnd;
};

// A buffer in front of a DOS handle: collects characters in the caller's
// storage and writes them out when it is full or synchronised.
//
// In text form every line feed goes out as carriage return plus line feed,
// as DOS itself expects of text: a DOS console moves down on a bare line
// feed without going back to the left edge, and TYPE shows a file the same
// way. Binary form writes the characters as they are.
class HandleBuf : public StreamBuf {
public:
    enum Form : uint8_t { FormBinary, FormText };

    constexpr HandleBuf(int16_t dosHandle, char* storage, int16_t size, Form form = FormBinary)
        : handle(dosHandle), form(form) {
        SetPutArea(storage, storage + size);
    }

    int16_t Overflow(int16_t ch) override;
    int16_t Sync() override;

private:
    // Writes out the put area and empties it: false when DOS took less.
    bool WriteOut();
    // Writes count characters in the buffer's form: false when DOS took less.
    bool Write(const char* text, int16_t count);

    int16_t handle;
    Form form;
};

class OStream;

// A manipulator with an argument: inserting it into a stream runs apply on
// that stream with the argument and yields what apply returns.
struct Manipulator {
    OStream& (*apply)(OStream& stream, int16_t argument);
    int16_t argument;
};

class OStream {
public:
    // When the stream synchronises its buffer on its own.
    enum FlushRule : uint8_t {
        FlushOnRequest,     // only through Flush and Endl
        FlushEachOutput,    // after every output operation
        FlushEachOnDevice,  // after every output operation while handle 1
                            // is a character device
    };

    constexpr explicit OStream(StreamBuf* buffer, FlushRule rule = FlushOnRequest) : buf(buffer), flushRule(rule) {}
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    // The buffer the stream writes through; null drops all output.
    [[nodiscard]] StreamBuf* Buf() const { return buf; }
    // Installs another buffer and returns the one it replaces.
    StreamBuf* SetBuf(StreamBuf* buffer) {
        StreamBuf* previous = buf;
        buf = buffer;
        return previous;
    }

    OStream& Put(char ch);
    OStream& Write(const char* text, int16_t count);
    // Synchronises the buffer.
    OStream& Flush();

    OStream& operator<<(const char* text);
    OStream& operator<<(char ch);
    OStream& operator<<(int16_t value);
    OStream& operator<<(uint16_t value);
    OStream& operator<<(int32_t value);
    OStream& operator<<(uint32_t value);
    OStream& operator<<(const TextString& text);
    OStream& operator<<(const Manipulator& manipulator) { return manipulator.apply(*this, manipulator.argument); }
    OStream& operator<<(OStream& (*manipulator)(OStream&)) { return manipulator(*this); }

private:
    // The end of an output operation: synchronises when the rule says so.
    OStream& Done();
    // Formats one value with the shared formatter into the buffer.
    template <typename... Args>
    [[gnu::always_inline]] void Format(CheckedFormat<Args...> format, Args... args) {
        Formatted(format.text, args...);
    }
    void Formatted(const char* format, ...);

    StreamBuf* buf;
    FlushRule flushRule;
};

// A line end ('\n'), then Flush.
OStream& Endl(OStream& stream);
// Synchronises the stream's buffer.
OStream& Flush(OStream& stream);

// The standard output stream. Its buffer is StandardOutputBuf() until one is
// installed in its place; it synchronises after every output operation while
// handle 1 is a character device, otherwise when flushed.
OStream& StdOut();
// The default buffer of the standard output stream, on DOS handle 1, in text
// form: each "\n" goes out as CR LF, on the screen and in a redirected file
// alike. Formatted printing writes into it as well.
StreamBuf& StandardOutputBuf();
// True when DOS handle 1 is a character device (device information bit 7),
// also when the query fails; false when it is redirected to a file.
[[nodiscard]] bool StandardOutputIsDevice();
