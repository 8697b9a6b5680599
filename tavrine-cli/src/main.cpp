#include "cli.h"

int main(int argc, char** argv) { return tavrine::cli::main(argc, argv); }
