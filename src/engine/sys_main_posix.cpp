/*
 * sys_main_posix.cpp -- the program's entry on POSIX systems: standard
 * output stays where the shell put it (no redirection to files) and is
 * line-buffered, so a console line reaches a pipe or a log as it is printed.
 */
#include <stdio.h>

#include "system.h"

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    return System_Main(argc, argv);
}
