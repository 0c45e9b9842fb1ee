/*
 * Entry point: hands the command-line arguments to tessarindle::run.
 */
#include "lib.hpp"

int main(int argc, char** argv) { tessarindle::run(argc, argv); }
