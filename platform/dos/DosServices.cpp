// DOS services through int 21h. Every call goes through the one glove box,
// Int21 (platform/dos/DosRuntime.h), except EXEC, which keeps no register
// the glove box could rely on (DosRunCommand). The bodies of the int 24h and
// int 23h handlers, which DOS calls, have contracts of their own.
#include "seam/DosServices.h"

#include "seam/Bytes.h"
#include "seam/CriticalError.h"
#include "platform/dos/DosRuntime.h"

// Int21. In: EAX = &r (regparm). The block is reached through SS:BP, which
// stays the data segment while DS and ES are the call's. Out: AL (EAX) 1 when
// DOS cleared CF, else 0; r written back. Keeps EBX, ESI, EDI, EBP, DS and
// ES; clobbers ECX, EDX, flags (DF clear); ESP's high half zero after DOS.
asm(".pushsection .text.dosint21,\"ax\",@progbits\n"
    ".globl dosInt21\n"
    "dosInt21:\n\t"
    "pushl %ebp\n\t"
    "pushl %ebx\n\t"
    "pushl %esi\n\t"
    "pushl %edi\n\t"
    "pushw %ds\n\t"
    "pushw %es\n\t"
    "pushl %eax\n\t"
    "movl %eax, %ebp\n\t"
    "movw 26(%bp), %ax\n\t"
    "testw %ax, %ax\n\t"
    "jz 1f\n\t"
    "movw %ax, %es\n"
    "1:\tmovw 24(%bp), %ax\n\t"
    "testw %ax, %ax\n\t"
    "jz 2f\n\t"
    "movw %ax, %ds\n"
    "2:\tmovl 0(%bp), %eax\n\t"
    "movl 4(%bp), %ebx\n\t"
    "movl 8(%bp), %ecx\n\t"
    "movl 12(%bp), %edx\n\t"
    "movl 16(%bp), %esi\n\t"
    "movl 20(%bp), %edi\n\t"
    "stc\n\t"
    "int $0x21\n\t"
    "cld\n\t"
    "movzwl %sp, %esp\n\t"
    "popl %ebp\n\t"
    "movl %eax, 0(%bp)\n\t"
    "movl %ebx, 4(%bp)\n\t"
    "movl %ecx, 8(%bp)\n\t"
    "movl %edx, 12(%bp)\n\t"
    "movl %esi, 16(%bp)\n\t"
    "movl %edi, 20(%bp)\n\t"
    "movw %es, 26(%bp)\n\t"
    "setnc %al\n\t"
    "movzbl %al, %eax\n\t"
    "popw %es\n\t"
    "popw %ds\n\t"
    "popl %edi\n\t"
    "popl %esi\n\t"
    "popl %ebx\n\t"
    "popl %ebp\n\t"
    "retl\n"
    ".popsection");

static_assert(__builtin_offsetof(DosRegs, ds) == 24 && __builtin_offsetof(DosRegs, es) == 26,
              "Int21 reads the block by these offsets");

namespace {

constexpr uint16_t kBiosDataSegment = 0x40;

inline uint32_t Offset(const void* p) { return (uint32_t)(uintptr_t)p; }

uint16_t CodeSegment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// AH=25h: interrupt vector n becomes segment:offset (DS:DX; segment 0 is
// the data segment here too, as in every DosRegs).
void SetVector(uint8_t n, uint16_t segment, uint16_t offset) {
    DosRegs r = {};
    r.eax = 0x2500u | n;
    r.ds = segment;
    r.edx = offset;
    (void)Int21(r);
}

int32_t Transfer(uint16_t function, DosHandle handle, FarAddress buffer, uint16_t count) {
    DosRegs r = {};
    r.eax = function;
    r.ebx = (uint16_t)handle;
    r.ecx = count;
    r.ds = (uint16_t)(buffer >> 16);
    r.edx = (uint16_t)buffer;
    if (!Int21(r)) return -1;
    return (int32_t)(r.eax & 0xFFFF);
}

DosHandle OpenOrCreate(uint16_t function, const char* path) {
    DosRegs r = {};
    r.eax = function;
    r.edx = Offset(path);
    r.ecx = 0;  // create: normal attributes
    if (!Int21(r)) return kNoHandle;
    return (DosHandle)(r.eax & 0xFFFF);
}

}  // namespace

DosHandle DosOpenRead(const char* path) { return OpenOrCreate(0x3D00, path); }
DosHandle DosCreateNew(const char* path) { return OpenOrCreate(0x5B00, path); }

