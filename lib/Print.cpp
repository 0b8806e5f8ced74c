#include "lib/Print.h"
#include "lib/Bytes.h"
#include "platform/dos_services.h"
#include <stdarg.h>
void Printf(const char* format, ...) {
    va_list ap; va_start(ap, format);
    char buf[200]; int n = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') { buf[n++] = *p; continue; }
        ++p;
        if (*p == 's') { const char* s = va_arg(ap, const char*); while (*s) buf[n++] = *s++; }
        else if (*p == 'd') { int v = va_arg(ap, int); char t[12]; int k = 0; if (v == 0) t[k++]='0'; while (v) { t[k++] = '0' + v % 10; v /= 10; } while (k) buf[n++] = t[--k]; }
    }
    va_end(ap);
    (void)DosWrite(1, buf, (uint16_t)n);
}
void FlushStandardOutput() {}
