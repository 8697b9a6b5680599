/*
 * Sets leave_at_exit before running the command line, whose result becomes the exit status.
 */
#include "cli.h"

int main(int argc, char** argv) {
    tavrine::cli::leave_at_exit();
    return tavrine::cli::main(argc, argv);
}
