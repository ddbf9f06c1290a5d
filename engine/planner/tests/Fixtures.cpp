// The shared card generator, compiled into this test binary.
#include "CardFixtures.cpp"
