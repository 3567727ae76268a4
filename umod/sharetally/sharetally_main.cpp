/*
 * Process entry: passes the arguments to sharetally_main and returns its status.
 */
#include "sharetally.h"

int main(int argc, char **argv)
{
    return sharetally::sharetally_main(argc, argv);
}