int32_t DosReadFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    return Transfer(0x3F00, handle, buffer, count);
}
int32_t DosWriteFar(DosHandle handle, FarAddress buffer, uint16_t count) {
    return Transfer(0x4000, handle, buffer, count);
}
int32_t DosRead(DosHandle handle, void* buffer, uint16_t count) {
    return DosReadFar(handle, FarAddressOf(buffer), count);
}
int32_t DosWrite(DosHandle handle, const void* buffer, uint16_t count) {
    return DosWriteFar(handle, FarAddressOf(buffer), count);
}

uint32_t DosSeek(DosHandle handle, int32_t offset, DosSeekFrom from) {
    DosRegs r = {};
    r.eax = 0x4200u | from;
    r.ebx = (uint16_t)handle;
    r.ecx = ((uint32_t)offset >> 16) & 0xFFFF;
    r.edx = (uint32_t)offset & 0xFFFF;
    if (!Int21(r)) return 0xFFFFFFFF;
    return ((r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF);
}

bool DosClose(DosHandle handle) {
    DosRegs r = {};
    r.eax = 0x3E00;
    r.ebx = (uint16_t)handle;
    return Int21(r);
}

bool DosDelete(const char* path) {
    DosRegs r = {};
    r.eax = 0x4100;
    r.edx = Offset(path);
    return Int21(r);
}

// DS:DX the old name, ES:DI the new one.
bool DosRename(const char* from, const char* to) {
    DosRegs r = {};
    r.eax = 0x5600;
    r.edx = Offset(from);
    r.edi = Offset(to);
    return Int21(r);
}

bool DosGetAttributes(const char* path, uint16_t* attributes) {
    DosRegs r = {};
    r.eax = 0x4300;
    r.edx = Offset(path);
    if (!Int21(r)) return false;
    *attributes = (uint16_t)r.ecx;
    return true;
}

bool DosAllocateMemory(uint16_t paragraphs, FarAddress* block, uint16_t* largest) {
    DosRegs r = {};
    r.eax = 0x4800;
    r.ebx = paragraphs;
    if (!Int21(r)) {
        *largest = (r.eax & 0xFFFF) == 8 ? (uint16_t)r.ebx : 0;  // 8: not enough memory
        return false;
    }
    *block = (FarAddress)((r.eax & 0xFFFF) << 16);
    return true;
}

// ES = the block's segment.
bool DosFreeMemory(FarAddress block) {
    DosRegs r = {};
    r.eax = 0x4900;
    r.es = (uint16_t)(block >> 16);
    return Int21(r);
}

bool DosDeviceInfo(DosHandle handle, uint16_t* info) {
    DosRegs r = {};
    r.eax = 0x4400;
    r.ebx = (uint16_t)handle;
    if (!Int21(r)) return false;
    *info = (uint16_t)r.edx;
    return true;
}

bool DosFreeSpace(uint8_t drive, uint32_t* freeBytes) {
    DosRegs r = {};
    r.eax = 0x3600;
    r.edx = drive;
    Int21(r);  // AH=36h reports an invalid drive by AX = FFFFh, not by CF
    if ((r.eax & 0xFFFF) == 0xFFFF) return false;
    uint32_t bytesPerCluster = (r.eax & 0xFFFF) * (r.ecx & 0xFFFF);
    uint32_t clusters = r.ebx & 0xFFFF;
    if (bytesPerCluster && clusters > 0xFFFFFFFFu / bytesPerCluster)
        *freeBytes = 0xFFFFFFFF;
    else
        *freeBytes = bytesPerCluster * clusters;
    return true;
}

bool DosTrueName(const char* path, char* out) {
    DosRegs r = {};
    r.eax = 0x6000;
    r.esi = Offset(path);
    r.edi = Offset(out);
    return Int21(r);
}

// The critical-error handler: answers without prompting "Abort, Retry,
// Fail?", by CriticalErrorAnswer of AH, looked up in a table of the eight
// combinations of AH bits 3 to 5 that the compiler fills from that function.
// An Ignore answer is counted (DosIgnoredErrorCount). In: AH from DOS. Out:
// AL the action. Clobbers: nothing else (flags come back with IRET). DOS
// restores the previous vector from the PSP at exit. The handler lies in the
// code segment beside the code that takes its offset.
void DosInstallCriticalErrorHandler() {
    uint16_t handler;
    asm volatile(
        "jmp 2f\n"
        "1:\tpushw %%bx\n\t"
        "movb %%ah, %%bl\n\t"
        "shrb $3, %%bl\n\t"
        "andw $7, %%bx\n\t"
        "movb %%cs:3f(%%bx), %%al\n\t"
        "popw %%bx\n\t"
        "cmpb %9, %%al\n\t"
        "jne 4f\n\t"
        "incw %%cs:dosIgnoredErrors\n"
        "4:\tiretw\n"
        "3:\t.byte %c1, %c2, %c3, %c4, %c5, %c6, %c7, %c8\n"
        "2:\tmovw $1b, %0"
        : "=r"(handler)
        : "i"(CriticalErrorAnswer(0 << 3)), "i"(CriticalErrorAnswer(1 << 3)), "i"(CriticalErrorAnswer(2 << 3)),
          "i"(CriticalErrorAnswer(3 << 3)), "i"(CriticalErrorAnswer(4 << 3)), "i"(CriticalErrorAnswer(5 << 3)),
          "i"(CriticalErrorAnswer(6 << 3)), "i"(CriticalErrorAnswer(7 << 3)), "i"(CriticalIgnore));
    SetVector(0x24, CodeSegment(), handler);
}

// The count of Ignore answers, beside the handler in the code segment
// (DOS calls it with DS anywhere); the handler's flags come back with IRET.
asm(".pushsection .text.dosignored,\"ax\",@progbits\n"
    "dosIgnoredErrors:\n\t"
    ".word 0\n"
    ".popsection");

uint16_t DosIgnoredErrorCount() {
    uint16_t n;
    asm volatile("movw %%cs:dosIgnoredErrors, %0" : "=r"(n) : : "memory");
    return n;
}

// The Ctrl-C / Ctrl-Break handler (int 23h). DOS calls it with DS and SS
// anywhere, so the handler and its note lie in the code segment; it sets
// the note and returns with IRET, which makes DOS go on with the call it
// interrupted. Clobbers: nothing.
asm(".pushsection .text.dosbreak,\"ax\",@progbits\n"
    "dosBreakHandler:\n\t"
    "movb $1, %cs:dosBreakNote\n\t"
    "iretw\n"
    "dosBreakNote:\n\t"
    ".byte 0\n"
    ".popsection");

namespace {
// The vector found at install.
bool gBreakInstalled;
uint16_t gBreakVectorSegment;
uint16_t gBreakVectorOffset;
}  // namespace

void DosInstallBreakHandler() {
    if (gBreakInstalled) {
        asm volatile("movb $0, %%cs:dosBreakNote" : : : "memory");
        return;
    }
    gBreakInstalled = true;
    // AX=3523h: the vector in ES:BX.
    DosRegs r = {};
    r.eax = 0x3523;
    (void)Int21(r);
    gBreakVectorSegment = r.es;
    gBreakVectorOffset = (uint16_t)r.ebx;
    asm volatile("movb $0, %%cs:dosBreakNote" : : : "memory");
    uint16_t handler;
    asm("movw $dosBreakHandler, %0" : "=r"(handler));
    SetVector(0x23, CodeSegment(), handler);
}

void DosRestoreBreakHandler() {
    if (!gBreakInstalled) return;
    gBreakInstalled = false;
    SetVector(0x23, gBreakVectorSegment, gBreakVectorOffset);
}

bool DosBreakRequested() {
    uint8_t note;
    asm volatile("movb %%cs:dosBreakNote, %0" : "=q"(note) : : "memory");
    return note != 0;
}

namespace {
// The target of handle 1 while CON stands in for it.
DosHandle gStdoutTarget = kNoHandle;

// int 21h AH=46h: handle `to` becomes a second name of `from`'s file.
bool DosForceDuplicate(DosHandle from, DosHandle to) {
    DosRegs r = {};
    r.eax = 0x4600;
    r.ebx = (uint16_t)from;
    r.ecx = (uint16_t)to;
    return Int21(r);
}
}  // namespace

bool DosStdoutToConsole() {
    uint16_t info = 0;
    if (gStdoutTarget != kNoHandle) return false;
    if (DosDeviceInfo(kStdoutHandle, &info) && (info & kDeviceInfoCharDevice) && (info & kDeviceInfoConsoleOutput))
        return false;
    DosRegs r = {};
    r.eax = 0x4500;
    r.ebx = kStdoutHandle;
    if (!Int21(r)) return false;
    const DosHandle target = (DosHandle)(r.eax & 0xFFFF);
    const DosHandle console = OpenOrCreate(0x3D01, "CON");
    const bool moved = console != kNoHandle && DosForceDuplicate(console, kStdoutHandle);
    if (console != kNoHandle) (void)DosClose(console);
    if (!moved) {
        (void)DosClose(target);
        return false;
    }
    gStdoutTarget = target;
    return true;
}

void DosStdoutBack() {
    if (gStdoutTarget == kNoHandle) return;
    (void)DosForceDuplicate(gStdoutTarget, kStdoutHandle);
    (void)DosClose(gStdoutTarget);
    gStdoutTarget = kNoHandle;
}

bool DosRunCommand(const char* command) {
    static char comspec[80];
    static char tail[128];
    if (!DosEnvironmentValue("COMSPEC=", comspec, sizeof comspec) || !comspec[0]) return false;

    // Command tail: length, " /C command", carriage return.
    size_t n = TextLength(command);
    if (n > 120) return false;
    CopyBytes(tail + 1, " /C ", 4);
    CopyBytes(tail + 5, command, n);
    tail[0] = (char)(n + 4);
    tail[5 + n] = '\r';

    // EXEC parameter block: environment (0 = ours), tail, FCB 1, FCB 2.
    static uint16_t block[7];
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    block[0] = 0;
    block[1] = (uint16_t)Offset(tail);
    block[2] = ds;
    block[3] = 0x5C;
    block[4] = DosPspSegment();
    block[5] = 0x6C;
    block[6] = DosPspSegment();

    // EXEC, the one int 21h outside Int21: DOS 2 keeps no register across
    // it but CS:IP, not even SS:SP, and Int21 finds what it restores on the
    // stack. So SS and ESP are kept in the code segment across the call
    // (ESP whole, its high half zero again), DS, ES and EBP on the stack,
    // and DF is cleared after; the rest is clobbered. In: DS:DX = program
    // path, ES:BX = parameter block, both in the data segment. Out: CF.
    bool carry;
    uint32_t path = Offset(comspec), parameters = Offset(block);
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%ss, %%cs:3f\n\t"
        "movl %%esp, %%cs:4f\n\t"
        "movw $0x4B00, %%ax\n\t"
        "int $0x21\n\t"
        "movw %%cs:3f, %%ss\n\t"
        "movl %%cs:4f, %%esp\n\t"
        "jmp 5f\n"
        "3:\t.word 0\n"
        "4:\t.long 0\n"
        "5:\tpopw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "cld"
        : "=@ccc"(carry), "+d"(path), "+b"(parameters)
        :
        : "eax", "ecx", "esi", "edi", "memory");
    return !carry;
}

