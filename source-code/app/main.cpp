/*
 * Passes the program's arguments to vek_main and returns its result.
 */
#include "app/startup.h"

#include <allegro.h>

int main(int argc, char **argv) { return vek_main(argc, argv); }
END_OF_MAIN()
