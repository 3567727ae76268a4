// storesweep: garbage-collects the dedup stores of the array (storesweep.h).
#include "storesweep.h"

int main(int argc, char **argv)
{
    return storesweep_main(argc, argv);
}