void BiosWriteDataWord(uint16_t offset, uint16_t value) { FarPokeWord(kBiosDataSegment, offset, value); }

// One doubleword read, so the timer interrupt cannot come between its halves.
uint32_t BiosTickCount() { return FarPeekDword(kBiosDataSegment, 0x6C); }

void JumpToResetEntry() {
    // A restart loses what DOS holds back: a redirected standard output's
    // directory entry (its length) is written at close or commit only, and
    // a write-back cache keeps sectors until it is told. Commit handle 1
    // (AH=68h; a device refuses, harmlessly) and write every buffer out
    // (AH=0Dh) first.
    DosRegs r = {};
    r.eax = 0x6800;
    r.ebx = (uint16_t)kStdoutHandle;
    (void)Int21(r);
    r = DosRegs{};
    r.eax = 0x0D00;
    (void)Int21(r);
    asm volatile("ljmp $0xFFFF, $0x0000");
    __builtin_unreachable();
}

bool DosFindFiles(const char* pattern, void (*found)(const char* name, void* context), void* context) {
    constexpr uint16_t kFindAttributes = 0x07;  // read-only, hidden, system
    constexpr uint16_t kNameAt = 30;            // in the search record
    constexpr uint16_t kFileNotFound = 2, kNoMoreFiles = 0x12;
    char record[43];
    record[kNameAt + 12] = 0;  // the name's end, whatever DOS leaves
    // Each call sets what its function reads: AH=1Ah DS:DX, AH=4Eh CX and
    // DS:DX, AH=4Fh nothing more.
    DosRegs r = {};
    r.eax = 0x1A00;
    r.edx = Offset(record);
    (void)Int21(r);
    r.eax = 0x4E00;
    r.ecx = kFindAttributes;
    r.edx = Offset(pattern);
    bool more = Int21(r);
    const uint16_t error = (uint16_t)r.eax;
    const bool searched = more || error == kFileNotFound || error == kNoMoreFiles;
    while (more) {
        found(record + kNameAt, context);
        r.eax = 0x4F00;
        more = Int21(r);
    }
    r.eax = 0x1A00;
    r.edx = 0x80;
    r.ds = DosPspSegment();
    (void)Int21(r);
    return searched;
}
