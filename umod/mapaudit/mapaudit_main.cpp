// mapaudit: checks, repairs, estimates and defragments the snapshot space metadata of volume
// families (mapaudit.h).
#include "mapaudit.h"

int main(int argc, char **argv)
{
    return mapaudit_main(argc, argv);
}
