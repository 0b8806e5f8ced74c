#include "app/Staging.h"
#include "lib/Print.h"

int16_t SetzruMain(int16_t argc, char** argv) {
    for (int16_t i = 0; i < argc; ++i) Printf("arg %d: [%s]\n", i, argv[i]);
    return 1;
}
