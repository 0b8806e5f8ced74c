// The DOS entry point: runs the staging command and flushes standard output.
#include "app/Staging.h"
#include "lib/Print.h"

int main(int argc, char** argv) {
    int16_t code = SetzruMain((int16_t)argc, argv);
    FlushStandardOutput();
    return code;
}
