// Multitasker detection: plain logic over the machine's answers to the DOS
// queries; the platform says what the machine answered.
#include "door/multitask.h"

#include "door/base/reset.h"
#include "platform/platform.h"

int16_t MultitaskerKind = 0;

namespace {

const DoorResetEntry MultitaskerResetEntry([] { MultitaskerKind = 0; });

bool Present(int16_t kind, const PlatDosAnswers& a) {
    switch (kind) {
    case 1: return a.DesqviewAl != 0xFF;
    // 00h and 80h: no Windows; 01h and 02h: Windows/386 2.x or standard
    // mode, which cannot take a time slice back.
    case 2: return a.WindowsAl != 0x00 && a.WindowsAl != 0x80 && a.WindowsAl != 0x01 && a.WindowsAl != 0x02;
    case 3: return a.DosMajor >= 20 && a.DosMinor < 10;
    case 4: return a.DosMajor >= 20 && a.DosMinor >= 10;
    default: return false;
    }
}

} // namespace

int16_t DetectMultitasker() {
    PlatDosAnswers answers = PlatQueryDos();
    MultitaskerKind = 0;
    for (int16_t kind = 1; kind <= 4; ++kind) {
        if (Present(kind, answers)) {
            MultitaskerKind = kind;
            break;
        }
    }
    return MultitaskerKind;
}

void ReleaseTimeSlice() {
    if (MultitaskerKind != 0) PlatReleaseTimeSlice(MultitaskerKind);
}
