#include "lib.hpp"

int main() { return tessarindle::run(); }
