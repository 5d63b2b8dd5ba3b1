// A program with the file version 1.1.0.55, whose record the version tests read back.
#include "ui/VersionBlock.h"

VANTREL_VERSION_RECORD(1, 1, 0, 55)

int main() {
    return 0;
}
