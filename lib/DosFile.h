// An open DOS file the program owns: closed when the owner goes, unless it
// was closed before. Move-only. A file that was written is closed with
// Close, whose result tells whether DOS put its last bytes and its length
// on the disk.
#pragma once

#include "seam/DosServices.h"

class DosFile {
public:
    DosFile() : handle(kNoHandle) {}
    // Takes over handle; kNoHandle (a failed open) makes a file that is not
    // open.
    explicit DosFile(DosHandle handle) : handle(handle) {}
    ~DosFile() { (void)Close(); }
    DosFile(DosFile&& other) : handle(other.handle) { other.handle = kNoHandle; }
    DosFile& operator=(DosFile&& other) {
        if (this != &other) {
            (void)Close();
            handle = other.handle;
            other.handle = kNoHandle;
        }
        return *this;
    }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    [[nodiscard]] DosHandle Handle() const { return handle; }
    [[nodiscard]] bool IsOpen() const { return handle != kNoHandle; }
    // Closes the file; false when it was not open or DOS reported the close
    // failed.
    bool Close();

private:
    DosHandle handle;
};
