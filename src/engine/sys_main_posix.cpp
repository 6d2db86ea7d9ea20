/*
 * sys_main_posix.cpp -- the program's entry on POSIX systems: standard
 * output stays where the shell put it (no redirection to files).
 */
#include "system.h"

int main(int argc, char **argv)
{
    return System_Main(argc, argv);
}
