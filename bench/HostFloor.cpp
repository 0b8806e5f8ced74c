// host_floor FROM TO: the least a host program does for a verified copy, the
// floor under setzru-sim's dry run: FROM read in 0xFE00-byte chunks through
// one buffer in user space and each chunk written to TO, TO closed, opened
// again and read back in the same chunks. No CRC, no comparison: what is
// left is the file calls and the copying into and out of user space that
// the dry run cannot do without. Exit code 0 when every byte went through.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr size_t kChunk = 0xFE00;

// Reads until count bytes or the end of the file; what was read.
ssize_t ReadChunk(int fd, unsigned char* to, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, to + got, count - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host_floor FROM TO\n");
        return 2;
    }
    std::vector<unsigned char> chunk(kChunk);
    const int from = open(argv[1], O_RDONLY);
    const int to = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (from < 0 || to < 0) return 1;
    size_t copied = 0;
    ssize_t got;
    while ((got = ReadChunk(from, chunk.data(), kChunk)) > 0) {
        if (write(to, chunk.data(), (size_t)got) != got) return 1;
        copied += (size_t)got;
    }
    if (got < 0 || close(to) != 0) return 1;
    close(from);
    const int back = open(argv[2], O_RDONLY);
    if (back < 0) return 1;
    size_t read = 0;
    while ((got = ReadChunk(back, chunk.data(), kChunk)) > 0) read += (size_t)got;
    close(back);
    return got == 0 && read == copied ? 0 : 1;
}
