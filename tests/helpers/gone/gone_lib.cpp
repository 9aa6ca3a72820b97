// A shared library that the kit tests leave out of reach on purpose.
extern "C" int qmGoneValue() {
    return 7;
}
