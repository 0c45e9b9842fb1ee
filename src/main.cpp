#include "lib.hpp"

int main() { tessarindle::run(); }
