// The DOS entry point: runs the staging command, which flushes standard
// output on every way it returns.
#include "app/Staging.h"

int main(int argc, char** argv) { return SetzruMain((int16_t)argc, argv); }
